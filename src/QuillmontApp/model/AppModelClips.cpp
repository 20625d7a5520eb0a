// Bringing clips into the model and probing them.
//
// A probe runs on the executor: duration, frame rate and eye size through the movie reader,
// then the drone check on the clip's telemetry. A clip cut short is listed with the part it
// holds whole, and the status line says so. Each result is posted back to the GUI thread
// with the model as context and applied only if its clip is still in the list.

#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <exception>

#include "QuillmontApp/core/DroneProbe.hpp"
#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/core/ReadableClipLink.hpp"
#include "QuillmontApp/core/TimeString.hpp"
#include "QuillmontApp/model/AppModel.hpp"

namespace qm {

namespace {

std::filesystem::path toPath(const QString& text) { return std::filesystem::path(text.toStdString()); }
QString toText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

bool hasClipExtension(const QString& path) {
  const std::string extension = QFileInfo(path).suffix().toLower().toStdString();
  const auto& accepted = AppModel::clipExtensions();
  return std::find(accepted.begin(), accepted.end(), extension) != accepted.end();
}

}  // namespace

void AppModel::addFiles() {
  for (const auto& path : fileDialogs_.chooseFilesToOpen(clipExtensions())) addFile(path);
}

void AppModel::addDroppedURLs(const QList<QUrl>& urls) {
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (!hasClipExtension(path) || QFileInfo(path).isDir()) continue;
    addFile(toPath(path));
  }
}

void AppModel::addFile(const std::filesystem::path& path) {
  const QString inputPath = toText(path);
  if (std::any_of(files_.begin(), files_.end(), [&](const SourceFile& f) { return f.inputPath == inputPath; })) return;

  std::filesystem::path previewURL;
  try {
    previewURL = prepareReadableURL(path);
  } catch (const std::exception& error) {
    const std::string name = path.filename().string();
    assign(status_,
           QString::fromStdString(localizedText("无法打开 " + name + "：" + error.what(),
                                                "Could not open " + name + ": " + error.what())),
           &AppModel::statusChanged);
    return;
  }
  if (previewURL != path) preparedLinks_.push_back(previewURL);

  SourceFile file;
  file.inputPath = inputPath;
  file.previewURL = toText(previewURL);
  files_.push_back(file);
  emit filesChanged();
  startProbe(file);
  if (selectedFileID_.isNull()) select(file.id, true);
}

void AppModel::startProbe(const SourceFile& file) {
  const QUuid id = file.id;
  const std::filesystem::path readable = toPath(file.previewURL);
  const std::filesystem::path clip = toPath(file.inputPath);
  // Only `this` as the context of the posts crosses threads; the destructor waits for this work.
  executor_->run([this, id, readable, clip] {
    const ClipMetadata metadata = loadClipMetadata(readable);
    QMetaObject::invokeMethod(this, [this, id, metadata] { applyProbedMetadata(id, metadata); }, Qt::QueuedConnection);
    const std::optional<bool> isDrone = probeDroneMaterial(clip);
    QMetaObject::invokeMethod(this, [this, id, isDrone] { applyDroneFlag(id, isDrone); }, Qt::QueuedConnection);
  });
}

void AppModel::applyProbedMetadata(const QUuid& id, const ClipMetadata& metadata) {
  SourceFile* file = findFile(id);
  if (!file) return;  // removed while it was probed
  const SourceFile before = *file;
  if (metadata.durationSeconds) file->durationSeconds = *metadata.durationSeconds;
  if (metadata.frameRate) file->frameRate = *metadata.frameRate;
  if (metadata.widthPerEye) file->widthPerEye = *metadata.widthPerEye;
  if (metadata.heightPerEye) file->heightPerEye = *metadata.heightPerEye;
  if (!(*file == before)) emit fileChanged(id);
  if (selectedFileID_ == id) {
    applyDetectedDefaults();
    select(id, false);
  }
  if (metadata.cutShort) {
    const std::string name = std::filesystem::path(file->inputPath.toStdString()).filename().string();
    const std::string usable = timeString(file->durationSeconds);
    setStatus(localizedText(name + " 已损坏或被截断：只有前 " + usable + " 可用",
                            name + " is damaged or cut short: only its first " + usable + " can be used"));
  }
}

void AppModel::applyDroneFlag(const QUuid& id, std::optional<bool> isDrone) {
  SourceFile* file = findFile(id);
  if (!file) return;  // removed while it was probed
  if (file->isDrone != isDrone) {
    file->isDrone = isDrone;
    emit fileChanged(id);
  }
  if (isDrone == true && selectedFileID_ == id)
    assign(status_,
           QString::fromStdString(localizedText(
               "已识别为无人机素材:自动适配四元数轴向;锁定地平线 = 锁横滚 + 俯仰跟随",
               "Drone clip detected: quaternion basis auto-adapted; Horizon Lock = roll lock + pitch follow")),
           &AppModel::statusChanged);
}

}  // namespace qm
