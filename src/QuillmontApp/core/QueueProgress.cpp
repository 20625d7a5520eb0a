#include "QuillmontApp/core/QueueProgress.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/core/TimeString.hpp"
#include "VADCore/TextReplacement.hpp"

namespace qm {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kPhrases{{
    {"Preparing export", "准备导出"},
    {"Rendering stabilized frames", "渲染稳定帧"},
    {"Calibrating rolling shutter", "校准滚动快门"},
    {"Finalizing audio/video", "封装音视频"},
    {"Export complete", "导出完成"},
    {"Preparing lossless fisheye package", "准备无损鱼眼包"},
    {"Exporting left fisheye", "导出左眼鱼眼"},
    {"Exporting right fisheye", "导出右眼鱼眼"},
    {"Exporting left/right fisheye", "导出左右眼鱼眼"},
    {"Writing PanoMap data", "写入 PanoMap 数据"},
}};

constexpr std::string_view kFramePrefix = "Rendering frame ";
constexpr std::string_view kFrameWords = "Rendering frame";
constexpr std::string_view kFrameWordsChinese = "渲染帧";

// Between the parts of a done job's text.
constexpr const char* kSeparator = " \u00b7 ";

}  // namespace

double QueueProgress::clampedFraction(double fraction) {
  if (!std::isfinite(fraction)) return 0.0;
  return std::clamp(fraction, 0.0, 1.0);
}

int QueueProgress::percent(double fraction) { return static_cast<int>(std::lround(clampedFraction(fraction) * 100.0)); }

std::string QueueProgress::statusLine(const std::string& sourceName, const std::string& message, double fraction) {
  return sourceName + ": " + message + " " + std::to_string(percent(fraction)) + "%";
}

std::string QueueProgress::localizedMessage(const std::string& message) {
  for (const auto& [english, chinese] : kPhrases)
    if (message == english) return localizedText(chinese, english);
  if (message.starts_with(kFramePrefix))
    return localizedText(replaceAll(message, kFrameWords, kFrameWordsChinese), message);
  return message;
}

std::string QueueProgress::doneMessage(const ExportOutcome& outcome) {
  std::string chinese = "完成", english = "Done";
  // What the damaged or cut-short clip kept out of the output, said with one reason.
  std::string leftOutChinese, leftOutEnglish;
  if (outcome.framesLeftOut > 0) {
    const std::string frames = std::to_string(outcome.framesLeftOut);
    leftOutChinese = "，" + frames + " 帧未导出";
    leftOutEnglish = frames + (outcome.framesLeftOut == 1 ? " frame" : " frames") + " left out";
  }
  if (outcome.soundEndSeconds) {
    const std::string end = timeString(*outcome.soundEndSeconds);
    leftOutChinese += "，声音在 " + end + " 处结束";
    if (!leftOutEnglish.empty()) leftOutEnglish += ", ";
    leftOutEnglish += "the sound ends at " + end;
  }
  if (!leftOutEnglish.empty()) {
    chinese += kSeparator + std::string("素材已损坏或被截断") + leftOutChinese;
    english += kSeparator + leftOutEnglish + ": the clip is damaged or cut short";
  }
  if (outcome.savedAs) {
    const std::string name = outcome.savedAs->filename().string();
    chinese += kSeparator + std::string("已保存为 ") + name;
    english += kSeparator + std::string("saved as ") + name;
  }
  return localizedText(chinese, english);
}

}  // namespace qm
