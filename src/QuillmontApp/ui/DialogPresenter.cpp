#include "QuillmontApp/ui/DialogPresenter.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "QuillmontApp/ui/AppInfo.hpp"
#include "QuillmontApp/ui/MakerInfo.hpp"

namespace qm {
namespace {

void runAlert(QWidget* parent, const QString& message, const QString& informative) {
  QMessageBox alert(parent);
  alert.setWindowTitle(QString::fromLatin1(AppInfo::kProductName));
  alert.setText(message);
  alert.setInformativeText(informative);
  alert.addButton(AppInfo::okButton(), QMessageBox::AcceptRole);
  alert.exec();
}

}  // namespace

void DialogPresenter::showAbout() {
  auto* panel = new QMessageBox(parent_);
  panel->setAttribute(Qt::WA_DeleteOnClose);
  panel->setWindowTitle(AppInfo::aboutMenuTitle());
  panel->setText(QStringLiteral("<b>%1</b><br>%2").arg(QString::fromLatin1(AppInfo::kProductName),
                                                      QString::fromLatin1(AppInfo::kVersion)));
  panel->setInformativeText(AppInfo::credits());
  panel->setTextFormat(Qt::RichText);
  panel->setIconPixmap(QGuiApplication::windowIcon().pixmap(64, 64));
  panel->addButton(AppInfo::okButton(), QMessageBox::AcceptRole);
  panel->setModal(false);
  panel->show();
}

void DialogPresenter::showHelp() { runAlert(parent_, AppInfo::helpAlertTitle(), AppInfo::helpAlertText()); }

void DialogPresenter::copyContactEmail() {
  const QString email = QString::fromUtf8(MakerInfo::kContactEmail);
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(email);
  runAlert(parent_, AppInfo::emailCopiedTitle(), email);
}

void DialogPresenter::openWebsite() {
  const QUrl url(QString::fromLatin1(MakerInfo::kWebsiteURL), QUrl::StrictMode);
  if (url.isValid()) QDesktopServices::openUrl(url);
}

}  // namespace qm
