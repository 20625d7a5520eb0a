// The export queue view: the empty queue, rows in each of the four states with their texts,
// the buttons during a run, and removing jobs during a run without skipping another.

#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "QuillmontApp/core/OutputMode.hpp"
#include "QuillmontApp/ui/ElidedLabel.hpp"
#include "QuillmontApp/ui/QueueRowView.hpp"
#include "QuillmontApp/ui/QueueStatusIcon.hpp"
#include "QuillmontApp/ui/WindowTestSupport.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using fakes::inUserLanguage;
using State = QueueItem::State;
using uitest::WindowRig;

// The pixels of `image` that are clearly red.
int redPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() >= 150 && c.red() - std::max(c.green(), c.blue()) >= 80) ++count;
    }
  return count;
}

// A window whose jobs run only when the test says so.
struct QueueRig {
  fakes::DeferredExecutor* deferred;
  WindowRig w;
  QueueRig() : QueueRig(std::make_unique<fakes::DeferredExecutor>()) {}

  // Adds a clip and selects it with its whole range once its probe reported.
  const SourceFile& add(const fs::path& clip) {
    w.drop({uitest::urlOf(clip)});
    deferred->runAll();
    WindowRig::settle();
    for (const SourceFile& f : w.model().files())
      if (f.inputPath.toStdString() == clip.string()) {
        w.model().select(f.id, true);
        WindowRig::settle();
        return f;
      }
    throw std::runtime_error("clip not added");
  }
  // Queues the whole of `clip` (already added) as a lossless package job, which runs quickly.
  std::string queue(const fs::path& clip) {
    for (const SourceFile& f : w.model().files())
      if (f.inputPath.toStdString() == clip.string()) w.model().select(f.id, true);
    StabSettings s = w.model().settings();
    s.outputMode = OutputMode::resolvePanoMapPackage;
    w.model().setSettings(s);
    w.click("addSegment");
    return w.model().queue().back().id;
  }
  // Runs the work handed to the executor so far and delivers what it posted.
  void step() {
    deferred->runAll();
    WindowRig::settle();
  }
  QueueRowView* row(const std::string& id) { return w.queue().row(id); }
  State state(const std::string& id) {
    for (const QueueItem& item : w.model().queue())
      if (item.id == id) return item.status.state;
    throw std::runtime_error("no such job");
  }

 private:
  explicit QueueRig(std::unique_ptr<fakes::DeferredExecutor> executor)
      : deferred(executor.get()), w(std::move(executor)) {}
};

