#include "VADContainer/TrackParser.hpp"

#include <algorithm>
#include <string_view>

#include "VADCore/BinaryCursor.hpp"
#include "VADCore/UTF8Text.hpp"

namespace qm {

namespace {

using Payload = std::span<const std::uint8_t>;

// Capacity for a list whose count field claims `count` rows of `rowBytes` bytes starting at
// `start`: never more than the payload can hold.
std::size_t backedCapacity(std::uint64_t count, std::size_t payloadSize, std::size_t start, double rowBytes) {
  if (payloadSize <= start) return 0;
  const auto rows = static_cast<std::uint64_t>(static_cast<double>(payloadSize - start) / rowBytes);
  return static_cast<std::size_t>(std::min(count, rows));
}

const Bytes* storedPayload(const ISOBox* box) {
  return box && box->payload ? &*box->payload : nullptr;
}

struct TrackHeaderInfo {
  std::optional<std::uint32_t> trackID;
  std::optional<std::uint64_t> duration;
  std::optional<double> width;
  std::optional<double> height;
};

struct MediaHeaderInfo {
  std::optional<std::uint32_t> timescale;
  std::optional<std::uint64_t> duration;
};

struct HandlerInfo {
  std::optional<std::string> handlerType;
  std::string name;
};

std::optional<std::uint64_t> joinedUInt64(const BinaryCursor& c, std::int64_t at) {
  // High u32 then low u32; both must be present.
  return c.uint64BE(at);
}

std::optional<double> fixed16_16(std::optional<std::uint32_t> value) {
  if (!value) return std::nullopt;
  return static_cast<double>(*value) / 65536.0;
}

TrackHeaderInfo parseTrackHeader(Payload payload) {
  TrackHeaderInfo info;
  const auto c = BinaryCursor::view(payload);
  const auto version = c.uint8(0);
  if (!version) return info;
  if (*version == 1) {
    info.trackID = c.uint32BE(20);
    info.duration = joinedUInt64(c, 28);
    info.width = fixed16_16(c.uint32BE(88));
    info.height = fixed16_16(c.uint32BE(92));
  } else {
    info.trackID = c.uint32BE(12);
    if (auto d = c.uint32BE(20)) info.duration = *d;
    info.width = fixed16_16(c.uint32BE(76));
    info.height = fixed16_16(c.uint32BE(80));
  }
  return info;
}

MediaHeaderInfo parseMediaHeader(Payload payload) {
  MediaHeaderInfo info;
  const auto c = BinaryCursor::view(payload);
  const auto version = c.uint8(0);
  if (!version) return info;
  if (*version == 1) {
    info.timescale = c.uint32BE(20);
    info.duration = joinedUInt64(c, 24);
  } else {
    info.timescale = c.uint32BE(12);
    if (auto d = c.uint32BE(16)) info.duration = *d;
  }
  return info;
}

HandlerInfo parseHandler(Payload payload) {
  HandlerInfo info;
  const auto c = BinaryCursor::view(payload);
  if (payload.size() >= 12) info.handlerType = c.fourCC(8);
  if (payload.size() <= 24) return info;
  // The first non-empty NUL-separated piece of the name bytes.
  const std::string_view name(reinterpret_cast<const char*>(payload.data()) + 24, payload.size() - 24);
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t end = name.find('\0', start);
    if (end == std::string_view::npos) end = name.size();
    if (end > start) {
      const std::string_view piece = name.substr(start, end - start);
      if (isValidUTF8(piece)) info.name = std::string(piece);
      return info;
    }
    start = end + 1;
  }
  return info;
}

std::vector<TimeToSampleEntry> parseTimeToSamples(Payload payload) {
  std::vector<TimeToSampleEntry> rows;
  const auto c = BinaryCursor::view(payload);
  const auto count = c.uint32BE(4);
  if (!count || *count == 0) return rows;
  rows.reserve(backedCapacity(*count, payload.size(), 8, 8));
  for (std::uint64_t i = 0; i < *count; ++i) {
    const auto at = static_cast<std::int64_t>(8 + i * 8);
    const auto sampleCount = c.uint32BE(at);
    const auto delta = c.uint32BE(at + 4);
    if (!sampleCount || !delta) break;
    rows.push_back({*sampleCount, *delta});
  }
  return rows;
}

std::vector<SampleToChunkEntry> parseSampleToChunks(Payload payload) {
  std::vector<SampleToChunkEntry> rows;
  const auto c = BinaryCursor::view(payload);
  const auto count = c.uint32BE(4);
  if (!count || *count == 0) return rows;
  rows.reserve(backedCapacity(*count, payload.size(), 8, 12));
  for (std::uint64_t i = 0; i < *count; ++i) {
    const auto at = static_cast<std::int64_t>(8 + i * 12);
    const auto first = c.uint32BE(at);
    const auto perChunk = c.uint32BE(at + 4);
    const auto description = c.uint32BE(at + 8);
    if (!first || !perChunk || !description) break;
    rows.push_back({*first, *perChunk, *description});
  }
  return rows;
}

struct SizeTable {
  std::uint32_t constant = 0;
  std::uint32_t count = 0;
  std::vector<std::uint32_t> sizes;
};

SizeTable parseSampleSizes(Payload payload) {
  SizeTable table;
  const auto c = BinaryCursor::view(payload);
  const auto constant = c.uint32BE(4);
  const auto count = c.uint32BE(8);
  if (!constant || !count) return table;
  table.constant = *constant;
  table.count = *count;
  if (*constant != 0) return table;
  table.sizes.reserve(backedCapacity(*count, payload.size(), 12, 4));
  for (std::uint64_t i = 0; i < *count; ++i) {
    const auto size = c.uint32BE(static_cast<std::int64_t>(12 + i * 4));
    if (!size) break;
    table.sizes.push_back(*size);
  }
  return table;
}

SizeTable parseCompactSampleSizes(Payload payload) {
  SizeTable table;
  const auto c = BinaryCursor::view(payload);
  const auto fieldSize = c.uint8(7);
  const auto count = c.uint32BE(8);
  if (!fieldSize || !count) return table;
  table.count = *count;
  const std::size_t bytes = payload.size() > 12 ? payload.size() - 12 : 0;
  const Payload packed = payload.size() > 12 ? payload.subspan(12) : Payload{};
  switch (*fieldSize) {
    case 4:
      table.sizes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, bytes * 2)));
      for (std::uint8_t b : packed) {
        if (table.sizes.size() >= *count) break;
        table.sizes.push_back(b >> 4);
        if (table.sizes.size() >= *count) break;
        table.sizes.push_back(b & 0x0F);
      }
      break;
    case 8:
      table.sizes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, bytes)));
      for (std::uint8_t b : packed) {
        if (table.sizes.size() >= *count) break;
        table.sizes.push_back(b);
      }
      break;
    case 16:
      table.sizes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, bytes / 2)));
      for (std::uint64_t i = 0; i < *count; ++i) {
        const auto size = c.uint16BE(static_cast<std::int64_t>(12 + i * 2));
        if (!size) break;
        table.sizes.push_back(*size);
      }
      break;
    default:
      break;
  }
  return table;
}

