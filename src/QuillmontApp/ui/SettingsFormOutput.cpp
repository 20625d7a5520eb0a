// The "Output" section, the "Advanced: Lens / Geometry / Alignment" group and the "Help" section.

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "QuillmontApp/core/StabilizedExportJob.hpp"
#include "QuillmontApp/ui/AppInfo.hpp"
#include "QuillmontApp/ui/SettingsFormSections.hpp"
#include "QuillmontApp/ui/ViewStyle.hpp"
#include "QuillmontApp/ui/WheelNeedsFocus.hpp"

namespace qm {
namespace {

// Bounds of the free number fields; the bit rate offers the range the export job applies.
constexpr double kMinEyeSize = 16;
constexpr double kMaxEyeSize = 16384;
constexpr double kMinFovDeg = 1;
constexpr double kMaxFovDeg = 360;

NumberFieldRow::Bound boundTo(double minimum, double maximum) {
  return [minimum, maximum](double value) { return std::clamp(value, minimum, maximum); };
}

// Eye heights are even: video rows come in pairs for 4:2:0 chroma.
double boundEyeHeight(double value) {
  const double bounded = std::clamp(value, kMinEyeSize, kMaxEyeSize);
  return bounded - std::fmod(bounded, 2.0);
}

// The codecs the form offers, in the order it lists them.
constexpr StereoVideoCodec kOfferedCodecs[] = {StereoVideoCodec::hevcMain10, StereoVideoCodec::proRes422};

}  // namespace

// --- OutputSection ---

OutputSection::OutputSection(AppModel& model, QWidget* parent)
    : QGroupBox(uiText("输出", "Output"), parent), model_(model), bindings_(model) {
  setObjectName(QStringLiteral("outputSection"));
  auto* layout = new QVBoxLayout(this);

  outputMode_ = addPickerRow(layout, "outputMode", uiText("输出格式", "Output Format"));
  for (OutputMode mode : kAllOutputModes)
    outputMode_->addItem(QString::fromStdString(label(mode)), QString::fromLatin1(rawValue(mode)));
  connect(outputMode_, &QComboBox::activated, this, [this](int index) {
    if (index < 0) return;
    const OutputMode mode = kAllOutputModes[static_cast<std::size_t>(index)];
    if (model_.settings().outputMode != mode) writeSetting(model_, &StabSettings::outputMode, mode);
  });

  videoBlock_ = addRowBlock(layout, "videoBlock");
  resolution_ = addPickerRow(rowsOf(videoBlock_), "resolution", uiText("分辨率 / 眼", "Resolution / Eye"));
  for (std::int64_t width : StabSettings::kEyeWidths) resolution_->addItem(QString::number(width), QVariant::fromValue(width));
  connect(resolution_, &QComboBox::activated, this, &OutputSection::chooseResolution);

  codec_ = addPickerRow(rowsOf(videoBlock_), "codec", uiText("编码", "Codec"));
  codec_->addItem(QStringLiteral("HEVC Main10 / 10-bit"), QString::fromLatin1(rawValue(StereoVideoCodec::hevcMain10)));
  codec_->addItem(QStringLiteral("ProRes 422 / 10-bit"), QString::fromLatin1(rawValue(StereoVideoCodec::proRes422)));
  connect(codec_, &QComboBox::activated, this, [this](int index) {
    if (index < 0) return;
    const StereoVideoCodec codec = kOfferedCodecs[index];
    if (model_.settings().codec != codec) writeSetting(model_, &StabSettings::codec, codec);
  });

  bitrate_ = bindings_.realField(rowsOf(videoBlock_), "bitrateMbps", &StabSettings::bitrateMbps,
                                 uiText("码率 (Mbps)", "Bitrate (Mbps)"), 0,
                                 boundTo(StabilizedExportJob::kMinBitrateMbps, StabilizedExportJob::kMaxBitrateMbps));

  bindings_.toggle(layout, "includeAudio", &StabSettings::includeAudio, uiText("包含声音", "Include Audio"));

  autoAlign_ = new QPushButton(ViewStyle::icon(this, "zoom-fit-best", QStyle::SP_DialogApplyButton),
                               uiText("自动立体对齐", "Auto Stereo Align"));
  autoAlign_->setObjectName(QStringLiteral("autoStereoAlign"));
  connect(autoAlign_, &QPushButton::clicked, this, [this] { model_.autoAlignStereo(); });
  connect(&model_, &AppModel::alignBusyChanged, this, &OutputSection::refresh);
  layout->addWidget(autoAlign_);
  layout->addWidget(captionRow(uiText("按当前输出格式自动选空间(鱼眼/ERP)特征匹配两眼;结果写入对齐并随 .ilpd 导出。",
                                       "Feature-matches both eyes in the space matching the output; result feeds the "
                                       ".ilpd.")));

  auto* exportProfile = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton),
                                        uiText("导出镜头配置 (.ilpd)", "Export Lens Profile (.ilpd)"));
  exportProfile->setObjectName(QStringLiteral("exportLensProfile"));
  connect(exportProfile, &QPushButton::clicked, this, [this] { model_.exportLensProfileILPD(); });
  layout->addWidget(exportProfile);
  layout->addWidget(captionRow(uiText("双圆周等距鱼眼镜头描述符,含立体对齐;供 DaVinci 沉浸式流程使用,单独导出。",
                                       "Equidistant dual-fisheye lens descriptor incl. stereo alignment; exported "
                                       "separately from video.")));
}