TEST(QueueView, EmptyQueue) {
  WindowRig w;
  EXPECT_EQ(w.get<QLabel>("queueTitle")->text(), inUserLanguage("导出队列 (0)", "Export Queue (0)"));
  EXPECT_FALSE(w.get("clearFinished")->isEnabled());
  EXPECT_FALSE(w.get("exportQueue")->isEnabled());
  EXPECT_EQ(w.get<QPushButton>("clearFinished")->text(), inUserLanguage("清除已完成", "Clear Finished"));
  EXPECT_EQ(w.get<QPushButton>("exportQueue")->text(), inUserLanguage("导出队列", "Export Queue"));
  EXPECT_GE(w.get("queueList")->height(), 160);
  QLabel* status = w.get<QLabel>("statusLine");
  EXPECT_EQ(status->text(), inUserLanguage("就绪", "Ready"));
  EXPECT_TRUE(status->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_LE(status->height(), 2 * status->fontMetrics().lineSpacing() + 2) << "two lines at most";
}

TEST(QueueView, PercentTexts) {
  const std::pair<double, const char*> cases[] = {{0, "0%"},     {0.375, "38%"}, {0.005, "1%"},   {0.004, "0%"},
                                                  {1, "100%"},   {1.7, "100%"},  {-0.2, "0%"},    {std::nan(""), "0%"}};
  for (const auto& [progress, text] : cases) EXPECT_EQ(QueueRowView::percentText(progress), text) << progress;
}

TEST(QueueView, RowsInAllFourStates) {
  testkit::TemporaryDirectory dir;
  QueueRig q;
  const fs::path good = apptest::writeClip(dir.file("good.vad"), {.frames = 30});
  const fs::path bad = apptest::writeClip(dir.file("bad.vad"), {.frames = 30});
  q.add(good);
  q.add(bad);
  const std::string done = q.queue(good);
  const std::string failed = q.queue(bad);
  fs::remove(bad);  // nothing to read: the job fails
  const std::string running = q.queue(good);

  q.w.click("exportQueue");
  q.step();  // the first job finishes, the second starts
  q.step();  // the second fails, the third starts
  const std::string queued = q.queue(good);  // added during the run: waits

  EXPECT_EQ(q.state(done), State::done);
  EXPECT_EQ(q.state(failed), State::failed);
  EXPECT_EQ(q.state(running), State::running);
  EXPECT_EQ(q.state(queued), State::queued);
  EXPECT_EQ(q.w.get<QLabel>("queueTitle")->text(), inUserLanguage("导出队列 (4)", "Export Queue (4)"));
  EXPECT_EQ(q.w.get<QPushButton>("exportQueue")->text(), inUserLanguage("正在导出…", "Exporting…"));
  EXPECT_FALSE(q.w.get("exportQueue")->isEnabled());
  EXPECT_TRUE(q.w.get("clearFinished")->isEnabled());

  const QString lossless = QString::fromStdString(label(OutputMode::resolvePanoMapPackage));
  EXPECT_EQ(lossless, inUserLanguage("无损鱼眼 + PanoMap", "Lossless Fisheye + PanoMap"));
  struct Row {
    std::string id;
    State state;
    const char* source;
    bool progress;
    QString percent;
    QString message;
    bool failure;
    bool deletable;
  };
  const Row rows[] = {
      {done, State::done, "good.vad", true, "100%", inUserLanguage("完成", "Done"), false, true},
      {failed, State::failed, "bad.vad", false, "", "", true, true},
      {running, State::running, "good.vad", true, "0%", inUserLanguage("准备导出", "Preparing export"), false, false},
      {queued, State::queued, "good.vad", false, "", "", false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.source + std::string(" ") + std::to_string(static_cast<int>(r.state)));
    QueueRowView* row = q.row(r.id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->statusIcon()->state(), r.state);
    EXPECT_EQ(row->findChild<QProgressBar*>("busyIndicator")->isVisibleTo(row), r.state == State::running);
    EXPECT_EQ(row->findChild<ElidedLabel*>("jobTitle")->fullText(),
              QString::fromLatin1(r.source) + QStringLiteral("  \u00b7  ") + lossless);
    EXPECT_EQ(row->findChild<QLabel*>("jobDetail")->text(),
              inUserLanguage("0:00.0 → 0:01.0  ·  平滑跟随  ·  4096px/眼", "0:00.0 → 0:01.0  ·  Smooth Follow  ·  4096px/eye"));
    EXPECT_EQ(row->findChild<QWidget*>("jobProgress")->isVisibleTo(row), r.progress);
    if (r.progress) {
      EXPECT_EQ(row->findChild<QLabel*>("jobPercent")->text(), r.percent);
      EXPECT_EQ(row->findChild<ElidedLabel*>("jobMessage")->fullText(), r.message);
      EXPECT_LE(row->findChild<QProgressBar*>("jobBar")->width(), 220);
    }
    QLabel* failure = row->findChild<QLabel*>("jobFailure");
    EXPECT_EQ(failure->isVisibleTo(row), r.failure);
    if (r.failure) {
      EXPECT_FALSE(failure->text().isEmpty());
      // As drawn on screen, not as asked for: the error text is red, the detail line is not.
      EXPECT_GT(redPixels(row->grab(failure->geometry()).toImage()), 10);
      EXPECT_EQ(redPixels(row->grab(row->findChild<QLabel*>("jobDetail")->geometry()).toImage()), 0);
    }
    EXPECT_EQ(row->deleteButton()->isEnabled(), r.deletable);
  }

  // Other settings give other details: a horizon lock at 5760 px.
  StabSettings s = q.w.model().settings();
  s.mode = StabilizationMode::lock;
  s.outputMode = OutputMode::stabilizedSbsERP;
  s.widthPerEye = s.heightPerEye = 5760;
  q.w.model().setSettings(s);
  q.w.click("addSegment");
  EXPECT_EQ(q.row(q.w.model().queue().back().id)->findChild<QLabel*>("jobDetail")->text(),
            inUserLanguage("0:00.0 → 0:01.0  ·  锁定地平线  ·  5760px/眼", "0:00.0 → 0:01.0  ·  Horizon Lock  ·  5760px/eye"));

  // The run ends; the done row keeps its bar until cleared.
  for (int i = 0; i < 100 && q.w.model().isBusy(); ++i) q.step();
  EXPECT_EQ(q.state(running), State::done);
  EXPECT_EQ(q.state(queued), State::queued);
  EXPECT_EQ(q.w.get<QPushButton>("exportQueue")->text(), inUserLanguage("导出队列", "Export Queue"));
  EXPECT_TRUE(q.w.get("exportQueue")->isEnabled());
  q.w.click("clearFinished");
  EXPECT_EQ(q.w.model().queue().size(), 3u);
  EXPECT_EQ(q.w.queue().list()->count(), 3);
}

// The error of a failed job, however long, can be read whole in its row at any width of the
// window, also after it was made wide and narrow again: the row is no wider than the list and
// gives the error the width and the lines it asks for. The errors name the clips: one in deep
// folders, which wraps at its slashes, and one whose name is longer than a line.
TEST(QueueView, AFailedRowShowsItsWholeErrorAtAnyWidth) {
  testkit::TemporaryDirectory dir;
  QueueRig q;
  const fs::path deep = dir.file(std::string(60, 'f') + "/" + std::string(60, 'g') + "/" + std::string(60, 'h'));
  fs::create_directories(deep);
  const fs::path clips[] = {apptest::writeClip(deep / "CAM_0001.vad", {.frames = 30}),
                            apptest::writeClip(dir.file(std::string(200, 'n') + ".vad"), {.frames = 30})};
  std::vector<std::string> jobs;
  for (const fs::path& clip : clips) {
    q.add(clip);
    jobs.push_back(q.queue(clip));
  }
  for (const fs::path& clip : clips) fs::remove(clip);  // nothing to read: the jobs fail
  q.w.click("exportQueue");
  for (int i = 0; i < 100 && q.w.model().isBusy(); ++i) q.step();

  QWidget* viewport = q.w.queue().list()->viewport();
  for (const int width : {1100, 1920, 1100}) {
    q.w.window->resize(width, 820);
    WindowRig::settle();
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      SCOPED_TRACE(testing::Message() << "window " << width << ", job " << j);
      ASSERT_EQ(q.state(jobs[j]), State::failed);
      QueueRowView* row = q.row(jobs[j]);
      auto* failure = row->findChild<QLabel*>("jobFailure");
      EXPECT_TRUE(failure->isVisibleTo(row));
      EXPECT_EQ(failure->text().toStdString(), q.w.model().queue()[j].status.failureText);
      EXPECT_LE(row->width(), viewport->width()) << "the row reaches past the list's right edge";
      EXPECT_LE(failure->minimumSizeHint().width(), failure->width()) << "a line is cut at the right";
      EXPECT_GE(failure->height(), failure->heightForWidth(failure->width())) << "lines are cut off";
      EXPECT_GE(failure->y(), 0);
      EXPECT_LE(failure->geometry().bottom(), row->height()) << "the error reaches past the row";
      if (width == 1100) {
        EXPECT_GE(failure->height(), 3 * failure->fontMetrics().height()) << "three lines at least";
      }
    }
  }
}

