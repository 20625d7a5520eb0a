#pragma once
// The live stabilized preview: the left eye of the playing clip, stabilized by the preview
// timeline and re-projected as the chosen output will show it, painted aspect-fit on black.
//
// The player posts each frame it shows into the view's frame tap (a one-slot mailbox). Thirty
// times a second the view takes the newest frame, if there is one, and hands it to its render
// worker with the timeline and settings it was last given; a paused player posts nothing, so
// nothing is rendered and the last picture stays. The render worker starts when the view is
// first shown (or ticked, or ensureRenderer() is called) and builds its renderer (OpenCL, else the CPU)
// off the GUI thread, which takes seconds the first time an OpenCL kernel is compiled: until
// the first picture arrives the view says "Building live preview…" over the black. When no
// renderer can be made the view says so once through rendererUnavailable() and shows black.

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "QuillmontApp/core/LivePreviewFrame.hpp"
#include "QuillmontApp/core/LivePreviewRenderer.hpp"
#include "QuillmontApp/model/PlayerFrameMailbox.hpp"

class QTimer;

namespace qm {

class LivePreviewView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTicksPerSecond = 30;

  explicit LivePreviewView(QWidget* parent = nullptr,
                           std::vector<LivePreviewEyeRenderer::Factory> factories =
                               LivePreviewEyeRenderer::defaultFactories());
  ~LivePreviewView() override;

  // The mailbox to hand the player as its frame tap.
  const std::shared_ptr<PlayerFrameMailbox>& frameTap() const { return frameTap_; }
  // What the next frames are rendered with; a null timeline renders nothing.
  void setTimeline(std::shared_ptr<const StabilizationTimeline> timeline);
  void setSettings(const StabSettings& settings);
  // Starts and stops the 30-per-second tick (started while the view is shown).
  void setTicking(bool ticking);

  // One tick: the newest tapped frame, if any, to the worker. Returns whether one was sent.
  bool tick();
  // Starts the render worker, which makes its renderer, if it has not started yet.
  void ensureRenderer();

  // For tests and screenshots: the picture painted now (null before the first), the timeline
  // frame it shows (-1 before the first), how many frames went to the worker, and the
  // renderer's engine once made ("opencl", "cpu", or empty).
  const QImage& picture() const { return picture_; }
  std::int64_t pictureFrameIndex() const { return pictureFrameIndex_; }
  int submittedFrames() const { return submittedFrames_; }
  QString backend() const { return backend_; }
  // The text painted over the black instead of a picture: "Building live preview…" until the
  // first picture (empty once there is one, or when no renderer can be made).
  QString placeholderText() const;

 signals:
  void pictureChanged();
  void rendererReady();
  void rendererUnavailable();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void showPicture(LivePreviewPicture picture);

  // Asks the player for frames no larger than the preview needs.
  std::shared_ptr<PlayerFrameMailbox> frameTap_ = std::make_shared<PlayerFrameMailbox>(kLivePreviewSourceSide);
  std::shared_ptr<const StabilizationTimeline> timeline_;
  StabSettings settings_;
  QTimer* timer_ = nullptr;
  QImage picture_;
  std::int64_t pictureFrameIndex_ = -1;
  QString backend_;
  bool rendererUnavailable_ = false;
  int submittedFrames_ = 0;
  std::vector<LivePreviewEyeRenderer::Factory> factories_;
  std::unique_ptr<LivePreviewRenderer> renderer_;  // last member: stopped first
};

}  // namespace qm
