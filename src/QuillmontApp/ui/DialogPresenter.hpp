#pragma once
// The About panel, the Help alert, the contact address on the clipboard and the web site in the
// user's browser, over Qt's message boxes, clipboard and desktop services.

#include <QPointer>
#include <QWidget>

#include "QuillmontApp/model/Presenter.hpp"

namespace qm {

class DialogPresenter final : public Presenter {
 public:
  // Alerts are centred on `parent`, which may be null.
  explicit DialogPresenter(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }

  // Not modal: the window stays usable while it is open.
  void showAbout() override;
  // Modal; returns when the alert is dismissed.
  void showHelp() override;
  void copyContactEmail() override;
  void openWebsite() override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace qm
