#pragma once
// Splits a dual-fisheye clip into two QuickTime movies, one per eye, without decoding
// anything: each holds one source video track over one time range, copied sample for sample
// with its display matrix, plus the audio its EyeVideoAudioMode gives it (always the clip's
// first audio track) and, on request, every track that is neither video nor audio (the
// camera's "djmd" telemetry keeps its own sample entry).
//
// Range, in seconds of the clip of duration D: start = startSeconds (none: 0) kept within
// [0, D]; end = endSeconds (none: D) at most D and at least the start; both at timescale 600.
// The start then moves back to the start of the frame showing there (at the left eye's exact
// frame rate), so that every player begins with that frame whole. Video starts with the key
// frame at or before the start, its earlier frames hidden by an edit list, so the movie shows
// exactly the range (see TrackCopier). A range that is empty, or in
// which an eye shows no frame (MediaTrackInfo::presentsDuring), is refused before anything is
// written. A movie's audio counts as included only when packets of it lie in the range.
//
// A clip cut short inside its media data (MediaAsset::wholeUntil) gives only whole frames:
// a range that reaches past its whole frames ends there in both movies, and the report says
// how many frames were left out (EyeVideoExportReport::cutShort); one that starts there is
// refused ("the clip is damaged or cut short"). The sound ends at its last whole packet, and a
// movie whose sound ends before its pictures says where (ExportedEyeVideo::audioEndSeconds).
//
// The eyes are written one after the other, the left first, each under a temporary name that
// is renamed into place once complete: a failure never leaves a partial movie and never
// destroys an earlier file at the output path, and a failure on the right eye leaves the
// finished left movie in place. A packet observer, told of every packet each eye's copy reads,
// can stop the export as it copies (TrackCopyRequest::packetObserver); what it throws ends the
// export like a failure and passes through unchanged.

#include <filesystem>

#include "VADMedia/EyeVideoExportOptions.hpp"
#include "VADMedia/EyeVideoExportReport.hpp"
#include "VADMedia/TrackCopier.hpp"

namespace qm {

class EyeVideoExporter {
 public:
  // Throws EyeVideoExporterError (outputIsInput before anything is read; missingVideoTrack
  // with the first bad index, the left one first; exportFailed for an empty range, a range
  // past the cut of a clip cut short, or a failed copy), MediaError when the clip cannot be
  // opened, std::filesystem errors (readable link, output folders), and what `packetObserver`
  // throws.
  EyeVideoExportReport exportEyes(const std::filesystem::path& inputURL, const EyeVideoExportOptions& options,
                                  const TrackCopyRequest::PacketObserver& packetObserver = {}) const;

  // Refuses, with the errors exportEyes gives for them, a request whose eye tracks or range
  // cannot be exported; reads the clip's description only and writes nothing. Returns where
  // the range ends early because the clip is cut short (EyeVideoExportReport::cutShort).
  std::optional<CutShortEnd> checkRequest(const std::filesystem::path& inputURL,
                                          const EyeVideoExportOptions& options) const;
};

}  // namespace qm