// A done job's text that tells more than "Done" (here the long name its package took, its
// own having been taken before the run) can be read whole in its row at any width: beside the
// full bar and its 100%, in as many lines as it takes.
TEST(QueueView, ADoneRowShowsItsWholeTextAtAnyWidth) {
  testkit::TemporaryDirectory dir;
  QueueRig q;
  const fs::path clip = apptest::writeClip(dir.file(std::string(150, 'n') + ".vad"), {.frames = 30});
  q.add(clip);
  const std::string job = q.queue(clip);
  fs::create_directory(q.w.model().queue().back().outputPath);  // another program took the name
  q.w.click("exportQueue");
  for (int i = 0; i < 100 && q.w.model().isBusy(); ++i) q.step();
  ASSERT_EQ(q.state(job), State::done);
  const std::string text = q.w.model().queue().back().message;
  EXPECT_NE(text.find(std::string(150, 'n') + "_follow_0p0-1p0s_resolve_panomap_package_2"), std::string::npos)
      << text;

  QWidget* viewport = q.w.queue().list()->viewport();
  for (const int width : {1100, 1920, 1100}) {
    q.w.window->resize(width, 820);
    WindowRig::settle();
    SCOPED_TRACE(testing::Message() << "window " << width);
    QueueRowView* row = q.row(job);
    auto* outcome = row->findChild<QLabel*>("jobOutcome");
    ASSERT_NE(outcome, nullptr);
    EXPECT_TRUE(outcome->isVisibleTo(row));
    EXPECT_EQ(outcome->text().toStdString(), text);
    EXPECT_EQ(row->findChild<QLabel*>("jobPercent")->text(), "100%");
    EXPECT_LE(row->width(), viewport->width()) << "the row reaches past the list's right edge";
    EXPECT_LE(outcome->minimumSizeHint().width(), outcome->width()) << "a line is cut at the right";
    EXPECT_GE(outcome->height(), outcome->heightForWidth(outcome->width())) << "lines are cut off";
    EXPECT_GE(outcome->mapTo(row, QPoint(0, 0)).y(), 0);
    EXPECT_LE(outcome->mapTo(row, QPoint(0, outcome->height())).y(), row->height()) << "the text reaches past the row";
    if (width == 1100) {
      EXPECT_GE(outcome->height(), 2 * outcome->fontMetrics().height()) << "two lines at least";
    }
  }
}

