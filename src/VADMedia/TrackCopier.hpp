#pragma once
// Copies chosen tracks of a movie over a time range into a new QuickTime movie without
// decoding: video, audio and data tracks keep their compressed samples, codec tags and display
// matrix; times are rebased so that the range starts at zero. Written under a temporary name
// and renamed into place like MovieWriter.
//
// Range: video starts with the latest key frame shown at or before the start, so that frames
// reordered around a key frame (open groups of pictures) decode too (VideoCopyStart); frames
// before the start are cut by an edit list, and HEVC leading pictures of that key frame, which
// refer to frames not copied, are left out. It shows the frames before the first frame at or
// past the end (frames past the end that frames of the range refer to are stored, but the edit
// list ends before them); audio and data keep the samples that overlap the range.
//
// A file cut short inside its media data lists samples whose bytes are not all in it. No such
// sample is ever written: a copy whose video or data needs one fails, and the sound ends at
// its last whole packet.
//
// A copy can be stopped as it goes: its packet observer is told of every packet it reads, and
// an exception the observer throws (a cancelled job, say) ends the copy there, leaving nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "VADMedia/MediaTime.hpp"

namespace qm {

struct TrackCopyRequest {
  using PacketObserver = std::function<void(std::int64_t packetsRead)>;

  std::filesystem::path inputPath;
  std::filesystem::path outputPath;
  std::vector<int> streamIndices;  // MediaTrackInfo::streamIndex of each track to copy, in output order
  std::optional<MediaTimeRange> timeRange;  // none: the whole file
  // Called after each packet the copy reads from the input, before it is written, with the
  // number read so far (1, 2, ...). An exception it throws ends the copy: nothing is left at
  // the output (no movie, no temporary file, no folder the copy made) and the exception passes
  // through unchanged.
  PacketObserver packetObserver;
};

struct CopiedTrack {
  int sourceStreamIndex = 0;
  // false: the track is not in the movie, because the QuickTime muxer cannot carry it or no
  // sample of it lies in the range
  bool copied = false;
  std::int64_t packetCount = 0;
};

struct TrackCopyResult {
  std::vector<CopiedTrack> tracks;  // one per requested track, in request order
};

class TrackCopier {
 public:
  // Throws MediaError: openFailed, trackNotFound (an index outside the file's tracks),
  // writeFailed (no track could be written, or the output cannot be made), decodeFailed (a
  // packet cannot be read; video or data the file is cut short before: "the file is damaged
  // or cut short"), and what the packet observer throws. Nothing is left at the output then.
  static TrackCopyResult copy(const TrackCopyRequest& request);
};

}  // namespace qm
