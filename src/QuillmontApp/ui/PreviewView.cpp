#include "QuillmontApp/ui/PreviewView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "QuillmontApp/core/TimeString.hpp"
#include "QuillmontApp/ui/AlignmentEditorDialog.hpp"
#include "QuillmontApp/ui/LivePreviewView.hpp"
#include "QuillmontApp/ui/ElidedLabel.hpp"
#include "QuillmontApp/ui/SettingsFormRows.hpp"
#include "QuillmontApp/ui/VideoSurface.hpp"
#include "QuillmontApp/ui/ViewStyle.hpp"

namespace qm {
namespace {

constexpr int kPictureMinimumHeight = 280;
constexpr double kShortestSliderRange = 0.1;

QString timeText(double seconds) { return QString::fromStdString(timeString(seconds)); }

}  // namespace

PreviewView::PreviewView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("previewView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  title_ = new ElidedLabel;
  title_->setObjectName(QStringLiteral("previewLabel"));
  title_->setFont(ViewStyle::headlineFont(title_->font()));
  layout->addWidget(title_);

  layout->addWidget(makePictureArea(), 1);

  slider_ = new QSlider(Qt::Horizontal);
  slider_->setObjectName(QStringLiteral("timeSlider"));
  connect(slider_, &QSlider::valueChanged, this,
          [this](int position) { model_.seek(static_cast<double>(position) / kSliderTicksPerSecond); });
  layout->addWidget(slider_);

  layout->addWidget(makeInOutRow());
  layout->addWidget(makeActionRow());

  connect(&model_, &AppModel::previewLabelChanged, this, &PreviewView::refresh);
  connect(&model_, &AppModel::selectedFileIDChanged, this, &PreviewView::refresh);
  connect(&model_, &AppModel::fileChanged, this, &PreviewView::refresh);
  connect(&model_, &AppModel::filesChanged, this, &PreviewView::refresh);
  connect(&model_, &AppModel::currentTimeChanged, this, &PreviewView::showSlider);
  connect(&model_, &AppModel::currentTimeChanged, this, &PreviewView::showTimes);
  connect(&model_, &AppModel::inPointChanged, this, &PreviewView::showTimes);
  connect(&model_, &AppModel::outPointChanged, this, &PreviewView::showTimes);
  for (auto signal : {&AppModel::realtimePreviewChanged, &AppModel::previewBuildingChanged,
                      &AppModel::previewTimelineChanged, &AppModel::alignBusyChanged})
    connect(&model_, signal, this, &PreviewView::refresh);
  connect(&model_, &AppModel::settingsChanged, this, [this] { live_->setSettings(model_.settings()); });
  connect(&model_, &AppModel::showAlignmentChanged, this, &PreviewView::showAlignmentEditor);
  connect(live_, &LivePreviewView::rendererUnavailable, &model_, &AppModel::reportLivePreviewUnavailable);
  live_->setSettings(model_.settings());
  refresh();
}

QWidget* PreviewView::makePictureArea() {
  pictureArea_ = new QWidget;
  pictureArea_->setObjectName(QStringLiteral("pictureArea"));
  pictureArea_->setMinimumHeight(kPictureMinimumHeight);
  pictureArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  pictureArea_->setAutoFillBackground(true);
  QPalette black = pictureArea_->palette();
  black.setColor(QPalette::Window, Qt::black);
  pictureArea_->setPalette(black);
  pictures_ = new QStackedLayout(pictureArea_);
  pictures_->setContentsMargins(0, 0, 0, 0);
  live_ = new LivePreviewView;
  pictures_->addWidget(live_);
  playerPicture_ = new VideoSurface(model_.player());
  playerPicture_->setObjectName(QStringLiteral("videoSurface"));
  pictures_->addWidget(playerPicture_);
  pictures_->setCurrentWidget(playerPicture_);
  return pictureArea_;
}

QWidget* PreviewView::makeInOutRow() {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  playhead_ = new QLabel;
  playhead_->setObjectName(QStringLiteral("playheadText"));
  playhead_->setFont(ViewStyle::monospacedDigits(playhead_->font()));
  line->addWidget(playhead_);
  line->addStretch(1);

  auto* setIn = new QPushButton(uiText("设入点", "Set In"));
  setIn->setObjectName(QStringLiteral("setIn"));
  connect(setIn, &QPushButton::clicked, this, [this] { model_.setInToCurrent(); });
  line->addWidget(setIn);
  inPoint_ = new QLabel;
  inPoint_->setObjectName(QStringLiteral("inPointText"));
  ViewStyle::makeSecondary(inPoint_);
  inPoint_->setFont(ViewStyle::monospacedDigits(inPoint_->font()));
  line->addWidget(inPoint_);

  auto* setOut = new QPushButton(uiText("设出点", "Set Out"));
  setOut->setObjectName(QStringLiteral("setOut"));
  connect(setOut, &QPushButton::clicked, this, [this] { model_.setOutToCurrent(); });
  line->addWidget(setOut);
  outPoint_ = new QLabel;
  outPoint_->setObjectName(QStringLiteral("outPointText"));
  ViewStyle::makeSecondary(outPoint_);
  outPoint_->setFont(ViewStyle::monospacedDigits(outPoint_->font()));
  line->addWidget(outPoint_);
  return row;
}

QWidget* PreviewView::makeActionRow() {
  auto* row = new QWidget;
  actionRow_ = new QHBoxLayout(row);
  actionRow_->setContentsMargins(0, 0, 0, 0);

  playPause_ = new QToolButton;
  playPause_->setObjectName(QStringLiteral("playPause"));
  playPause_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  playPause_->setToolTip(uiText("播放/暂停", "Play/Pause"));
  connect(playPause_, &QToolButton::clicked, this, [this] { model_.playPause(); });
  actionRow_->addWidget(playPause_);

  liveButton_ = new QPushButton(ViewStyle::icon(this, "media-playback-start", QStyle::SP_MediaSeekForward), QString());
  liveButton_->setObjectName(QStringLiteral("livePreview"));
  connect(liveButton_, &QPushButton::clicked, this, [this] { model_.toggleRealtimePreview(); });
  actionRow_->addWidget(liveButton_);

  addSegment_ = new QPushButton(ViewStyle::icon(this, "list-add", QStyle::SP_FileDialogNewFolder),
                                uiText("加入导出队列", "Add Segment to Queue"));
  addSegment_->setObjectName(QStringLiteral("addSegment"));
  connect(addSegment_, &QPushButton::clicked, this, [this] { model_.addSegmentToQueue(); });
  actionRow_->addWidget(addSegment_);

  alignStereo_ = new QPushButton(ViewStyle::icon(this, "object-flip-horizontal", QStyle::SP_ArrowRight),
                                 uiText("立体对齐…", "Align Stereo…"));
  alignStereo_->setObjectName(QStringLiteral("alignStereo"));
  connect(alignStereo_, &QPushButton::clicked, this, [this] { model_.openAlignmentEditor(); });
  actionRow_->addWidget(alignStereo_);
  actionRow_->addStretch(1);
  return row;
}

double PreviewView::sliderRangeSeconds() const {
  const std::optional<SourceFile> file = model_.selectedFile();
  return std::max(file ? file->durationSeconds : 0.0, kShortestSliderRange);
}

void PreviewView::refresh() {
  title_->setFullText(model_.previewLabel());
  const bool selected = model_.selectedFile().has_value();
  playPause_->setEnabled(selected);
  addSegment_->setEnabled(selected);
  liveButton_->setText(model_.realtimePreview() ? uiText("实时预览:开", "Live: On")
                                                : uiText("实时稳定预览", "Live Stabilized"));
  liveButton_->setEnabled(selected && !model_.previewBuilding());
  alignStereo_->setEnabled(selected && !model_.alignBusy());
  showLivePreview();
  {
    const QSignalBlocker blocker(slider_);
    slider_->setRange(0, static_cast<int>(std::lround(sliderRangeSeconds() * kSliderTicksPerSecond)));
  }
  showSlider();
  showTimes();
}

void PreviewView::showSlider() {
  if (slider_->isSliderDown()) return;  // the user's drag leads; the playhead follows it
  const QSignalBlocker blocker(slider_);
  const double position = std::clamp(model_.currentTime(), 0.0, sliderRangeSeconds()) * kSliderTicksPerSecond;
  slider_->setValue(static_cast<int>(std::lround(position)));
}

void PreviewView::showTimes() {
  playhead_->setText(QStringLiteral("t = ") + timeText(model_.currentTime()));
  inPoint_->setText(uiText("入点 ", "In ") + timeText(model_.inPoint()));
  outPoint_->setText(uiText("出点 ", "Out ") + timeText(model_.outPoint()));
}

// The live view while the preview is on and has its timeline; the player's picture otherwise.
void PreviewView::showLivePreview() {
  // The renderer (seconds for a first OpenCL kernel) is made while the timeline builds.
  if (model_.previewBuilding()) live_->ensureRenderer();
  const std::shared_ptr<const StabilizationTimeline> timeline = model_.previewTimeline();
  live_->setTimeline(timeline);
  const bool showLive = model_.realtimePreview() && timeline;
  // The player feeds the live view only while it is shown (and hands it the frame on screen at
  // once, so a paused clip shows stabilized too).
  if (showLive != (pictures_->currentWidget() == live_))
    model_.player().setFrameTap(showLive ? live_->frameTap() : nullptr);
  pictures_->setCurrentWidget(showLive ? static_cast<QWidget*>(live_) : playerPicture_);
}

AlignmentEditorDialog* PreviewView::alignmentEditor() const { return alignmentEditor_; }

// Opened when the model shows the editor, a fresh dialog each time; closed and dropped when it
// stops showing it.
void PreviewView::showAlignmentEditor() {
  if (model_.showAlignment()) {
    if (alignmentEditor_) return;
    alignmentEditor_ = new AlignmentEditorDialog(model_, window());
    connect(alignmentEditor_, &QDialog::finished, alignmentEditor_, &QObject::deleteLater);
    alignmentEditor_->open();
    return;
  }
  if (!alignmentEditor_) return;
  AlignmentEditorDialog* editor = alignmentEditor_;
  alignmentEditor_ = nullptr;  // gone for the pane at once; deleted once it has finished
  editor->done(QDialog::Rejected);
}

}  // namespace qm
