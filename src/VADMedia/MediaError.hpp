#pragma once
// The one error type of the media layer. Every failure names the file it concerns and, when
// FFmpeg reported it, carries FFmpeg's own message, e.g.
//   "Could not open media file /clips/a.vad: No such file or directory".
// A file reached through a readable link of ours is named as the clip the link points at.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace qm {

class MediaError : public std::runtime_error {
 public:
  enum class Kind {
    openFailed,       // the file cannot be opened or is not a movie FFmpeg understands
    trackNotFound,    // a track index outside the file's tracks of that kind
    decodeFailed,     // a packet could not be read or decoded
    encodeFailed,     // the encoder refused a setting or a frame
    writeFailed,      // the output cannot be created, written, finished or moved into place
    invalidArgument,  // a call that does not fit the reader's or writer's set-up
    cancelled,        // the write was cancelled
  };

  MediaError(Kind kind, std::filesystem::path path, std::string detail);

  Kind kind() const { return kind_; }
  // The file as the message names it.
  const std::filesystem::path& path() const { return path_; }
  // FFmpeg's message (or our own reason) without the leading description.
  const std::string& detail() const { return detail_; }

  // FFmpeg's text for an AVERROR code, followed by the error lines FFmpeg logged on this thread
  // since (e.g. "Invalid data found when processing input (mov,mp4,m4a,3gp,3g2,mj2: moov atom
  // not found)"); FFmpeg's log never reaches standard error.
  static std::string ffmpegMessage(int errorCode);

 private:
  Kind kind_;
  std::filesystem::path path_;
  std::string detail_;
};

}  // namespace qm
