#pragma once
// The output codec of a stabilized export, with the properties that steer rendering and
// encoding. Raw values are the strings stored in settings, reports and options.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VADMedia/MovieWriter.hpp"

namespace qm {

enum class StereoVideoCodec {
  hevc,        // "hevc"
  hevcMain10,  // "hevc-main10"
  h264,        // "h264"
  proRes422,   // "prores422", ProRes 422 ('apcn')
};

std::string_view rawValue(StereoVideoCodec codec);
// Exact, case-sensitive match of a raw value; anything else gives nullopt.
std::optional<StereoVideoCodec> parseRawValue(std::string_view text, StereoVideoCodec*);

// The media writer's codec that encodes it.
VideoCodec movieWriterCodec(StereoVideoCodec codec);
// HEVC Main10 profile.
bool isMain10(StereoVideoCodec codec);
// The encoder takes an average bit rate (every codec except ProRes 422).
bool usesBitrateControl(StereoVideoCodec codec);
// Frames are rendered into half-float RGBA buffers instead of 8-bit BGRA.
bool usesTenBitRender(StereoVideoCodec codec);

// Report name of a render pixel format code: 'RGhA' -> "rgba16float", 'BGRA' -> "bgra8",
// anything else "0x" and the code in upper-case hexadecimal without leading zeros.
std::string renderPixelFormatName(std::uint32_t formatCode);

}  // namespace qm
