#include "VADContainer/VADInspector.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>
#include <system_error>

#include "VADContainer/ISOBoxParser.hpp"
#include "VADContainer/InspectionMemoryError.hpp"
#include "VADContainer/InspectionOutputError.hpp"
#include "VADContainer/MetadataExtractor.hpp"
#include "VADContainer/TrackParser.hpp"
#include "VADCore/AtomicFile.hpp"
#include "VADCore/BinaryCursor.hpp"
#include "VADCore/UTF8Text.hpp"

namespace qm {
namespace {

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A leaf that the parser would have stored but did not, because the total ran out.
bool lostToPayloadTotal(const ISOBox& box) {
  if (!box.children.empty()) return std::any_of(box.children.begin(), box.children.end(), lostToPayloadTotal);
  if (box.payload || ISOBoxParser::isContainer(box.type)) return false;
  if (box.type == "mdat" || box.type == "free" || box.type == "skip") return false;
  return box.size <= VADInspector::maxStoredPayloadBytes;
}

std::string reasonFor(const TrackReport& track, const SampleDescription& description, const std::string& text) {
  std::vector<std::string> phrases;
  if (track.kind == TrackKind::metadata) phrases.emplace_back("metadata track");
  if (isMetadataFormat(description.format)) phrases.push_back("sample format " + description.format);
  if (contains(text, "dvtm")) phrases.emplace_back("contains dvtm proto marker");
  if (contains(text, "dbgi")) phrases.emplace_back("contains dbgi marker");
  if (contains(text, "cam meta") || contains(text, "cam dbgi")) phrases.emplace_back("contains CAM metadata label");
  std::string reason;
  for (const std::string& phrase : phrases) reason += (reason.empty() ? "" : ", ") + phrase;
  return reason;
}

}  // namespace

std::string VADInspector::boxLimitWarning(std::uint64_t maxBoxes) {
  return "Only the first " + std::to_string(maxBoxes) +
         " boxes of the file were read; the boxes after them and their tracks are missing";
}

std::string VADInspector::boxTreeText(const std::vector<ISOBox>& boxes) {
  std::string text;
  for (const ISOBox& box : boxes) appendBoxTreeLines(text, box, 0);
  return text;
}

void VADInspector::appendBoxTreeLines(std::string& text, const ISOBox& box, int depth) {
  text.append(static_cast<std::size_t>(depth) * 2, ' ');
  text += box.type + " offset=" + std::to_string(box.offset) + " size=" + std::to_string(box.size);
  if (box.uuid) text += " uuid=" + *box.uuid;
  text += '\n';
  for (const ISOBox& child : box.children) appendBoxTreeLines(text, child, depth + 1);
}

std::optional<FtypInfo> VADInspector::parseFtyp(const std::vector<ISOBox>& boxes) {
  const auto ftyp = std::find_if(boxes.begin(), boxes.end(), [](const ISOBox& b) { return b.type == "ftyp"; });
  if (ftyp == boxes.end() || !ftyp->payload || ftyp->payload->size() < 8) return std::nullopt;
  const auto cursor = BinaryCursor::view(*ftyp->payload);
  auto major = cursor.fourCC(0);
  if (!major) return std::nullopt;
  FtypInfo info;
  info.majorBrand = std::move(*major);
  info.minorVersion = cursor.uint32BE(4).value_or(0);
  for (std::int64_t at = 8; cursor.contains(at, 4); at += 4)
    if (auto brand = cursor.fourCC(at)) info.compatibleBrands.push_back(std::move(*brand));
  return info;
}

std::vector<DJIMetadataCandidate> VADInspector::metadataCandidates(const std::vector<TrackReport>& tracks) {
  std::vector<DJIMetadataCandidate> candidates;
  for (const TrackReport& track : tracks) {
    for (const SampleDescription& description : track.sampleDescriptions) {
      const std::string text = lowercasePrintableText(description.printableText);
      const bool picked = track.kind == TrackKind::metadata || isMetadataFormat(description.format) ||
                          contains(text, "dji") || contains(text, "dvtm") || contains(text, "dbgi") ||
                          contains(text, "cam meta") || contains(text, "cam dbgi");
      if (!picked) continue;
      DJIMetadataCandidate candidate;
      candidate.trackIndex = track.index;
      candidate.trackID = track.trackID;
      candidate.format = description.format;
      candidate.reason = reasonFor(track, description, text);
      if (!description.printableText.empty()) candidate.printableText = description.printableText;
      candidates.push_back(std::move(candidate));
    }
  }
  return candidates;
}

std::vector<std::string> VADInspector::warnings(const std::vector<ISOBox>& boxes,
                                                const std::vector<TrackReport>& tracks) {
  std::vector<std::string> out;
  const auto count = [&](auto test) { return std::count_if(tracks.begin(), tracks.end(), test); };
  if (std::none_of(boxes.begin(), boxes.end(), [](const ISOBox& b) { return b.type == "moov"; }))
    out.emplace_back(missingMoovWarning);
  if (count([](const TrackReport& t) { return t.kind == TrackKind::video; }) < 2)
    out.emplace_back(twoVideoTracksWarning);
  if (count([](const TrackReport& t) { return t.kind == TrackKind::metadata; }) == 0)
    out.emplace_back(noMetadataWarning);
  const auto hvc1Video = count([](const TrackReport& t) {
    return t.kind == TrackKind::video && std::find(t.formats.begin(), t.formats.end(), "hvc1") != t.formats.end();
  });
  if (hvc1Video < 2) out.emplace_back(twoHvc1TracksWarning);
  if (std::any_of(boxes.begin(), boxes.end(), lostToPayloadTotal)) out.emplace_back(unreadPayloadsWarning);
  return out;
}

std::string VADInspector::generatedAtNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (::gmtime_r(&now, &utc) == nullptr) throw std::system_error(errno, std::generic_category(), "cannot read the clock");
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

void VADInspector::createParentDirectory(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
}

ContainerReport VADInspector::containerReport(const std::vector<ISOBox>& boxes) {
  ContainerReport container;
  if (auto ftyp = parseFtyp(boxes)) {
    container.majorBrand = ftyp->majorBrand;
    container.minorVersion = ftyp->minorVersion;
    container.compatibleBrands = ftyp->compatibleBrands;
  }
  if (auto header = TrackParser::parseMovieHeader(boxes)) {
    container.movieTimescale = header->timescale;
    container.durationSeconds = header->durationSeconds();
  }
  for (const ISOBox& box : boxes) container.topLevelBoxes.emplace_back(box);
  return container;
}

InspectReport VADInspector::inspect(const std::filesystem::path& inputURL, const InspectOptions& options) const {
  refuseOutputOverInput(options.reportURL, inputURL);
  if (options.boxTreeURL) refuseOutputOverInput(*options.boxTreeURL, inputURL);
  // The report names the input by its absolute path, so that it can be read from anywhere.
  const std::filesystem::path input = std::filesystem::absolute(inputURL);
  try {
    return inspectFile(input, options);
  } catch (const std::bad_alloc&) {
    throw InspectionMemoryError(input);
  }
}

InspectReport VADInspector::inspectFile(const std::filesystem::path& input, const InspectOptions& options) {
  const ISOBoxParser parser(input, maxStoredPayloadBytes, maxTotalStoredPayloadBytes, options.maxBoxes);
  const ISOBoxParser::Tree tree = parser.parseTree();
  const std::vector<ISOBox>& boxes = tree.boxes;
  const std::vector<MediaTrack> tracks = TrackParser::parseTracks(boxes);

  InspectReport report;
  for (std::size_t i = 0; i < tracks.size(); ++i) report.tracks.emplace_back(static_cast<std::int64_t>(i), tracks[i]);

  report.extractedMetadataFiles = MetadataExtractor::extractMetadataSamples(
      input, tracks, options.metadataOutputDirectory, options.metadataSampleLimit);

  if (options.boxTreeURL) {
    const std::string text = boxTreeText(boxes);
    createParentDirectory(*options.boxTreeURL);
    writeFileAtomically(*options.boxTreeURL, text);
  }

  report.schemaVersion = schemaVersion;
  // The size the parser read the file by: a pipe or a device has none, and gives 0.
  report.fileSizeBytes = parser.fileSize();
  report.generatedAt = generatedAtNow();
  report.inputPath = pathText(input);
  report.container = containerReport(boxes);
  for (const TrackReport& track : report.tracks) {
    if (track.kind == TrackKind::video) report.video.push_back(track);
    if (track.kind == TrackKind::audio) report.audio.push_back(track);
    if (track.kind == TrackKind::metadata) report.metadata.push_back(track);
  }
  report.djiMetadataCandidates = metadataCandidates(report.tracks);
  report.warnings = warnings(boxes, report.tracks);
  if (tree.stoppedAtBoxLimit) report.warnings.push_back(boxLimitWarning(options.maxBoxes));

  const std::string text = report.prettyJsonText();
  createParentDirectory(options.reportURL);
  writeFileAtomically(options.reportURL, text);
  return report;
}

}  // namespace qm
