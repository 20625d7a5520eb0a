#include "QuillmontApp/ui/AppInfo.hpp"

#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/ui/MakerInfo.hpp"

namespace qm::AppInfo {
namespace {

QString text(const char* zh, const char* en) { return QString::fromStdString(localizedText(zh, en)); }

}  // namespace

QString rightsLine() { return text("版权所有：", "Rights: ") + QString::fromUtf8(MakerInfo::kName); }
QString contactLine() { return text("联系邮箱：", "Contact: ") + QString::fromUtf8(MakerInfo::kContactEmail); }
QString websiteLine() { return text("官网：", "Website: ") + QString::fromUtf8(MakerInfo::kWebsiteHost); }

QString credits() { return rightsLine() + QLatin1Char('\n') + contactLine() + QLatin1Char('\n') + websiteLine(); }

QString aboutMenuTitle() { return text("关于 Quillmont", "About Quillmont"); }
QString helpMenuTitle() { return text("Quillmont 帮助", "Quillmont Help"); }
QString helpAlertTitle() { return QString::fromLatin1(kProductName) + text(" 帮助", " Help"); }

QString helpAlertText() {
  return text("用于 DJI VAD VR180 素材的立体对齐、稳定预览、SBS ERP 导出，以及无损圆形鱼眼 + Resolve Fusion PanoMap "
              "数据导出。",
              "Stereo alignment, stabilized preview, SBS ERP export, and lossless circular fisheye + Resolve Fusion "
              "PanoMap export for DJI VAD VR180 footage.") +
         QStringLiteral("\n\n") + credits();
}

QString emailCopiedTitle() { return text("联系邮箱已复制", "Contact Email Copied"); }
QString okButton() { return text("好", "OK"); }

}  // namespace qm::AppInfo
