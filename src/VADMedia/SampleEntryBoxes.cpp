#include "VADMedia/SampleEntryBoxes.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace qm::media {
namespace {

std::uint32_t be32(const std::string& s, std::size_t at) {
  if (at + 4 > s.size()) throw std::runtime_error("truncated box");
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

void putBe32(std::string& s, std::size_t at, std::uint64_t v) {
  if (v > 0xFFFFFFFFu) throw std::runtime_error("box grows beyond 4 GiB");
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

std::uint64_t be64(const std::string& s, std::size_t at) {
  return (static_cast<std::uint64_t>(be32(s, at)) << 32) | be32(s, at + 4);
}

void putBe64(std::string& s, std::size_t at, std::uint64_t v) {
  if (at + 8 > s.size()) throw std::runtime_error("truncated box");
  for (int i = 0; i < 8; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (56 - 8 * i)) & 0xFF);
}

struct Box {
  std::size_t offset = 0, size = 0, header = 8;
  std::string type;
};

// Child boxes of the payload [begin, end) of a box held in `s`.
std::vector<Box> children(const std::string& s, std::size_t begin, std::size_t end) {
  std::vector<Box> out;
  std::size_t at = begin;
  while (at + 8 <= end) {
    Box b;
    b.offset = at;
    b.size = be32(s, at);
    b.type = s.substr(at + 4, 4);
    if (b.size == 1 || b.size < 8 || at + b.size > end) throw std::runtime_error("unexpected box layout in 'moov'");
    out.push_back(b);
    at += b.size;
  }
  return out;
}

const Box* find(const std::vector<Box>& boxes, const char* type) {
  for (const auto& b : boxes)
    if (b.type == type) return &b;
  return nullptr;
}

// The whole 'moov' box of a movie and where it lies.
struct MovieBox {
  std::string bytes;
  std::uint64_t offset = 0;
  bool last = false;  // nothing follows it in the file
};

MovieBox readMovieBox(const std::filesystem::path& movie) {
  std::ifstream file(movie, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + movie.string());
  const auto fileSize = std::filesystem::file_size(movie);
  std::uint64_t at = 0, moovSize = 0;
  MovieBox result;
  bool found = false;
  while (at + 8 <= fileSize) {
    char h[16] = {};
    file.seekg(static_cast<std::streamoff>(at));
    file.read(h, 16);
    if (file.gcount() < 8) break;
    file.clear();
    std::string hs(h, 16);
    std::uint64_t size = be32(hs, 0);
    const std::string type = hs.substr(4, 4);
    if (size == 1) size = (static_cast<std::uint64_t>(be32(hs, 8)) << 32) | be32(hs, 12);
    if (size == 0) size = fileSize - at;
    if (size < 8 || at + size > fileSize) throw std::runtime_error("unexpected top-level box layout");
    if (type == "moov") {
      if (size > (std::uint64_t{1} << 30)) throw std::runtime_error("'moov' is implausibly large");
      result.offset = at;
      moovSize = size;
      found = true;
    }
    at += size;
  }
  if (!found) throw std::runtime_error("no 'moov' box");
  result.last = result.offset + moovSize == fileSize;
  result.bytes.assign(moovSize, '\0');
  file.seekg(static_cast<std::streamoff>(result.offset));
  file.read(result.bytes.data(), static_cast<std::streamsize>(moovSize));
  if (static_cast<std::uint64_t>(file.gcount()) != moovSize) throw std::runtime_error("cannot read 'moov'");
  return result;
}

void writeMovieBox(const std::filesystem::path& movie, const MovieBox& box) {
  {
    std::fstream file(movie, std::ios::in | std::ios::out | std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + movie.string());
    file.seekp(static_cast<std::streamoff>(box.offset));
    file.write(box.bytes.data(), static_cast<std::streamsize>(box.bytes.size()));
    file.flush();
    if (!file) throw std::runtime_error("cannot write the changed 'moov'");
  }
  // A 'moov' that shrank leaves stale bytes after it.
  if (std::filesystem::file_size(movie) > box.offset + box.bytes.size())
    std::filesystem::resize_file(movie, box.offset + box.bytes.size());
}

// The first sample entry of a track: its offset in 'moov' and the offsets of the boxes that
// contain it (moov, trak, mdia, minf, stbl, stsd), whose sizes change with it.
struct EntryLocation {
  std::size_t entryAt = 0, entrySize = 0;
  std::vector<std::size_t> containers;
};

// The first track that `accept(position, handlerType)` takes, among the 'trak' boxes in order.
template <typename Accept>
std::optional<EntryLocation> locateFirstEntry(const std::string& moov, Accept&& accept) {
  int position = -1;
  for (const Box& trak : children(moov, 8, moov.size())) {
    if (trak.type != "trak") continue;
    ++position;
    const auto trakKids = children(moov, trak.offset + 8, trak.offset + trak.size);
    const Box* mdia = find(trakKids, "mdia");
    if (!mdia) continue;
    const auto mdiaKids = children(moov, mdia->offset + 8, mdia->offset + mdia->size);
    const Box* hdlr = find(mdiaKids, "hdlr");
    const std::string handler = hdlr && hdlr->size >= 20 ? moov.substr(hdlr->offset + 16, 4) : std::string();
    if (!accept(position, handler)) continue;
    const Box* minf = find(mdiaKids, "minf");
    if (!minf) continue;
    const auto minfKids = children(moov, minf->offset + 8, minf->offset + minf->size);
    const Box* stbl = find(minfKids, "stbl");
    if (!stbl) continue;
    const auto stblKids = children(moov, stbl->offset + 8, stbl->offset + stbl->size);
    const Box* stsd = find(stblKids, "stsd");
    if (!stsd || stsd->size < 16 + 8) continue;
    EntryLocation l;
    l.entryAt = stsd->offset + 16;
    l.entrySize = be32(moov, l.entryAt);
    if (l.entrySize < 8 || l.entryAt + l.entrySize > stsd->offset + stsd->size) throw std::runtime_error("bad sample entry");
    l.containers = {0, trak.offset, mdia->offset, minf->offset, stbl->offset, stsd->offset};
    return l;
  }
  return std::nullopt;
}

void resize(std::string& moov, const std::vector<std::size_t>& containers, std::int64_t delta) {
  for (std::size_t offset : containers) {
    const std::int64_t size = static_cast<std::int64_t>(be32(moov, offset)) + delta;
    if (size < 8) throw std::runtime_error("box size underflow");
    putBe32(moov, offset, static_cast<std::uint64_t>(size));
  }
}

MovieBox editableMovieBox(const std::filesystem::path& movie) {
  MovieBox box = readMovieBox(movie);
  if (!box.last) throw std::runtime_error("'moov' is not the last box of the movie");
  return box;
}

// Where the duration field of a 'trak''s header lies in 'moov', and its width.
struct DurationField {
  std::size_t at = 0;
  bool wide = false;
  std::uint64_t read(const std::string& moov) const { return wide ? be64(moov, at) : be32(moov, at); }
  void write(std::string& moov, std::uint64_t v) const {
    if (wide) putBe64(moov, at, v);
    else putBe32(moov, at, v);
  }
};

DurationField trackHeaderDuration(const std::string& moov, const Box& trak) {
  const auto kids = children(moov, trak.offset + 8, trak.offset + trak.size);
  const Box* tkhd = find(kids, "tkhd");
  if (!tkhd) throw std::runtime_error("a track without 'tkhd'");
  const bool wide = moov[tkhd->offset + 8] == 1;
  if (tkhd->size < (wide ? 44u : 32u)) throw std::runtime_error("unexpected 'tkhd' layout");
  return {tkhd->offset + (wide ? 36u : 28u), wide};
}

// The segment durations of a 'trak''s edit list, in order.
std::vector<DurationField> editDurations(const std::string& moov, const Box& trak) {
  const auto kids = children(moov, trak.offset + 8, trak.offset + trak.size);
  const Box* edts = find(kids, "edts");
  if (!edts) throw std::runtime_error("the track has no edit list");
  const auto edtsKids = children(moov, edts->offset + 8, edts->offset + edts->size);
  const Box* elst = find(edtsKids, "elst");
  if (!elst || elst->size < 16) throw std::runtime_error("the track has no edit list");
  const bool wide = moov[elst->offset + 8] == 1;
  const std::uint32_t count = be32(moov, elst->offset + 12);
  const std::size_t entrySize = wide ? 20 : 12;
  if (count == 0 || count > (elst->size - 16) / entrySize) throw std::runtime_error("unexpected 'elst' layout");
  std::vector<DurationField> out;
  for (std::uint32_t i = 0; i < count; ++i) out.push_back({elst->offset + 16 + i * entrySize, wide});
  return out;
}

}  // namespace

void endTrackPresentation(const std::filesystem::path& movie, int trackPosition, const MediaTime& end) {
  MovieBox box = editableMovieBox(movie);
  std::string& moov = box.bytes;
  const auto boxes = children(moov, 8, moov.size());
  const Box* mvhd = find(boxes, "mvhd");
  if (!mvhd || mvhd->size < 32) throw std::runtime_error("no 'mvhd'");
  const bool mvhdWide = moov[mvhd->offset + 8] == 1;
  const std::uint32_t timescale = be32(moov, mvhd->offset + (mvhdWide ? 28 : 20));
  const DurationField movieDuration{mvhd->offset + (mvhdWide ? 32u : 24u), mvhdWide};
  std::vector<const Box*> traks;
  for (const Box& b : boxes)
    if (b.type == "trak") traks.push_back(&b);
  if (trackPosition < 0 || trackPosition >= static_cast<int>(traks.size())) throw std::runtime_error("no such track");
  const Box& trak = *traks[static_cast<std::size_t>(trackPosition)];
  const std::vector<DurationField> edits = editDurations(moov, trak);

  // The last edit ends where the presentation is to end, in whole ticks of the movie's time
  // scale rounded down: a frame that starts at the end must not begin inside the edit, and a
  // frame shown before it loses less than a tick. The earlier edits stay.
  std::uint64_t before = 0;
  for (std::size_t i = 0; i + 1 < edits.size(); ++i) before += edits[i].read(moov);
  const std::uint64_t current = before + edits.back().read(moov);
  if (end.timescale <= 0) throw std::invalid_argument("a time without a timescale");
  const __int128 ticks = end.value <= 0 ? 0 : static_cast<__int128>(end.value) * timescale / end.timescale;
  if (ticks >= static_cast<__int128>(current)) return;  // never lengthened
  const std::uint64_t target = std::max(before, static_cast<std::uint64_t>(ticks));
  edits.back().write(moov, target - before);
  trackHeaderDuration(moov, trak).write(moov, target);

  // The movie lasts as long as its longest track.
  std::uint64_t longest = 0;
  for (const Box* t : traks) longest = std::max(longest, trackHeaderDuration(moov, *t).read(moov));
  movieDuration.write(moov, longest);
  writeMovieBox(movie, box);
}

void appendVideoSampleEntryBoxes(const std::filesystem::path& movie, const std::vector<std::string>& boxes) {
  std::string extra;
  for (const auto& b : boxes) {
    if (b.size() < 8 || be32(b, 0) != b.size()) throw std::runtime_error("an extra sample-entry box has a wrong size field");
    extra += b;
  }
  if (extra.empty()) return;
  MovieBox box = editableMovieBox(movie);
  // moov > trak (handler 'vide') > mdia > minf > stbl > stsd > first entry.
  const auto l = locateFirstEntry(box.bytes, [](int, const std::string& handler) { return handler == "vide"; });
  if (!l) throw std::runtime_error("no video sample entry");
  auto containers = l->containers;
  containers.push_back(l->entryAt);
  resize(box.bytes, containers, static_cast<std::int64_t>(extra.size()));
  box.bytes.insert(l->entryAt + l->entrySize, extra);
  writeMovieBox(movie, box);
}

std::optional<std::string> firstSampleEntry(const std::filesystem::path& movie, int trackPosition) {
  const MovieBox box = readMovieBox(movie);
  const auto l = locateFirstEntry(box.bytes, [&](int position, const std::string&) { return position == trackPosition; });
  if (!l) return std::nullopt;
  return box.bytes.substr(l->entryAt, l->entrySize);
}

void replaceFirstSampleEntry(const std::filesystem::path& movie, int trackPosition, const std::string& entry) {
  if (entry.size() < 16 || be32(entry, 0) != entry.size()) throw std::runtime_error("a sample entry has a wrong size field");
  MovieBox box = editableMovieBox(movie);
  const auto l = locateFirstEntry(box.bytes, [&](int position, const std::string&) { return position == trackPosition; });
  if (!l) throw std::runtime_error("no sample entry in track " + std::to_string(trackPosition));
  resize(box.bytes, l->containers, static_cast<std::int64_t>(entry.size()) - static_cast<std::int64_t>(l->entrySize));
  box.bytes.replace(l->entryAt, l->entrySize, entry);
  writeMovieBox(movie, box);
}

}  // namespace qm::media
