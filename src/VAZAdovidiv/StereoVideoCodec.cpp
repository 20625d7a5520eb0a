#include "VAZAdovidiv/StereoVideoCodec.hpp"

#include <charconv>

namespace qm {

VideoCodec movieWriterCodec(StereoVideoCodec codec) {
  switch (codec) {
    case StereoVideoCodec::hevc: return VideoCodec::hevc;
    case StereoVideoCodec::hevcMain10: return VideoCodec::hevcMain10;
    case StereoVideoCodec::h264: return VideoCodec::h264;
    case StereoVideoCodec::proRes422: return VideoCodec::proRes422;
  }
  return VideoCodec::hevc;
}

std::string_view rawValue(StereoVideoCodec codec) {
  switch (codec) {
    case StereoVideoCodec::hevc: return "hevc";
    case StereoVideoCodec::hevcMain10: return "hevc-main10";
    case StereoVideoCodec::h264: return "h264";
    case StereoVideoCodec::proRes422: return "prores422";
  }
  return "hevc";
}

std::optional<StereoVideoCodec> parseRawValue(std::string_view text, StereoVideoCodec*) {
  for (auto codec : {StereoVideoCodec::hevc, StereoVideoCodec::hevcMain10, StereoVideoCodec::h264,
                     StereoVideoCodec::proRes422}) {
    if (rawValue(codec) == text) return codec;
  }
  return std::nullopt;
}

bool isMain10(StereoVideoCodec codec) { return codec == StereoVideoCodec::hevcMain10; }

bool usesBitrateControl(StereoVideoCodec codec) { return codec != StereoVideoCodec::proRes422; }

bool usesTenBitRender(StereoVideoCodec codec) {
  return codec == StereoVideoCodec::hevcMain10 || codec == StereoVideoCodec::proRes422;
}

std::string renderPixelFormatName(std::uint32_t formatCode) {
  if (formatCode == 0x52476841u) return "rgba16float";
  if (formatCode == 0x42475241u) return "bgra8";
  char digits[16];
  auto result = std::to_chars(digits, digits + sizeof digits, formatCode, 16);
  std::string text = "0x";
  for (char* p = digits; p != result.ptr; ++p) {
    text.push_back(*p >= 'a' && *p <= 'f' ? static_cast<char>(*p - 'a' + 'A') : *p);
  }
  return text;
}

}  // namespace qm
