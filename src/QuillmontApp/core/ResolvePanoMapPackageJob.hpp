#pragma once
// The job of the output mode "Lossless Fisheye + PanoMap": a folder that DaVinci Resolve's
// Fusion stabilizes losslessly. It holds both eyes of the segment copied without re-encoding
// (BASE_left_fisheye.mov with the audio when asked, BASE_right_fisheye.mov), the whole clip's
// stabilization timeline ("stabilization_timeline.json"), a PanoMap node preset with keyframed
// rotation ("PanoMap1.setting"), its keyframe CSV ("panoMap_keyframes.csv") and the package
// report ("resolve_panomap_package_report.json").
//
// A clip cut short inside its media data gives eye movies of its whole frames only, both
// ending at the cut (EyeVideoExporter), a PanoMap over those frames, and a report that says how
// many frames of the segment were left out (ResolvePanoMapPackageReport::cutShort); sound
// that the cut ends sooner ends at its last whole packet, and the report says where
// (ResolvePanoMapPackageReport::audioEndSeconds).
//
// Blocking; progress at 0, 0.12, 0.68 and 1 with English phrases, the last just before the
// package is moved into place, so that a progress callback that stops the job never stops it
// once the package is there. A cancel flag stops the job at each report too, and while it
// copies the eyes after every packet the copy reads, so that a long clip's copy stops at once
// (ExportCancelledError). The names of the folder and of its files are checked first: one its
// folder cannot take is refused before anything is read (std::system_error, ENAMETOOLONG). A
// segment in which an eye shows no frame, or that
// reaches past a gap in the telemetry, and a clip without telemetry are refused before
// anything is written. The package is then built in a hidden folder beside its place and
// moved into place only when complete, its report naming the files where they finally are.
// Every error ends the job with the failing step's exception (one whose text named the hidden
// folder becomes a std::runtime_error naming the package's own files instead), and a failed or
// cancelled job leaves nothing behind.
//
// Without a claim the folder is the exact one given: made when missing, and when it is there
// already each of the package's files in it is replaced by the new one, the rest staying.
// With one (the queue's jobs) the package takes the chosen name only while nothing has it,
// else the next free name the queue's rule gives (QueueOutputClaim), and never replaces
// anything; a later name whose folder or files the folder above cannot take is refused then,
// leaving nothing.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "QuillmontApp/core/ExportCancellation.hpp"
#include "QuillmontApp/core/QueueOutputClaim.hpp"
#include "QuillmontApp/core/ResolvePanoMapPackageReport.hpp"
#include "QuillmontApp/core/StabSettings.hpp"

namespace qm {

struct ResolvePanoMapPackageJob {
  using Progress = std::function<void(double fraction, const std::string& message)>;

  // The source frames the segment's eye movies show, and so the PanoMap's keyframes: from the
  // frame showing at startSeconds to the last one that starts before endSeconds (FrameGrid at
  // `frameRate`), with the start and the length each at timescale 600 as EyeVideoExporter cuts
  // them, or before the end of a cut-short clip's whole frames (`cut`, as
  // EyeVideoExporter::checkRequest gives it), and at most the last of the eye's
  // `videoFrameCount` frames (a clip whose sound outlasts its pictures has no frame there); the
  // end never before the start.
  struct FrameSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;
  };
  static FrameSpan sourceFrames(double startSeconds, double endSeconds, float frameRate,
                                const std::optional<CutShortEnd>& cut = std::nullopt,
                                std::optional<std::int64_t> videoFrameCount = std::nullopt);

  static ResolvePanoMapPackageReport run(double startSeconds, double endSeconds,
                                         const std::filesystem::path& inputURL,
                                         const std::filesystem::path& outputDirectory, const StabSettings& settings,
                                         const Progress& progress, const QueueOutputClaim* claim = nullptr,
                                         const ExportCancelFlag* cancel = nullptr);
};

}  // namespace qm