TEST(QueueView, ClearingAndDeletingDuringARunSkipsNoOtherJob) {
  testkit::TemporaryDirectory dir;
  QueueRig q;
  const fs::path good = apptest::writeClip(dir.file("good.vad"), {.frames = 30});
  const fs::path bad = apptest::writeClip(dir.file("bad.vad"), {.frames = 30});
  q.add(good);
  q.add(bad);
  const std::string first = q.queue(good);
  q.w.click("exportQueue");
  for (int i = 0; i < 100 && q.w.model().isBusy(); ++i) q.step();
  ASSERT_EQ(q.state(first), State::done);

  std::vector<std::string> jobs;
  for (int i = 0; i < 5; ++i) jobs.push_back(q.queue(bad));
  fs::remove(bad);  // these fail at once
  std::vector<std::string> started;
  QObject::connect(&q.w.model(), &AppModel::queueItemChanged, [&](const QString& id) {
    for (const QueueItem& item : q.w.model().queue())
      if (item.id == id.toStdString() && item.status.state == State::running &&
          (started.empty() || started.back() != item.id))
        started.push_back(item.id);
  });

  q.w.click("exportQueue");
  ASSERT_EQ(q.state(jobs[0]), State::running);
  EXPECT_FALSE(q.row(jobs[0])->deleteButton()->isEnabled());
  // Clear the done job before the running one, delete the next one and a later one.
  q.w.click("clearFinished");
  q.w.click(q.row(jobs[1])->deleteButton());
  q.w.click(q.row(jobs[3])->deleteButton());
  EXPECT_EQ(q.w.model().queue().size(), 3u);
  EXPECT_EQ(q.w.queue().list()->count(), 3);
  for (int i = 0; i < 100 && q.w.model().isBusy(); ++i) q.step();

  EXPECT_EQ(started, (std::vector<std::string>{jobs[0], jobs[2], jobs[4]}));
  for (const std::string& id : {jobs[0], jobs[2], jobs[4]}) EXPECT_EQ(q.state(id), State::failed);
}

}  // namespace
}  // namespace qm
