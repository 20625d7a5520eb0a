#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VADCore/Json.hpp"

namespace qm {

// One sample entry of a track's "stsd" box.
struct SampleDescription {
  std::string format;               // sample format code, e.g. "hvc1", "mp4a", "djmd"
  std::optional<int> width;         // only for tracks whose handler says video
  std::optional<int> height;
  std::string printableText;        // printable-ASCII runs of the whole entry
  std::vector<std::string> childBoxTypes;  // boxes found inside the entry, in order

  bool operator==(const SampleDescription&) const = default;
  Json toJson() const;
  static SampleDescription fromJson(const Json& json);
};

// The sample formats of the camera's metadata tracks: "meta" and "dbgi".
inline bool isMetadataFormat(const std::string& format) { return format == "meta" || format == "dbgi"; }

// A description's printable text in ASCII lower case, for finding the camera's labels in it.
inline std::string lowercasePrintableText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace qm
