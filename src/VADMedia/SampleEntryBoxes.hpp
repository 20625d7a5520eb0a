#pragma once
// Reads and changes the sample entries (and the end of a track's edit list) of QuickTime
// movies. The changes apply to a finished movie whose 'moov' box follows its media data (as
// FFmpeg's muxer writes it): 'moov' grows or shrinks in place, no chunk offset moves. Internal
// to the media layer.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "VADMedia/MediaTime.hpp"

namespace qm::media {

// Appends the complete boxes to the first sample entry of the first video track ('vide'
// handler). Throws std::runtime_error when the file does not have that layout.
void appendVideoSampleEntryBoxes(const std::filesystem::path& movie, const std::vector<std::string>& boxes);

// The complete first sample entry (size, format, contents) of the track at a zero-based
// position among the movie's 'trak' boxes, or nothing when that track has none.
std::optional<std::string> firstSampleEntry(const std::filesystem::path& movie, int trackPosition);

// Puts `entry` in place of the first sample entry of the track at `trackPosition` of a movie
// laid out as above. Throws std::runtime_error when the file does not have that layout.
void replaceFirstSampleEntry(const std::filesystem::path& movie, int trackPosition, const std::string& entry);

// Shortens the presentation of the track at `trackPosition` so that it ends at `end` on the
// movie's time line (rounded down to the movie's time scale): the last entry of its edit list
// ends there, and the track and movie headers' durations follow. Samples stay in the file (a
// later one may be needed to decode an earlier one); a track that already ends by then is left
// as it is. Throws std::runtime_error when the file does not have the layout above or the
// track has no edit list.
void endTrackPresentation(const std::filesystem::path& movie, int trackPosition, const MediaTime& end);

}  // namespace qm::media
