// The settings form's texts in the user's language, its value texts, and its fit in a 420-px
// pane; screenshots of the form land in the build tree.

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/model/SystemLanguageProvider.hpp"
#include "QuillmontApp/ui/SettingsFormTestSupport.hpp"

namespace qm {
namespace {

using fakes::inUserLanguage;
using uitest::FormRig;

TEST(SettingsFormTexts, ValueTextsCarryPrecisionAndUnit) {
  struct Case {
    double value;
    const char* unit;
    int precision;
    const char* text;
  };
  const Case cases[] = {
      {45, "°", 1, "45.0°"},     {0, " ms", 2, "0.00 ms"}, {0.35, "", 2, "0.35"},   {0.1, "s", 2, "0.10s"},
      {60, "°/s", 0, "60°/s"},   {180, "°/s²", 0, "180°/s²"}, {15, "帧", 0, "15帧"}, {-14.75, "°", 1, "-14.8°"},
      {0.25, "°", 1, "0.2°"},    {-0.04, "°", 1, "0.0°"},  {-0.0, " ms", 2, "0.00 ms"},  // zero has no sign
  };
  for (const Case& c : cases)
    EXPECT_EQ(sliderValueText(c.value, QString::fromUtf8(c.unit), c.precision), QString::fromUtf8(c.text)) << c.text;
}

// The defaults as the form shows them, the same in both languages.
TEST(SettingsFormTexts, DefaultsAsShown) {
  FormRig f;
  f.change([](StabSettings& s) {
    s.residualDewarp = true;
    s.mode = StabilizationMode::lock;
  });
  const std::pair<const char*, const char*> sliders[] = {
      {"maxCorrectionDeg", "45.0°"},
      {"horizonPitchTrimDeg", "0.0°"},
      {"gravityAssistStrength", "0.00"},
      {"gravityAssistSmoothingSeconds", "4.0s"},
      {"pitchFollowThresholdDeg", "10°"},
      {"yawFollowRateDegPerSec", "60°/s"},
      {"yawFollowAccelerationDegPerSec2", "180°/s²"},
      {"yawCommitThresholdDeg", "4.0°"},
      {"yawHoldSeconds", "0.10s"},
      {"yawDeadbandDeg", "3.0°"},
      {"residualGrid", "20"},
      {"residualSmoothingFrames", "15帧"},
      {"residualStrength", "1.00"},
      {"rollingShutterReadoutMs", "0.00 ms"},
      {"rollingShutterStrength", "1.00"},
  };
  for (const auto& [row, text] : sliders)
    EXPECT_EQ(f.get<SliderRow>(row)->valueLabel()->text(), QString::fromUtf8(text)) << row;
  const std::pair<const char*, const char*> fields[] = {
      {"yawAnchorDeg", "0.00"}, {"inputFovDeg", "207.68"}, {"outputFovDeg", "180.00"}, {"widthPerEye", "4096"},
      {"heightPerEye", "4096"}, {"bitrateMbps", "200"},    {"panoMapKeyframeStep", "1"},
  };
  for (const auto& [row, text] : fields)
    EXPECT_EQ(f.get<NumberFieldRow>(row)->field()->text(), QString::fromUtf8(text)) << row;
  EXPECT_EQ(f.get<QComboBox>("resolution")->currentText(), "4096");
  EXPECT_EQ(f.get<QComboBox>("codec")->currentText(), "HEVC Main10 / 10-bit");
  EXPECT_EQ(f.get<QComboBox>("outputMode")->currentText(), QString::fromStdString(label(OutputMode::stabilizedSbsERP)));
}

TEST(SettingsFormTexts, HeadersTitlesAndOptionsInTheUserLanguage) {
  FormRig f;
  f.change([](StabSettings& s) { s.residualDewarp = true; });
  EXPECT_EQ(f.get<QGroupBox>("stabilizationSection")->title(), inUserLanguage("稳定", "Stabilization"));
  EXPECT_EQ(f.get<QGroupBox>("outputSection")->title(), inUserLanguage("输出", "Output"));
  EXPECT_EQ(f.get<QGroupBox>("helpSection")->title(), inUserLanguage("帮助", "Help"));
  const std::tuple<const char*, const char*, const char*> groups[] = {
      {"advancedStabilizationGroup", "高级:稳定微调", "Advanced: Stabilization"},
      {"residualDewarpGroup", "高级:残差去扭", "Advanced: Residual De-warp"},
      {"rollingShutterGroup", "高级:滚动快门", "Advanced: Rolling Shutter"},
      {"lensGeometryGroup", "高级:镜头/几何/对齐", "Advanced: Lens / Geometry / Alignment"},
  };
  for (const auto& [name, zh, en] : groups)
    EXPECT_EQ(f.get<CollapsibleGroup>(name)->titleButton()->text(), inUserLanguage(zh, en)) << name;
  const std::tuple<const char*, const char*, const char*> modes[] = {
      {"mode.follow", "平滑跟随", "Smooth Follow"}, {"mode.lock", "锁定地平线", "Horizon Lock"}, {"mode.off", "关闭", "Off"}};
  for (const auto& [name, zh, en] : modes)
    EXPECT_EQ(f.get<QAbstractButton>(name)->text(), inUserLanguage(zh, en)) << name;
  const std::tuple<const char*, const char*, const char*> sliderTitles[] = {
      {"strength", "平滑度", "Smoothness"},
      {"horizonRollTrimDeg", "Roll 微调", "Roll Trim"},
      {"yawFollowAccelerationDegPerSec2", "Yaw 加速度", "Yaw Accel"},
      {"residualSmoothingFrames", "时间平滑", "Time Smooth"},
      {"rollingShutterReadoutMs", "读出时间", "Readout"},
  };
  for (const auto& [name, zh, en] : sliderTitles)
    EXPECT_EQ(f.get<SliderRow>(name)->titleLabel()->text(), inUserLanguage(zh, en)) << name;
  const std::tuple<const char*, const char*, const char*> fieldTitles[] = {
      {"yawAnchorDeg", "Yaw 锚点 (°)", "Yaw Anchor (°)"},
      {"inputFovDeg", "Input FOV", "Input FOV"},
      {"outputFovDeg", "Output FOV", "Output FOV"},
      {"widthPerEye", "每眼宽度(自定义)", "Width / Eye (custom)"},
      {"bitrateMbps", "码率 (Mbps)", "Bitrate (Mbps)"},
  };
  for (const auto& [name, zh, en] : fieldTitles)
    EXPECT_EQ(f.get<NumberFieldRow>(name)->titleLabel()->text(), inUserLanguage(zh, en)) << name;
  EXPECT_EQ(f.get<QCheckBox>("rollingShutter")->text(),
            inUserLanguage("启用逐行修正(默认开,自动校准)", "Enable Row Correction (auto)"));
  auto* scan = f.get<QComboBox>("rollingShutterScanDirection");
  ASSERT_EQ(scan->count(), 2);
  EXPECT_EQ(scan->itemText(0), inUserLanguage("从上到下", "Top to Bottom"));
  EXPECT_EQ(scan->itemText(1), inUserLanguage("从下到上", "Bottom to Top"));
  auto* output = f.get<QComboBox>("outputMode");
  ASSERT_EQ(output->count(), 4);
  EXPECT_EQ(output->itemText(3), inUserLanguage("无损鱼眼 + PanoMap", "Lossless Fisheye + PanoMap"));
  EXPECT_EQ(f.get<QLineEdit>("alignmentPath")->placeholderText(), inUserLanguage("可选 .json", "optional .json"));
  f.change([](StabSettings& s) { s.mode = StabilizationMode::off; });
  EXPECT_EQ(f.get<QLabel>("stabilizationOffCaption")->text(), inUserLanguage("稳定已关闭。", "Stabilization is off."));
}

// Every visible text of the form, in every state, fits a 420-px pane: no label, switch or
// button is cut and nothing scrolls sideways. Saves a screenshot of each state.
TEST(SettingsFormTexts, EveryLabelFitsA420PixelPane) {
  FormRig f(420);
  f.expandAll();
  const QString language = prefersChinese(SystemLanguageProvider().preferredLanguages()) ? "zh" : "en";
  const QString shots = QDir(QCoreApplication::applicationDirPath()).filePath("screenshots");
  QDir().mkpath(shots);
  struct State {
    const char* name;
    std::function<void(StabSettings&)> edit;
  };
  const State states[] = {
      {"lock", [](StabSettings& s) {
         s.mode = StabilizationMode::lock;
         s.pitchFollowEnabled = s.rollFollowEnabled = s.residualDewarp = true;
       }},
      {"panomap", [](StabSettings& s) {
         s.outputMode = OutputMode::resolvePanoMapPackage;
         s.mode = StabilizationMode::follow;
         s.rollingShutter = false;
       }},
  };
  for (const State& state : states) {
    SCOPED_TRACE(state.name);
    f.change(state.edit);
    f.expandAll();
    QCoreApplication::processEvents();
    QScrollArea* scroll = f.form->scrollArea();
    QWidget* content = scroll->widget();
    EXPECT_LE(content->minimumSizeHint().width(), scroll->viewport()->width()) << "nothing wider than the pane";
    int checked = 0;
    for (QLabel* label : content->findChildren<QLabel*>()) {
      if (!label->isVisibleTo(content) || label->text().isEmpty()) continue;
      ++checked;
      if (label->wordWrap())
        EXPECT_LE(label->heightForWidth(label->width()), label->height()) << label->text().toStdString();
      else
        EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
      EXPECT_LE(label->mapTo(content, QPoint(label->width(), 0)).x(), scroll->viewport()->width())
          << label->text().toStdString();
    }
    for (QAbstractButton* button : content->findChildren<QAbstractButton*>()) {
      if (!button->isVisibleTo(content)) continue;
      ++checked;
      EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString();
    }
    EXPECT_GT(checked, 40);
    // The whole form, tall enough not to scroll, for a look at the layout.
    f.form->resize(420, content->sizeHint().height() + 4);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.form->grab().save(QDir(shots).filePath(QStringLiteral("settings-form-%1-%2.png")
                                                             .arg(QString::fromLatin1(state.name), language))));
    f.form->resize(420, 900);
  }
}

}  // namespace
}  // namespace qm
