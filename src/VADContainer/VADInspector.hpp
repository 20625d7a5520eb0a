#pragma once
// Describes one recorded file (".vad", ".mp4", ".mov") for a person studying its container:
// the whole box tree, the file type, the movie header, every track, the sample descriptions
// that look like camera metadata and file-level warnings, written as one InspectReport JSON
// file; optionally the box tree as indented text; and the raw samples of every metadata-like
// track (MetadataExtractor).
//
// Files appear in this order: the metadata dumps, the box-tree text, the report; each is
// written atomically, so a failure leaves no report and no partial file. A report or box-tree
// path that names the input is refused (InspectionOutputError) before anything is read or
// written. Paths in the report are absolute, as JSON-safe text (pathText). At most
// InspectOptions::maxBoxes boxes are read, with a warning when the file has more, and running
// out of memory all the same is an InspectionMemoryError. Errors of the box parser and of the
// file system pass through unchanged.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "VADContainer/FtypInfo.hpp"
#include "VADContainer/ISOBox.hpp"
#include "VADContainer/InspectOptions.hpp"
#include "VADContainer/InspectReport.hpp"

namespace qm {

class VADInspector {
 public:
  // Each leaf's payload is read when the leaf is at most this long ...
  static constexpr std::uint64_t maxStoredPayloadBytes = 67'108'864;
  // ... and while all payloads read for one file stay within this total.
  static constexpr std::uint64_t maxTotalStoredPayloadBytes = 268'435'456;
  static constexpr std::int64_t schemaVersion = 1;

  static constexpr const char* missingMoovWarning = "Missing moov box";
  static constexpr const char* twoVideoTracksWarning = "Expected two video tracks for VR180 left/right eyes";
  static constexpr const char* noMetadataWarning = "No metadata tracks identified";
  static constexpr const char* twoHvc1TracksWarning = "Expected two hvc1 video tracks";
  static constexpr const char* unreadPayloadsWarning =
      "Some boxes were not read because the file's boxes exceed 256 MiB in total; tracks may be incomplete";

  // Added when the walk stopped at InspectOptions::maxBoxes.
  static std::string boxLimitWarning(std::uint64_t maxBoxes);

  VADInspector() = default;

  InspectReport inspect(const std::filesystem::path& inputURL, const InspectOptions& options) const;

  // One line per box in pre-order, indented two spaces per level:
  // "<type> offset=<n> size=<n>[ uuid=<hex>]\n".
  static std::string boxTreeText(const std::vector<ISOBox>& boxes);
  // The first top-level "ftyp" box, when it has a readable major brand.
  static std::optional<FtypInfo> parseFtyp(const std::vector<ISOBox>& boxes);
  static std::vector<DJIMetadataCandidate> metadataCandidates(const std::vector<TrackReport>& tracks);
  static std::vector<std::string> warnings(const std::vector<ISOBox>& boxes, const std::vector<TrackReport>& tracks);
  // The current time as "YYYY-MM-DDTHH:MM:SSZ" in UTC.
  static std::string generatedAtNow();

 private:
  static InspectReport inspectFile(const std::filesystem::path& input, const InspectOptions& options);
  static void appendBoxTreeLines(std::string& text, const ISOBox& box, int depth);
  static void createParentDirectory(const std::filesystem::path& path);
  static ContainerReport containerReport(const std::vector<ISOBox>& boxes);
};

}  // namespace qm
