#pragma once
// The program's one window: the root view at a minimum size of 1100 x 820 and the Help menu.
// As is usual on Linux, "About Quillmont" is the last item of the Help menu, after the help
// item and the maker's rights, contact and web site lines.

#include <QMainWindow>

#include "QuillmontApp/model/AppModel.hpp"
#include "QuillmontApp/model/Presenter.hpp"

class QMenu;

namespace qm {

class RootView;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kMinimumWidth = 1100;
  static constexpr int kMinimumHeight = 820;

  MainWindow(AppModel& model, Presenter& presenter, QWidget* parent = nullptr);

  RootView* rootView() const { return root_; }
  QMenu* helpMenu() const { return helpMenu_; }

 private:
  void buildHelpMenu(Presenter& presenter);

  RootView* root_;
  QMenu* helpMenu_ = nullptr;
};

}  // namespace qm
