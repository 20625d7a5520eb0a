#include "QuillmontApp/ui/LivePreviewView.hpp"

#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include "QuillmontApp/core/AspectFitRect.hpp"
#include "QuillmontApp/ui/PixelBufferImage.hpp"
#include "QuillmontApp/ui/SettingsFormRows.hpp"

namespace qm {

LivePreviewView::LivePreviewView(QWidget* parent, std::vector<LivePreviewEyeRenderer::Factory> factories)
    : QWidget(parent), factories_(std::move(factories)) {
  setObjectName(QStringLiteral("livePreviewView"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  timer_ = new QTimer(this);
  timer_->setInterval(1000 / kTicksPerSecond);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, &LivePreviewView::tick);
}

void LivePreviewView::ensureRenderer() {
  if (renderer_) return;
  // The worker's callbacks run on its thread: each copies its value into a queued call on this
  // view, which Qt drops if the view is gone by then.
  LivePreviewRenderer::Callbacks callbacks;
  callbacks.ready = [this](const std::string& backend) {
    QMetaObject::invokeMethod(
        this,
        [this, name = QString::fromStdString(backend)] {
          backend_ = name;
          emit rendererReady();
        },
        Qt::QueuedConnection);
  };
  callbacks.unavailable = [this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          rendererUnavailable_ = true;
          update();
          emit rendererUnavailable();
        },
        Qt::QueuedConnection);
  };
  callbacks.picture = [this](LivePreviewPicture picture) {
    QMetaObject::invokeMethod(
        this, [this, p = std::move(picture)]() mutable { showPicture(std::move(p)); }, Qt::QueuedConnection);
  };
  renderer_ = std::make_unique<LivePreviewRenderer>(std::move(callbacks), factories_);
}

LivePreviewView::~LivePreviewView() {
  frameTap_->close();
  renderer_.reset();  // joins the worker before the view's members go
}

void LivePreviewView::setTimeline(std::shared_ptr<const StabilizationTimeline> timeline) {
  timeline_ = std::move(timeline);
}

void LivePreviewView::setSettings(const StabSettings& settings) { settings_ = settings; }

void LivePreviewView::setTicking(bool ticking) {
  if (ticking)
    timer_->start();
  else
    timer_->stop();
}

bool LivePreviewView::tick() {
  ensureRenderer();
  std::shared_ptr<const PlayerFrame> frame = frameTap_->take();
  if (!frame || !timeline_) return false;
  renderer_->submit({frame->pixels, frame->presentationTime, timeline_, settings_});
  ++submittedFrames_;
  return true;
}

void LivePreviewView::showPicture(LivePreviewPicture picture) {
  picture_ = pixelBufferImage(picture.picture);
  pictureFrameIndex_ = picture.frameIndex;
  update();
  emit pictureChanged();
}

QString LivePreviewView::placeholderText() const {
  if (!picture_.isNull() || rendererUnavailable_) return {};
  return uiText("构建实时预览…", "Building live preview…");
}

void LivePreviewView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (picture_.isNull()) {
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, placeholderText());
    return;
  }
  const AspectFitRect fit = AspectFitRect::fit(picture_.width(), picture_.height(), width(), height());
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(fit.x, fit.y, fit.width, fit.height), picture_);
}

void LivePreviewView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ensureRenderer();
  setTicking(true);
}

void LivePreviewView::hideEvent(QHideEvent* event) {
  setTicking(false);
  QWidget::hideEvent(event);
}

}  // namespace qm
