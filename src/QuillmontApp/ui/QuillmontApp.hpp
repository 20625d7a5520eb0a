#pragma once
// The program as the executable runs it: the platform services, the one model and the window.
// The window goes first and the services last, so nothing outlives what it uses; the model's
// destruction stops a running export (which removes its unfinished movie) and waits for its
// workers.

#include <memory>

#include "QuillmontApp/model/AppModel.hpp"
#include "QuillmontApp/model/QSettingsStore.hpp"
#include "QuillmontApp/ui/DialogPresenter.hpp"
#include "QuillmontApp/ui/MainWindow.hpp"
#include "QuillmontApp/ui/QtFileDialogs.hpp"

namespace qm {

class QuillmontApp {
 public:
  // Needs the QApplication; installs the system's languages for every visible text, Qt's own
  // (standard buttons, file panels) included.
  QuillmontApp();
  ~QuillmontApp();
  QuillmontApp(const QuillmontApp&) = delete;
  QuillmontApp& operator=(const QuillmontApp&) = delete;

  AppModel& model() { return *model_; }
  MainWindow& window() { return *window_; }
  // Shows the window at its minimum size, centred on the screen.
  void show();

 private:
  QSettingsStore store_;
  std::unique_ptr<Player> player_;
  QtScheduler scheduler_;
  QtFileDialogs fileDialogs_;
  DialogPresenter presenter_;
  std::unique_ptr<AppModel> model_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace qm