QComboBox* OutputSection::addPickerRow(QVBoxLayout* layout, const char* key, const QString& text) {
  auto* row = new QWidget;
  row->setObjectName(QString::fromLatin1(key) + QStringLiteral("Row"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(text);
  line->addWidget(title);
  line->addStretch(1);
  auto* picker = new QComboBox;
  picker->setObjectName(QString::fromLatin1(key));
  WheelNeedsFocus::apply(picker);
  title->setBuddy(picker);
  line->addWidget(picker);
  layout->addWidget(row);
  return picker;
}

// A preset makes the eye square: the width is written, then the height, as two changes.
void OutputSection::chooseResolution(int index) {
  if (index < 0) return;
  const std::int64_t size = StabSettings::kEyeWidths[static_cast<std::size_t>(index)];
  const StabSettings& current = model_.settings();
  if (current.widthPerEye == size && current.heightPerEye == size) return;
  writeSetting(model_, &StabSettings::widthPerEye, size);
  writeSetting(model_, &StabSettings::heightPerEye, size);
}

void OutputSection::refresh() {
  const StabSettings s = model_.settings();
  bindings_.refresh(s);
  {
    const QSignalBlocker blocker(outputMode_);
    outputMode_->setCurrentIndex(static_cast<int>(s.outputMode));
  }
  {
    const QSignalBlocker blocker(resolution_);
    const auto* preset = std::find(StabSettings::kEyeWidths.begin(), StabSettings::kEyeWidths.end(), s.widthPerEye);
    resolution_->setCurrentIndex(
        preset == StabSettings::kEyeWidths.end() ? -1 : static_cast<int>(preset - StabSettings::kEyeWidths.begin()));
  }
  {
    const QSignalBlocker blocker(codec_);
    const auto* offered = std::find(std::begin(kOfferedCodecs), std::end(kOfferedCodecs), s.codec);
    codec_->setCurrentIndex(offered == std::end(kOfferedCodecs) ? -1
                                                                : static_cast<int>(offered - std::begin(kOfferedCodecs)));
  }
  const bool sbs = s.outputMode == OutputMode::stabilizedSbsERP;
  videoBlock_->setVisible(s.outputMode != OutputMode::resolvePanoMapPackage);
  codec_->parentWidget()->setEnabled(sbs);
  bitrate_->setVisible(!(sbs && s.codec == StereoVideoCodec::proRes422));
  autoAlign_->setEnabled(model_.selectedFile().has_value() && !model_.alignBusy());
}

// --- LensGeometryGroup ---

LensGeometryGroup::LensGeometryGroup(AppModel& model, QWidget* parent)
    : CollapsibleGroup(uiText("高级:镜头/几何/对齐", "Advanced: Lens / Geometry / Alignment"), parent),
      model_(model),
      bindings_(model) {
  setObjectName(QStringLiteral("lensGeometryGroup"));
  QVBoxLayout* rows = bodyLayout();
  bindings_.toggle(rows, "lensDistortionEnabled", &StabSettings::lensDistortionEnabled,
                   uiText("镜头标定(KB 畸变,默认开)", "Lens Calibration (KB, on by default)"));
  rows->addWidget(
      captionRow(uiText("VAD 镜头真实多项式;关闭=理想等距。", "Real VAD lens polynomial; off = ideal equidistant.")));
  bindings_.realField(rows, "inputFovDeg", &StabSettings::inputFovDeg, QStringLiteral("Input FOV"), 2,
                      boundTo(kMinFovDeg, kMaxFovDeg));
  bindings_.realField(rows, "outputFovDeg", &StabSettings::outputFovDeg, QStringLiteral("Output FOV"), 2,
                      boundTo(kMinFovDeg, kMaxFovDeg));
  bindings_.integerField(rows, "widthPerEye", &StabSettings::widthPerEye,
                         uiText("每眼宽度(自定义)", "Width / Eye (custom)"), boundTo(kMinEyeSize, kMaxEyeSize));
  bindings_.integerField(rows, "heightPerEye", &StabSettings::heightPerEye,
                         uiText("每眼高度(自定义)", "Height / Eye (custom)"), boundEyeHeight);
  // A keyframe every step frames: zero or less would name no frame at all.
  panoMapStep_ = bindings_.integerField(rows, "panoMapKeyframeStep", &StabSettings::panoMapKeyframeStep,
                                        uiText("PanoMap 步进", "PanoMap Step"),
                                        [](double value) { return std::clamp(value, 1.0, 1e9); });
  rows->addWidget(makeAlignmentRow());
}

QWidget* LensGeometryGroup::makeAlignmentRow() {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("alignmentRow"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(uiText("对齐文件", "Alignment"));
  line->addWidget(title);
  alignmentPath_ = new QLineEdit;
  alignmentPath_->setObjectName(QStringLiteral("alignmentPath"));
  alignmentPath_->setPlaceholderText(uiText("可选 .json", "optional .json"));
  title->setBuddy(alignmentPath_);
  line->addWidget(alignmentPath_, 1);
  auto* choose = new QToolButton;
  choose->setText(QStringLiteral("\u2026"));
  choose->setObjectName(QStringLiteral("chooseAlignment"));
  line->addWidget(choose);
  // The path is stored exactly as typed, one change per edit.
  connect(alignmentPath_, &QLineEdit::textEdited, this, [this](const QString& text) {
    writeSetting(model_, &StabSettings::alignmentPath, text.toStdString());
  });
  connect(choose, &QToolButton::clicked, this, &LensGeometryGroup::chooseAlignment);
  return row;
}

// The first chosen JSON file's path, as one change; a cancelled panel changes nothing.
void LensGeometryGroup::chooseAlignment() {
  const std::vector<std::filesystem::path> chosen = model_.fileDialogs().chooseFilesToOpen({"json"});
  if (chosen.empty()) return;
  writeSetting(model_, &StabSettings::alignmentPath, chosen.front().string());
}

void LensGeometryGroup::refresh() {
  const StabSettings s = model_.settings();
  bindings_.refresh(s);
  const QString path = QString::fromStdString(s.alignmentPath);
  if (alignmentPath_->text() != path) {
    const QSignalBlocker blocker(alignmentPath_);
    alignmentPath_->setText(path);
  }
  panoMapStep_->setVisible(s.outputMode == OutputMode::resolvePanoMapPackage);
}

// --- HelpSection ---

HelpSection::HelpSection(QWidget* parent) : QGroupBox(uiText("帮助", "Help"), parent) {
  setObjectName(QStringLiteral("helpSection"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(captionRow(AppInfo::rightsLine()));
  layout->addWidget(captionRow(AppInfo::contactLine()));
  layout->addWidget(captionRow(AppInfo::websiteLine()));
}

}  // namespace qm
