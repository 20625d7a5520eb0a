#include "QuillmontApp/ui/QtFileDialogs.hpp"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QStringList>

namespace qm {
namespace {

// "*.vad *.VAD *.mp4 *.MP4": the panel matches names case by case on Linux.
QString patterns(const std::vector<std::string>& extensions) {
  QStringList out;
  for (const std::string& extension : extensions) {
    const QString e = QString::fromStdString(extension);
    out << QStringLiteral("*.") + e.toLower() << QStringLiteral("*.") + e.toUpper();
  }
  return QStringLiteral("(") + out.join(QLatin1Char(' ')) + QStringLiteral(")");
}

std::filesystem::path toPath(const QString& text) { return std::filesystem::path(text.toStdString()); }

// The message in full, wrapped across the panel below its controls; the title keeps the panel's
// own short one (a long title is cut off).
void showMessage(QFileDialog& panel, const QString& message) {
  if (message.isEmpty()) return;
  auto* grid = qobject_cast<QGridLayout*>(panel.layout());
  if (!grid) return;
  auto* label = new QLabel(message, &panel);
  label->setObjectName(QStringLiteral("saveMessage"));
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace

std::vector<std::filesystem::path> QtFileDialogs::chooseFilesToOpen(const std::vector<std::string>& extensions) {
  const QStringList chosen = QFileDialog::getOpenFileNames(parent_, QString(), QString(), patterns(extensions));
  std::vector<std::filesystem::path> paths;
  for (const QString& path : chosen) paths.push_back(toPath(path));
  return paths;
}

std::filesystem::path QtFileDialogs::chooseSaveLocation(const std::string& proposedName, const std::string& message,
                                                        const std::string& extension) {
  QFileDialog panel(parent_, QString(), QString::fromStdString(proposedName), patterns({extension}));
  panel.setAcceptMode(QFileDialog::AcceptSave);
  panel.setFileMode(QFileDialog::AnyFile);
  // Qt's own panel, so that the message can be shown in it: a desktop's panel has no place for it.
  panel.setOption(QFileDialog::DontUseNativeDialog);
  showMessage(panel, QString::fromStdString(message));
  if (panel.exec() != QDialog::Accepted) return {};
  const QString chosen = panel.selectedFiles().value(0);
  if (chosen.isEmpty()) return {};
  return toPath(chosen);
}

}  // namespace qm
