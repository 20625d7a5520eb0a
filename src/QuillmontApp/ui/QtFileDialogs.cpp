#include "QuillmontApp/ui/QtFileDialogs.hpp"

#include <QFileDialog>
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

}  // namespace

std::vector<std::filesystem::path> QtFileDialogs::chooseFilesToOpen(const std::vector<std::string>& extensions) {
  const QStringList chosen = QFileDialog::getOpenFileNames(parent_, QString(), QString(), patterns(extensions));
  std::vector<std::filesystem::path> paths;
  for (const QString& path : chosen) paths.push_back(toPath(path));
  return paths;
}

std::filesystem::path QtFileDialogs::chooseSaveLocation(const std::string& proposedName, const std::string& message,
                                                        const std::string& extension) {
  const QString chosen = QFileDialog::getSaveFileName(parent_, QString::fromStdString(message),
                                                      QString::fromStdString(proposedName), patterns({extension}));
  if (chosen.isEmpty()) return {};
  return toPath(chosen);
}

}  // namespace qm
