#pragma once
// What a movie file holds: its tracks in file order and its duration. FFmpeg probes the
// content, so ".vad", ".mp4" and ".mov" (or any name) open alike; no readable link is needed.
// A MediaAsset is a plain value: it keeps no file open, and readers and writers open the file
// again themselves.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "VADMedia/MediaTime.hpp"

namespace qm {

enum class MediaKind { video, audio, data, subtitle, other };

struct MediaTrackInfo {
  MediaKind kind = MediaKind::other;
  int indexInKind = 0;   // zero-based among the file's tracks of the same kind, in file order
  int streamIndex = 0;   // zero-based among all tracks, in file order
  int trackID = 0;       // the container's persistent track ID (tkhd), or streamIndex + 1
  std::string codecName; // FFmpeg's codec name ("hevc", "aac", ...) or "none"
  std::string codecTag;  // the sample-entry four-character code ("hvc1", "mp4a", "djmd"), or ""
  // Frame rate: the exact rational rate (frames / track duration) and the same as a Float.
  Rational frameRate;
  float nominalFrameRate = 0;
  MediaTime duration;                 // the track's own duration (zero when unknown)
  std::int64_t sampleCount = 0;       // samples in the track (zero when unknown)
  int width = 0, height = 0;          // natural size, before the display matrix (video)
  // The track's display matrix, row-major {a, b, u, c, d, v, tx, ty, w} as in the track header
  // (identity when the file has none). preferredTransform() gives (a, b, c, d, tx, ty).
  std::array<double, 9> displayMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
  int sampleRate = 0, channels = 0;   // audio
  int bitsPerRawSample = 0;           // e.g. 10 for Main10 video, 0 when unknown
  // A file cut short inside its media data (a card pulled while recording) lists samples whose
  // bytes are not all in it: every frame shown before this time is whole, later ones may not
  // be. None when the file holds every sample of the track whole. (Filled by MediaAsset::open.)
  std::optional<MediaTime> wholeUntil;

  std::array<double, 6> preferredTransform() const {
    return {displayMatrix[0], displayMatrix[1], displayMatrix[3], displayMatrix[4], displayMatrix[6], displayMatrix[7]};
  }

  // Whether a sample of the track is presented at some moment of `range`, its samples taken to
  // cover [0, duration) without holes: a video frame or audio packet counts when it starts
  // before the range's end and ends after its start, as VideoFrameReader, TrackCopier and the
  // MovieWriter's audio pick them. An empty range holds none; a track of unknown duration is
  // taken to reach every range that is not empty.
  bool presentsDuring(const MediaTimeRange& range) const;
  // wholeUntil when it lies before `end`: a copy of the track up to `end` stops there. Sound
  // cut short this way ends before the pictures it goes with.
  std::optional<MediaTime> wholeEndBefore(const MediaTime& end) const;
};

// "the range from 2.000 s to 2.521 s holds no video frame": why an exporter refuses a range in
// which an eye shows no frame.
std::string noVideoFrameInRangeText(double startSeconds, double endSeconds);

class MediaAsset {
 public:
  // Throws MediaError(openFailed) with FFmpeg's message for a missing, unreadable or
  // non-movie file.
  static MediaAsset open(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }
  const std::vector<MediaTrackInfo>& tracks() const { return tracks_; }
  // The movie's duration (movie header), at microsecond precision.
  MediaTime duration() const { return duration_; }
  // For a file cut short: the time up to which its pictures and the tracks that describe them
  // (every track but the sound) are whole, the earliest wholeUntil of those tracks; none when
  // they are whole. Sound that a cut ends sooner only ends the sound.
  std::optional<MediaTime> wholeUntil() const;

  std::vector<MediaTrackInfo> tracks(MediaKind kind) const;
  int trackCount(MediaKind kind) const;
  // The track at a zero-based index among those of `kind`; MediaError(trackNotFound) otherwise.
  const MediaTrackInfo& track(MediaKind kind, int index) const;

 private:
  std::filesystem::path path_;
  std::vector<MediaTrackInfo> tracks_;
  MediaTime duration_;
};

}  // namespace qm
