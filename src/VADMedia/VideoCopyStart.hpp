#pragma once
// Where a range copy of video tracks starts reading, so that every frame shown from the range's
// start on decodes. Internal to the media layer (TrackCopier).
//
// A copy starts with a key frame (random-access picture). Seeking finds a key frame by decode
// time, which is not enough when frames are reordered: with open groups of pictures (HEVC CRA
// pictures, libx265's default) the frames shown just before a key frame may be decoded after
// it and refer to the group before it (RASL pictures); other frames shown before it are
// decoded before it. Either is lost when the copy starts at that key frame. The copy starts
// instead with the latest key frame shown at or before the range's start: no frame decoded
// before a random-access picture is shown after it, and its own leading pictures are shown
// before it, so every frame shown from there on follows it in decode order and decodes.

#include <cstdint>
#include <filesystem>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
}

#include "VADMedia/MediaTime.hpp"

namespace qm::media {

struct VideoCopyStart {
  // Where to seek (av_seek_frame on the default stream, backward, in AV_TIME_BASE units);
  // 0: read from the beginning of the file without seeking.
  std::int64_t seekTarget = 0;
  // Per video stream asked for: how many of its packets, read from there, come before the key
  // frame the copy starts with.
  std::vector<std::int64_t> packetsBefore;

  // Reads the copied streams (`videoStreams` among them) like the copy will, from a seek to the
  // range's start up to it, seeking further back while a video stream has no key frame shown
  // at or before the start. Throws MediaError (openFailed, decodeFailed).
  static VideoCopyStart find(const std::filesystem::path& path, const std::vector<int>& copiedStreams,
                             const std::vector<int>& videoStreams, const MediaTime& start);
};

// The length in bytes of the NAL unit length fields of an HEVC stream's samples, read from its
// decoder configuration record; 0 when the extra data is not such a record.
int hevcNalLengthSize(const std::uint8_t* extradata, int size);

// Whether an HEVC sample (NAL units with `nalLengthSize`-byte lengths) is a leading picture
// that refers to pictures before its random-access picture (RASL_N or RASL_R): it cannot be
// decoded when the copy starts at that picture, and only other such pictures refer to it.
bool isSkippedLeadingPicture(const AVPacket& packet, int nalLengthSize);
// Whether an HEVC sample is a random-access picture (IRAP: BLA, IDR or CRA).
bool isRandomAccessPicture(const AVPacket& packet, int nalLengthSize);

}  // namespace qm::media
