#pragma once
// Copies the raw samples of every metadata-like track out of a recording, for offline study of
// what the camera wrote. Per dumped track two files appear in the output folder:
//   track-<position>-id-<trackID or "unknown">-<format or "unknown">.bin           the samples end to end
//   track-<position>-id-<trackID or "unknown">-<format or "unknown">.samples.json  one row per sample
// The format is escaped for the file name (see fileNameText); the records keep it unchanged.
//
// Memory stays bounded whatever the tables claim: samples are copied in chunks of at most
// copyChunkBytes and only as far as the file really has bytes, and index rows are streamed to
// disk as they are made. Both files are written under temporary names and renamed into place
// only when complete, so a failure never leaves a partial dump or replaces an earlier one.
//
// Errors: file-system failures are std::system_error / std::filesystem::filesystem_error; an
// output path that names the input file is refused with InspectionOutputError before anything
// is created.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VADContainer/ExtractedMetadataFile.hpp"
#include "VADContainer/MediaTrack.hpp"

namespace qm {

struct MetadataExtractor {
  static constexpr std::size_t copyChunkBytes = 1 << 20;

  // `sampleLimit`: the most samples dumped per track (absent: all; 0 or less: none). Returns
  // one record per dumped track, in track order. The output folder is created when missing.
  // The records give the files' absolute paths, as JSON-safe text (pathText).
  static std::vector<ExtractedMetadataFile> extractMetadataSamples(const std::filesystem::path& inputURL,
                                                                   const std::vector<MediaTrack>& tracks,
                                                                   const std::filesystem::path& outputDirectory,
                                                                   std::optional<std::int64_t> sampleLimit);

  // Whether the track's samples are dumped: a metadata track, or one with a "meta" or "dbgi"
  // description or a description whose text names the camera's metadata.
  static bool isMetadataTrack(const MediaTrack& track);

  // The shared start of the two file names of the track at `position`.
  static std::string baseName(std::size_t position, const MediaTrack& track);

  // Text that is safe as part of a file name: letters, digits, "-", "_" and "." stay, every
  // other byte (a "/", a NUL, a blank, "%") becomes "%" and two upper-case hex digits, so
  // different formats always give different names.
  static std::string fileNameText(std::string_view text);
};

}  // namespace qm
