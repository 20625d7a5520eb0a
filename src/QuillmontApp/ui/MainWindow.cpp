#include "QuillmontApp/ui/MainWindow.hpp"

#include <QMenu>
#include <QMenuBar>

#include "QuillmontApp/ui/AppInfo.hpp"
#include "QuillmontApp/ui/RootView.hpp"
#include "QuillmontApp/ui/SettingsFormRows.hpp"

namespace qm {

MainWindow::MainWindow(AppModel& model, Presenter& presenter, QWidget* parent)
    : QMainWindow(parent), root_(new RootView(model)) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QString::fromLatin1(AppInfo::kProductName));
  setCentralWidget(root_);
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(kMinimumWidth, kMinimumHeight);
  buildHelpMenu(presenter);
}

void MainWindow::buildHelpMenu(Presenter& presenter) {
  helpMenu_ = menuBar()->addMenu(uiText("帮助", "Help"));
  helpMenu_->setObjectName(QStringLiteral("helpMenu"));
  const auto add = [&](const QString& text, const char* name, void (Presenter::*operation)()) {
    QAction* action = helpMenu_->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, [&presenter, operation] { (presenter.*operation)(); });
  };
  add(AppInfo::helpMenuTitle(), "showHelp", &Presenter::showHelp);
  helpMenu_->addSeparator();
  add(AppInfo::rightsLine(), "rightsLine", &Presenter::showAbout);
  add(AppInfo::contactLine(), "contactLine", &Presenter::copyContactEmail);
  add(AppInfo::websiteLine(), "websiteLine", &Presenter::openWebsite);
  helpMenu_->addSeparator();
  add(AppInfo::aboutMenuTitle(), "showAbout", &Presenter::showAbout);
  helpMenu_->actions().back()->setMenuRole(QAction::AboutRole);
}

}  // namespace qm