std::vector<std::uint64_t> parseChunkOffsets32(Payload payload) {
  std::vector<std::uint64_t> offsets;
  const auto c = BinaryCursor::view(payload);
  const auto count = c.uint32BE(4);
  if (!count) return offsets;
  offsets.reserve(backedCapacity(*count, payload.size(), 8, 4));
  for (std::uint64_t i = 0; i < *count; ++i) {
    const auto offset = c.uint32BE(static_cast<std::int64_t>(8 + i * 4));
    if (!offset) break;
    offsets.push_back(*offset);
  }
  return offsets;
}

std::vector<std::uint64_t> parseChunkOffsets64(Payload payload) {
  std::vector<std::uint64_t> offsets;
  const auto c = BinaryCursor::view(payload);
  const auto count = c.uint32BE(4);
  if (!count) return offsets;
  offsets.reserve(backedCapacity(*count, payload.size(), 8, 8));
  for (std::uint64_t i = 0; i < *count; ++i) {
    const auto offset = c.uint64BE(static_cast<std::int64_t>(8 + i * 8));
    if (!offset) break;
    offsets.push_back(*offset);
  }
  return offsets;
}

}  // namespace

std::vector<MediaTrack> TrackParser::parseTracks(const std::vector<ISOBox>& boxes) {
  std::vector<MediaTrack> tracks;
  const auto moov = std::find_if(boxes.begin(), boxes.end(), [](const ISOBox& b) { return b.type == "moov"; });
  if (moov == boxes.end()) return tracks;
  for (const ISOBox& child : moov->children)
    if (child.type == "trak") tracks.push_back(parseTrack(child));
  return tracks;
}

