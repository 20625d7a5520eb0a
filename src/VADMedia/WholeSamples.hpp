#pragma once
// Internal helpers of the media layer for files cut short inside their media data (a card
// pulled while the camera records, a copy broken off): the sample tables, often written first,
// list samples whose bytes lie wholly or partly past the end of the file. FFmpeg hands such a
// sample over as far as it is there (flagged AV_PKT_FLAG_CORRUPT) or stops reading at it.

#include <cstdint>
#include <optional>
#include <string>

#include "VADMedia/FFmpegSupport.hpp"

namespace qm::media {

// The time, in the stream's time base, from which the stream's frames are not all whole in a
// file of `fileSize` bytes: the decode time of the first sample, in decode order, whose bytes
// run past the end. No frame shows before it is decoded, so every frame that shows earlier is
// decoded from whole samples only. None when the file holds every listed sample whole (or its
// size is unknown).
std::optional<std::int64_t> wholeUntilTicks(const AVStream* stream, std::int64_t fileSize);
// The same for a stream of an open input, measured against the input's own size.
std::optional<std::int64_t> wholeUntilTicks(AVFormatContext* input, int streamIndex);

// Whether the stream's sample tables list a sample whose decode time lies after `after` (any
// sample when none) and before `before` (no bound when none): a reader that stopped at `after`
// missed it.
bool listsSamplesBetween(const AVStream* stream, std::optional<std::int64_t> after, std::optional<std::int64_t> before);

// The reason given for a file cut short: "the file is damaged or cut short: only its first
// 0.667 s are whole".
std::string cutShortDetail(const MediaTime& wholeUntil);

}  // namespace qm::media
