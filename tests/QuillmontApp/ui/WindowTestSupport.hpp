#pragma once
// The main window on a real AppModel with fakes, shown on the offscreen platform, and the
// helpers the window's tests share.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "QuillmontApp/AppTestClips.hpp"
#include "QuillmontApp/fakes/FakePresenter.hpp"
#include "QuillmontApp/fakes/ModelRig.hpp"
#include "QuillmontApp/ui/FileListView.hpp"
#include "QuillmontApp/ui/MainWindow.hpp"
#include "QuillmontApp/ui/PreviewView.hpp"
#include "QuillmontApp/ui/QueueView.hpp"
#include "QuillmontApp/ui/RootView.hpp"

namespace qm::uitest {

inline QUrl urlOf(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

struct WindowRig {
  fakes::ModelRig rig;
  fakes::FakePresenter presenter;
  std::unique_ptr<MainWindow> window;

  explicit WindowRig(std::unique_ptr<Executor> executor = std::make_unique<fakes::InlineExecutor>(),
                     ExportRunner exportRunner = {})
      : rig(std::move(executor), std::nullopt, std::move(exportRunner)) {
    window = std::make_unique<MainWindow>(*rig.model, presenter);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    settle();
  }

  AppModel& model() { return *rig.model; }
  RootView& root() { return *window->rootView(); }
  FileListView& files() { return *root().fileList(); }
  PreviewView& preview() { return *root().preview(); }
  QueueView& queue() { return *root().queue(); }

  template <typename T = QWidget>
  T* get(const char* name) {
    T* w = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  static void settle() {
    fakes::deliverPostedResults();
    QCoreApplication::processEvents();
  }

  void click(QAbstractButton* button) {
    settle();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    settle();
  }
  void click(const char* name) { click(get<QAbstractButton>(name)); }

  // Moves the playhead as the player's observer does.
  void playheadTo(double seconds) {
    rig.player.playhead = seconds;
    rig.scheduler.advance(std::chrono::milliseconds(100));
  }

  // Drops `urls` onto the clip list the way a file manager does: enter, move, drop. Returns
  // whether the list took the drop.
  bool drop(const QList<QUrl>& urls) {
    QWidget* target = files().list()->viewport();
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent dropEvent(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropEvent);
    settle();
    return dropEvent.isAccepted();
  }

  // Drops a clip, lets its probe report and selects it with its whole range.
  void addClip(const std::filesystem::path& clip) {
    drop({urlOf(clip)});
    for (const SourceFile& f : model().files())
      if (f.inputPath.toStdString() == clip.string()) model().select(f.id, true);
    settle();
  }
};

// Every label and button under `root` that is shown asks for no more width than it has.
inline int expectLabelsFit(QWidget* root) {
  int checked = 0;
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(root) || label->text().isEmpty()) continue;
    ++checked;
    if (label->wordWrap())
      EXPECT_LE(label->heightForWidth(label->width()), label->height()) << label->text().toStdString();
    else
      EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
  }
  for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(root)) continue;
    ++checked;
    EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString();
  }
  return checked;
}

}  // namespace qm::uitest
