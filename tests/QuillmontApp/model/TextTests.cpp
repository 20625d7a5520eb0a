// Time text and the bilingual rule inside the Qt application, under a comma-decimal locale.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/core/OutputMode.hpp"
#include "QuillmontApp/core/TimeString.hpp"
#include "QuillmontApp/model/SourceFile.hpp"
#include "QuillmontApp/model/SystemLanguageProvider.hpp"
#include "testkit/CommaLocale.hpp"

namespace qm {
namespace {

// Qt's default locale and the C library's numeric locale both write a comma.
class CommaDecimalLocale {
 public:
  CommaDecimalLocale() : previous_(QLocale()) { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
  ~CommaDecimalLocale() { QLocale::setDefault(previous_); }
  bool active() const { return comma_.active(); }

 private:
  QLocale previous_;
  testkit::CommaLocale comma_;
};

// Installs a provider for one test and puts the system's back afterwards.
class LanguageScope {
 public:
  explicit LanguageScope(std::vector<std::string> languages) {
    setLanguageProvider(std::make_shared<FixedLanguageProvider>(std::move(languages)));
  }
  ~LanguageScope() { setLanguageProvider(std::make_shared<SystemLanguageProvider>()); }
};

TEST(TimeString, MinutesAndTenthsWhateverTheLocale) {
  CommaDecimalLocale locale;
  // The C library's switch needs localedef; Qt's default locale always switches.
  EXPECT_EQ(QLocale().toString(1.5), "1,5");
  struct Case {
    double seconds;
    const char* text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0, "0:00.0"},       {-0.0, "0:00.0"},     {-0.5, "0:00.0"},      {nan, "0:00.0"},
      {inf, "0:00.0"},     {-inf, "0:00.0"},     {0.04, "0:00.0"},      {0.06, "0:00.1"},
      {1.5, "0:01.5"},     {9.96, "0:10.0"},     {59.94, "0:59.9"},     {59.949, "0:59.9"},
      {59.96, "1:00.0"},   {61.5, "1:01.5"},     {119.99, "2:00.0"},    {3725, "62:05.0"},
      {36000.25, "600:00.3"}, {1e300, "15372286728091293:00.7"},
  };
  for (const auto& c : cases) EXPECT_EQ(timeString(c.seconds), c.text) << c.seconds;
}

TEST(LocalizedText, FirstPreferredLanguageDecides) {
  CommaDecimalLocale locale;
  struct Case {
    std::vector<std::string> languages;
    bool chinese;
  };
  const Case cases[] = {
      {{"zh-Hant-TW", "en"}, true}, {{"ZH-cn"}, true},         {{"zh"}, true},
      {{"en-US", "zh-Hans"}, false}, {{}, false},              {{""}, false},
      {{"C"}, false},               {{"z"}, false},            {{"en", "zh-CN"}, false},
  };
  for (const auto& c : cases) {
    LanguageScope scope(c.languages);
    EXPECT_EQ(localizedText("中文", "English"), c.chinese ? "中文" : "English") << ::testing::PrintToString(c.languages);
    EXPECT_EQ(label(OutputMode::resolvePanoMapPackage), c.chinese ? "无损鱼眼 + PanoMap" : "Lossless Fisheye + PanoMap");
    SourceFile file;
    file.widthPerEye = 4096;
    EXPECT_EQ(file.resolutionLabel(), QString::fromUtf8(c.chinese ? "检测中" : "detecting"));
    file.heightPerEye = 4096;
    EXPECT_EQ(file.resolutionLabel(), "4096x4096");
  }
  // Without a provider every text is English.
  setLanguageProvider(nullptr);
  EXPECT_EQ(localizedText("中文", "English"), "English");
  setLanguageProvider(std::make_shared<SystemLanguageProvider>());
}

TEST(LocalizedText, OutputModeLabels) {
  struct Case {
    OutputMode mode;
    const char* zh;
    const char* en;
  };
  const Case cases[] = {
      {OutputMode::stabilizedSbsERP, "稳定 SBS ERP", "Stabilized SBS ERP"},
      {OutputMode::stabilizedMVHEVCERP, "稳定 MV-HEVC ERP", "Stabilized MV-HEVC ERP"},
      {OutputMode::stabilizedDualFisheye, "稳定 双圆周鱼眼", "Stabilized Dual Fisheye"},
      {OutputMode::resolvePanoMapPackage, "无损鱼眼 + PanoMap", "Lossless Fisheye + PanoMap"},
  };
  for (const auto& c : cases) {
    {
      LanguageScope zh({"zh-CN"});
      EXPECT_EQ(label(c.mode), c.zh);
    }
    LanguageScope en({"en-GB"});
    EXPECT_EQ(label(c.mode), c.en);
  }
}

// The system's languages as the environment gives them, each in a fresh process.
TEST(LocalizedText, FollowsTheLanguageEnvironment) {
  struct Case {
    const char* language;
    const char* lang;
    const char* choice;
  };
  const Case cases[] = {
      {"zh_TW:en", "C", "zh"},          {"en:zh", "C", "en"},          {"", "C", "en"},
      {"zh_CN", "en_US.UTF-8", "zh"},   {"", "zh_CN.UTF-8", "zh"},     {"en_US", "zh_CN.UTF-8", "en"},
  };
  for (const auto& c : cases) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("LC_ALL");
    environment.remove("LC_MESSAGES");
    environment.insert("LANGUAGE", c.language);
    environment.insert("LANG", c.lang);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--print-localized-choice"});
    ASSERT_TRUE(child.waitForFinished(60'000)) << c.language;
    EXPECT_EQ(child.readAllStandardOutput().trimmed().toStdString(), c.choice)
        << "LANGUAGE=" << c.language << " LANG=" << c.lang;
  }
  // This process: ctest runs the suite under LANGUAGE=en_US and LANGUAGE=zh_CN.
  const char* language = std::getenv("LANGUAGE");
  if (language && *language) {
    EXPECT_EQ(localizedText("zh", "en"), std::string_view(language).starts_with("zh") ? "zh" : "en");
  }
}

}  // namespace
}  // namespace qm

#include "VAZAdovidiv/FusionSettingText.hpp"

namespace qm {
namespace {

TEST(FusionText, CSVAndSettingTextIgnoreACommaLocaleInsideTheApplication) {
  std::vector<FusionPanoMapAngleSample> angles;
  for (int i = 0; i < 3; ++i) {
    FusionPanoMapAngleSample a;
    a.frame = i;
    a.time = i / 29.97;
    a.x = -1.25 * i;
    a.y = 0.5 + i;
    a.z = 1e-7 * i;
    a.q = StabilizationQuaternion{0.99, 0.01 * i, -0.02, 0.1};
    angles.push_back(a);
  }
  const std::string csv = FusionSettingText::buildCSV(angles);
  const std::string setting = FusionSettingText::buildSetting(angles, "PanoMap1", "Immersive", "Immersive", true);
  CommaDecimalLocale locale;
  EXPECT_EQ(QLocale().toString(1.5), "1,5");
  EXPECT_EQ(FusionSettingText::buildCSV(angles), csv);
  EXPECT_EQ(FusionSettingText::buildSetting(angles, "PanoMap1", "Immersive", "Immersive", true), setting);
  EXPECT_NE(csv.find("1,0.033366700,-1.250000000,1.500000000,"), std::string::npos) << csv;
}

}  // namespace
}  // namespace qm