std::optional<MovieHeader> TrackParser::parseMovieHeader(const std::vector<ISOBox>& boxes) {
  const auto moov = std::find_if(boxes.begin(), boxes.end(), [](const ISOBox& b) { return b.type == "moov"; });
  if (moov == boxes.end()) return std::nullopt;
  // The first "mvhd" child that carries a stored payload.
  const Bytes* payload = nullptr;
  for (const ISOBox& child : moov->children) {
    if (child.type == "mvhd" && child.payload) {
      payload = &*child.payload;
      break;
    }
  }
  if (!payload || payload->size() < 20) return std::nullopt;
  const auto c = BinaryCursor::view(*payload);
  std::optional<std::uint32_t> timescale;
  std::optional<std::uint64_t> duration;
  if (c.uint8(0) == 1) {
    timescale = c.uint32BE(20);
    duration = c.uint64BE(24);
  } else {
    timescale = c.uint32BE(12);
    if (auto d = c.uint32BE(16)) duration = *d;
  }
  if (!timescale || !duration) return std::nullopt;
  return MovieHeader{*timescale, *duration};
}

MediaTrack TrackParser::parseTrack(const ISOBox& trak) {
  MediaTrack track;

  if (const Bytes* tkhd = storedPayload(trak.firstChild("tkhd"))) {
    const TrackHeaderInfo info = parseTrackHeader(*tkhd);
    track.trackID = info.trackID;
    track.tkhdDuration = info.duration;
    track.tkhdWidth = info.width;
    track.tkhdHeight = info.height;
  } else {
    track.warnings.emplace_back("Missing tkhd");
  }

  if (const Bytes* mdhd = storedPayload(trak.firstDescendant({"mdia", "mdhd"}))) {
    const MediaHeaderInfo info = parseMediaHeader(*mdhd);
    track.mdhdTimescale = info.timescale;
    track.mdhdDuration = info.duration;
  } else {
    track.warnings.emplace_back("Missing mdhd");
  }

  if (const Bytes* hdlr = storedPayload(trak.firstDescendant({"mdia", "hdlr"}))) {
    HandlerInfo info = parseHandler(*hdlr);
    track.handlerType = info.handlerType;
    track.handlerName = std::move(info.name);
    track.kind = kind(track.handlerType);
  } else {
    track.warnings.emplace_back("Missing hdlr");
  }

  const ISOBox* stbl = trak.firstDescendant({"mdia", "minf", "stbl"});
  if (const Bytes* stsd = storedPayload(stbl ? stbl->firstChild("stsd") : nullptr)) {
    track.sampleDescriptions = parseSampleDescriptions(*stsd, track.kind);
    if (track.kind == TrackKind::unknown) track.kind = kind(track.sampleDescriptions);
  } else {
    track.warnings.emplace_back("Missing stsd");
  }

  SampleTable& table = track.sampleTable;
  std::uint32_t sizeBoxCount = 0;
  if (stbl) {
    if (const Bytes* stts = storedPayload(stbl->firstChild("stts"))) table.timeToSamples = parseTimeToSamples(*stts);
    if (const Bytes* stsc = storedPayload(stbl->firstChild("stsc"))) table.sampleToChunks = parseSampleToChunks(*stsc);
    if (const Bytes* stsz = storedPayload(stbl->firstChild("stsz"))) {
      SizeTable sizes = parseSampleSizes(*stsz);
      table.constantSampleSize = sizes.constant;
      sizeBoxCount = sizes.count;
      table.sampleSizes = std::move(sizes.sizes);
    } else if (const Bytes* stz2 = storedPayload(stbl->firstChild("stz2"))) {
      SizeTable sizes = parseCompactSampleSizes(*stz2);
      sizeBoxCount = sizes.count;
      table.sampleSizes = std::move(sizes.sizes);
    }
    if (const Bytes* stco = storedPayload(stbl->firstChild("stco"))) {
      table.chunkOffsets = parseChunkOffsets32(*stco);
    } else if (const Bytes* co64 = storedPayload(stbl->firstChild("co64"))) {
      table.chunkOffsets = parseChunkOffsets64(*co64);
    }
  }

  if (sizeBoxCount != 0) {
    table.sampleCount = sizeBoxCount;
  } else {
    std::uint32_t sum = 0;  // wraps modulo 2^32
    for (const TimeToSampleEntry& row : table.timeToSamples) sum += row.sampleCount;
    table.sampleCount = sum;
  }

  if (track.kind != TrackKind::unknown) {
    if (table.chunkOffsets.empty()) track.warnings.emplace_back("Missing chunk offsets");
    if (table.sampleToChunks.empty()) track.warnings.emplace_back("Missing sample-to-chunk table");
  }
  return track;
}

