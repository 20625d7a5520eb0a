#pragma once
// An AppModel on fakes, and the helpers its tests share.

#include <QCoreApplication>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <memory>

#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/fakes/FakeFileDialogs.hpp"
#include "QuillmontApp/fakes/FakePlayer.hpp"
#include "QuillmontApp/fakes/ManualScheduler.hpp"
#include "QuillmontApp/fakes/MemorySettingsStore.hpp"
#include "QuillmontApp/fakes/TestExecutors.hpp"
#include "QuillmontApp/model/AppModel.hpp"
#include "QuillmontApp/model/SystemLanguageProvider.hpp"

namespace qm::fakes {

// Delivers what workers posted to the GUI thread.
inline void deliverPostedResults() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// The file URL of a local path, as drops and file dialogs give it.
inline QUrl urlOf(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

// The text a user of this process's language sees.
inline QString inUserLanguage(const char* zh, const char* en) {
  return QString::fromUtf8(prefersChinese(SystemLanguageProvider().preferredLanguages()) ? zh : en);
}

struct ModelRig {
  MemorySettingsStore store;
  FakePlayer player;
  ManualScheduler scheduler;
  FakeFileDialogs dialogs;
  Executor* executor = nullptr;  // owned by the model
  std::unique_ptr<AppModel> model;

  explicit ModelRig(std::unique_ptr<Executor> exec = std::make_unique<InlineExecutor>(),
                    std::optional<std::string> storedSettings = std::nullopt, ExportRunner exportRunner = {}) {
    if (storedSettings) store.values[AppModel::kSettingsKey] = *storedSettings;
    start(std::move(exec), std::move(exportRunner));
  }
  void start(std::unique_ptr<Executor> exec, ExportRunner exportRunner = {}) {
    executor = exec.get();
    model = std::make_unique<AppModel>(
        AppModelServices{store, player, scheduler, dialogs, std::move(exec), std::move(exportRunner)});
  }
};

// Sets the selected clip's segment as a user does: Out at the playhead standing at `out`, then
// In at `in`.
inline void setRange(ModelRig& rig, double in, double out) {
  rig.player.playhead = out;
  rig.scheduler.advance(std::chrono::milliseconds(100));
  rig.model->setOutToCurrent();
  rig.player.playhead = in;
  rig.scheduler.advance(std::chrono::milliseconds(100));
  rig.model->setInToCurrent();
}

}  // namespace qm::fakes
