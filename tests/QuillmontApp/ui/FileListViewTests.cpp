// The clip list: the hint over an empty list, what a drop adds, the hover border, the rows'
// texts before and after probing, selection and removal.

#include <QListWidget>
#include <fstream>
#include <QPushButton>
#include <QToolButton>

#include "QuillmontApp/ui/ElidedLabel.hpp"
#include "QuillmontApp/ui/FileRowView.hpp"
#include "QuillmontApp/ui/WindowTestSupport.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using fakes::inUserLanguage;
using uitest::urlOf;
using uitest::WindowRig;

FileRowView* rowAt(WindowRig& w, int i) {
  QListWidget* list = w.files().list();
  return static_cast<FileRowView*>(list->itemWidget(list->item(i)));
}

TEST(FileListView, DropsAddOnlyLocalClipsAndAreAlwaysTaken) {
  testkit::TemporaryDirectory dir;
  WindowRig w;
  EXPECT_EQ(w.get<QLabel>("filesTitle")->text(), inUserLanguage("文件", "Files"));
  EXPECT_EQ(w.get<QPushButton>("addFiles")->text(), inUserLanguage("添加", "Add"));
  QLabel* hint = w.files().hint();
  EXPECT_TRUE(hint->isVisible());
  EXPECT_EQ(hint->text(), inUserLanguage("将 .vad / .mp4 / .mov 拖到这里,或点「添加」",
                                         "Drag .vad / .mp4 / .mov here, or click Add"));

  const fs::path vad = apptest::writeClip(dir.file("CAM_0001.vad"));
  const fs::path mov = apptest::writeClip(dir.file("Trip.MOV"));
  fs::create_directories(dir.file("folder.vad"));
  const fs::path text = dir.file("notes.txt");
  std::ofstream(text) << "not a clip";
  struct Case {
    const char* name;
    QUrl url;
    std::size_t filesAfter;
  };
  const Case cases[] = {
      {"a folder", urlOf(dir.file("folder.vad")), 0},
      {"a text file", urlOf(text), 0},
      {"a web address", QUrl("https://www.example.com/clip.vad"), 0},
      {"a .vad clip", urlOf(vad), 1},
      {"a .MOV movie", urlOf(mov), 2},
      {"the same clip again", urlOf(vad), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(w.drop({c.url})) << "the drop is taken";
    EXPECT_EQ(w.model().files().size(), c.filesAfter);
    EXPECT_EQ(w.files().list()->count(), static_cast<int>(c.filesAfter));
    EXPECT_EQ(hint->isVisible(), c.filesAfter == 0);
    EXPECT_EQ(w.files().dropBorderWidth(), 0) << "no border once dropped";
  }
  // All at once: only the movies count.
  WindowRig again;
  EXPECT_TRUE(again.drop({urlOf(dir.file("folder.vad")), urlOf(text), QUrl("https://example.com/a.mov"), urlOf(mov)}));
  ASSERT_EQ(again.model().files().size(), 1u);
  EXPECT_EQ(again.model().files()[0].inputPath.toStdString(), mov.string());
}

TEST(FileListView, HoverBorderWhileADragIsOverTheList) {
  WindowRig w;
  QWidget* target = w.files().list()->viewport();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/x.vad")});
  QDragEnterEvent enter(target->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(w.files().dropBorderWidth(), 2);
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(target, &leave);
  EXPECT_EQ(w.files().dropBorderWidth(), 0);
}

TEST(FileListView, RowsShowProbeResultsAndFollowTheSelection) {
  testkit::TemporaryDirectory dir;
  auto executor = std::make_unique<fakes::DeferredExecutor>();
  fakes::DeferredExecutor* deferred = executor.get();
  WindowRig w(std::move(executor));
  const fs::path drone = apptest::writeClip(dir.file("DJI_0001.vad"), {.telemetry = apptest::ClipTelemetry::drone});
  const fs::path camera = apptest::writeClip(dir.file("CAM_0002.vad"));
  w.drop({urlOf(drone), urlOf(camera)});
  ASSERT_EQ(w.files().list()->count(), 2);

  // Before probing: the placeholder size, no badge.
  FileRowView* first = rowAt(w, 0);
  EXPECT_EQ(first->findChild<ElidedLabel*>("fileName")->fullText(), "DJI_0001.vad");
  EXPECT_EQ(first->findChild<QLabel*>("fileDetail")->text(),
            inUserLanguage("0:00.0 · 检测中/眼", "0:00.0 · detecting/eye"));
  EXPECT_FALSE(first->findChild<QLabel*>("droneBadge")->isVisibleTo(first));

  deferred->runAll();
  WindowRig::settle();
  first = rowAt(w, 0);
  EXPECT_EQ(first->findChild<QLabel*>("fileDetail")->text(), inUserLanguage("0:00.2 · 96x64/眼", "0:00.2 · 96x64/eye"));
  EXPECT_TRUE(first->findChild<QLabel*>("droneBadge")->isVisibleTo(first));
  EXPECT_EQ(first->findChild<QLabel*>("droneBadge")->text(), inUserLanguage("无人机", "Drone"));
  EXPECT_FALSE(rowAt(w, 1)->findChild<QLabel*>("droneBadge")->isVisibleTo(rowAt(w, 1)));

  // The first clip became current by itself; picking the second makes it current with its range.
  EXPECT_EQ(w.files().list()->currentRow(), 0);
  w.files().list()->setCurrentRow(1);
  WindowRig::settle();
  EXPECT_EQ(w.model().selectedFileID(), w.model().files()[1].id);
  EXPECT_EQ(w.model().previewLabel(), "CAM_0002.vad");
  EXPECT_EQ(w.rig.player.source->first, w.model().files()[1].previewURL.toStdString());

  // Deleting the current clip makes the first remaining one current; the last brings the hint back.
  w.click(rowAt(w, 1)->deleteButton());
  ASSERT_EQ(w.model().files().size(), 1u);
  EXPECT_EQ(w.files().list()->currentRow(), 0);
  EXPECT_EQ(w.model().previewLabel(), "DJI_0001.vad");
  w.click(rowAt(w, 0)->deleteButton());
  EXPECT_TRUE(w.model().files().empty());
  EXPECT_EQ(w.files().list()->count(), 0);
  EXPECT_TRUE(w.files().hint()->isVisible());
  EXPECT_EQ(w.model().previewLabel(), inUserLanguage("未选择文件", "No file selected"));
}

}  // namespace
}  // namespace qm