TrackKind TrackParser::kind(const std::optional<std::string>& handlerType) {
  if (!handlerType) return TrackKind::unknown;
  const std::string& h = *handlerType;
  if (h == "vide") return TrackKind::video;
  if (h == "soun") return TrackKind::audio;
  if (h == "meta" || h == "mdir" || h == "mdta") return TrackKind::metadata;
  if (h == "hint") return TrackKind::hint;
  return TrackKind::unknown;
}

TrackKind TrackParser::kind(const std::vector<SampleDescription>& descriptions) {
  const auto hasFormat = [&](std::initializer_list<std::string_view> formats) {
    return std::any_of(descriptions.begin(), descriptions.end(), [&](const SampleDescription& d) {
      return std::find(formats.begin(), formats.end(), d.format) != formats.end();
    });
  };
  if (hasFormat({"hvc1", "hev1", "avc1"})) return TrackKind::video;
  if (hasFormat({"mp4a", "lpcm"})) return TrackKind::audio;
  if (hasFormat({"meta", "dbgi"})) return TrackKind::metadata;
  for (const SampleDescription& d : descriptions)
    if (d.printableText.find("CAM meta") != std::string::npos || d.printableText.find("CAM dbgi") != std::string::npos)
      return TrackKind::metadata;
  return TrackKind::unknown;
}

std::vector<SampleDescription> TrackParser::parseSampleDescriptions(std::span<const std::uint8_t> payload,
                                                                    TrackKind trackKind) {
  std::vector<SampleDescription> descriptions;
  const auto c = BinaryCursor::view(payload);
  auto remaining = c.uint32BE(4);
  if (!remaining || *remaining == 0) return descriptions;
  std::uint64_t p = 8;
  while (true) {
    const auto size = c.uint32BE(static_cast<std::int64_t>(p));
    if (!size || *size < 8) break;
    const std::uint64_t end = p + *size;
    if (end > payload.size()) break;
    auto format = c.fourCC(static_cast<std::int64_t>(p + 4));
    if (!format) break;
    const Payload entry = payload.subspan(static_cast<std::size_t>(p), *size);

    SampleDescription d;
    d.format = std::move(*format);
    d.printableText = printableASCII(entry);
    d.childBoxTypes = childBoxTypes(entry, trackKind);
    if (trackKind == TrackKind::video) {
      if (auto w = c.uint16BE(static_cast<std::int64_t>(p + 32))) d.width = *w;
      if (auto h = c.uint16BE(static_cast<std::int64_t>(p + 34))) d.height = *h;
    }
    descriptions.push_back(std::move(d));
    if (--*remaining == 0) break;
    p = end;
  }
  return descriptions;
}

std::string TrackParser::printableASCII(std::span<const std::uint8_t> bytes) {
  std::string result;
  std::size_t runStart = 0;
  const auto finishRun = [&](std::size_t runEnd) {
    if (runEnd - runStart >= 4) {
      if (!result.empty()) result.push_back(' ');
      result.append(reinterpret_cast<const char*>(bytes.data()) + runStart, runEnd - runStart);
    }
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] < 0x20 || bytes[i] > 0x7E) {
      finishRun(i);
      runStart = i + 1;
    }
  }
  finishRun(bytes.size());
  return result;
}

std::vector<std::string> TrackParser::childBoxTypes(std::span<const std::uint8_t> entry, TrackKind trackKind) {
  std::vector<std::string> types;
  const auto c = BinaryCursor::view(entry);
  const std::uint64_t length = entry.size();
  const std::uint64_t skip = trackKind == TrackKind::video ? 84 : trackKind == TrackKind::audio ? 36 : 16;
  std::uint64_t p = std::min(length, skip);
  while (p + 8 <= length) {
    const auto s = c.uint32BE(static_cast<std::int64_t>(p));
    if (s && *s >= 8 && *s <= length - p) {
      if (auto code = c.fourCC(static_cast<std::int64_t>(p + 4))) {
        types.push_back(std::move(*code));
        p += *s;
        continue;
      }
    }
    ++p;
  }
  return types;
}

}  // namespace qm
