#pragma once
// Who makes the program: the facts the Help section and the About panel show. These are
// placeholders of this project, to be replaced by the deploying organisation's own values.

namespace qm::MakerInfo {

// A Latin-script name, a space, the same name in Chinese.
inline constexpr const char* kName = "Example Maker (placeholder) 示例制作者(占位)";
inline constexpr const char* kContactEmail = "contact@example.com";
inline constexpr const char* kWebsiteHost = "www.example.com";
inline constexpr const char* kWebsiteURL = "https://www.example.com/";

}  // namespace qm::MakerInfo
