// The selected clip, its in/out range and removing clips.

#include <QFileInfo>
#include <algorithm>

#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/model/AppModel.hpp"

namespace qm {

void AppModel::select(const QUuid& id, bool resetRange) {
  const SourceFile* file = findFile(id);
  if (!file) return;
  const SourceFile chosen = *file;  // the steps below may change the list's storage
  assign(selectedFileID_, chosen.id, &AppModel::selectedFileIDChanged);
  applyDetectedDefaults();
  if (resetRange) {
    // The plain player shows video track 1, the left eye of a two-eye clip.
    player_.setSource(chosen.previewURL.toStdString(), 1);
    assign(inPoint_, 0.0, &AppModel::inPointChanged);
    assign(outPoint_, chosen.durationSeconds > 0 ? chosen.durationSeconds : 0.0, &AppModel::outPointChanged);
    assign(currentTime_, 0.0, &AppModel::currentTimeChanged);
  } else if (outPoint_ <= 0 && chosen.durationSeconds > 0) {
    // Probing found the duration of a clip whose range was still empty.
    assign(outPoint_, chosen.durationSeconds, &AppModel::outPointChanged);
  }
  assign(previewLabel_, QFileInfo(chosen.inputPath).fileName(), &AppModel::previewLabelChanged);
}

void AppModel::removeFile(const QUuid& id) {
  const auto removed = std::remove_if(files_.begin(), files_.end(), [&](const SourceFile& f) { return f.id == id; });
  const bool found = removed != files_.end();
  files_.erase(removed, files_.end());
  if (found) emit filesChanged();
  if (selectedFileID_.isNull() || selectedFileID_ != id) return;
  assign(selectedFileID_, files_.empty() ? QUuid() : files_.front().id, &AppModel::selectedFileIDChanged);
  if (selectedFile())
    select(selectedFileID_, true);
  else
    clearPreview();
}

void AppModel::clearPreview() {
  player_.clearSource();
  assign(previewLabel_, QString::fromStdString(localizedText("未选择文件", "No file selected")),
         &AppModel::previewLabelChanged);
  assign(inPoint_, 0.0, &AppModel::inPointChanged);
  assign(outPoint_, 0.0, &AppModel::outPointChanged);
}

void AppModel::setInToCurrent() { assign(inPoint_, std::min(currentTime_, outPoint_), &AppModel::inPointChanged); }

void AppModel::setOutToCurrent() { assign(outPoint_, std::max(currentTime_, inPoint_), &AppModel::outPointChanged); }

}  // namespace qm
