// The model's settings across runs: what start-up loads and corrects, and when it writes.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>

#include "QuillmontApp/fakes/ModelRig.hpp"
#include "QuillmontApp/model/QSettingsStore.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

using fakes::ModelRig;

std::string documentWith(const char* key, const Json& value, bool remove = false) {
  Json j = StabSettings().toJson();
  if (remove)
    j.erase(key);
  else
    j[key] = value;
  return j.dump();
}

TEST(SettingsPersistence, StartUpLoadsCorrectsAndNeverWritesBack) {
  StabSettings snapped;
  snapped.widthPerEye = snapped.heightPerEye = 4320;
  StabSettings strong;
  strong.strength = 3.5;
  strong.codec = StereoVideoCodec::h264;
  // A complete document but for one number too large for a double.
  std::string overflowing = documentWith("strength", 7.25);
  overflowing.replace(overflowing.find("7.25"), 4, "1e999");
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    StabSettings expected;
  };
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, StabSettings()},
      {"not JSON", std::string("{oops"), StabSettings()},
      {"number overflow", overflowing, StabSettings()},
      {"missing key", documentWith("yawHoldSeconds", nullptr, true), StabSettings()},
      {"unknown mode", documentWith("mode", "smooth"), StabSettings()},
      {"wrong type", documentWith("includeAudio", "yes"), StabSettings()},
      {"3840x2160", Json(StabSettings{.widthPerEye = 3840, .heightPerEye = 2160}.toJson()).dump(), StabSettings()},
      {"4320x4096", Json(StabSettings{.widthPerEye = 4320, .heightPerEye = 4096}.toJson()).dump(), snapped},
      {"alignment file", documentWith("alignmentPath", "/clips/calibration/c_auto_fisheye.json"), StabSettings()},
      {"own values", strong.storedDocument(), strong},
  };
  for (const auto& c : cases) {
    ModelRig rig(std::make_unique<fakes::InlineExecutor>(), c.stored);
    EXPECT_EQ(rig.model->settings(), c.expected) << c.name;
    EXPECT_EQ(rig.store.writeCount, 0) << c.name;
    EXPECT_EQ(rig.store.read(AppModel::kSettingsKey), c.stored) << c.name << ": the stored document is untouched";
  }
}

TEST(SettingsPersistence, EveryWriteIsStoredCompactSignalsOnlyARealChange) {
  ModelRig rig(std::make_unique<fakes::InlineExecutor>(),
               documentWith("alignmentPath", "/old/calibration/a_alignment_fisheye.json"));
  QSignalSpy changed(rig.model.get(), &AppModel::settingsChanged);

  StabSettings s = rig.model->settings();
  s.strength = 4.0;
  rig.model->setSettings(s);
  EXPECT_EQ(changed.count(), 1);
  ASSERT_EQ(rig.store.writeCount, 1);
  const std::string stored = *rig.store.read(AppModel::kSettingsKey);
  EXPECT_EQ(stored.find_first_of(" \n"), std::string::npos);
  EXPECT_EQ(StabSettings::fromStoredDocument(stored), s);
  EXPECT_EQ(parseJson(stored)["alignmentPath"], "") << "the corrected record reaches the store with the first write";

  rig.model->setSettings(s);  // the same record: stored again, no signal
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(rig.store.writeCount, 2);

  StabSettings broken = s;
  broken.bitrateMbps = std::nan("");
  rig.model->setSettings(broken);  // cannot be written: the earlier document stays
  EXPECT_EQ(rig.store.writeCount, 2);
  EXPECT_EQ(*rig.store.read(AppModel::kSettingsKey), stored);

  // The next start-up reads what was stored.
  ModelRig next(std::make_unique<fakes::InlineExecutor>(), stored);
  EXPECT_EQ(next.model->settings(), s);
}

TEST(SettingsPersistence, QSettingsStoreKeepsTheDocumentBytes) {
  testkit::TemporaryDirectory dir;
  const QString path = QString::fromStdString(dir.file("settings.ini").string());
  const std::string document = StabSettings{.alignmentPath = "/a/ü b.json"}.storedDocument().value();
  {
    QSettingsStore store(path);
    EXPECT_EQ(store.read(AppModel::kSettingsKey), std::nullopt);
    store.write(AppModel::kSettingsKey, document);
  }
  QSettingsStore reopened(path);
  EXPECT_EQ(reopened.read(AppModel::kSettingsKey), document);
}

}  // namespace
}  // namespace qm
