#include "VADContainer/SampleLocator.hpp"

#include <algorithm>
#include <limits>

namespace qm {

Json LocatedSample::toJson() const {
  Json json = Json::object();
  put(json, "index", index);
  put(json, "offset", offset);
  put(json, "size", size);
  return json;
}

LocatedSample LocatedSample::fromJson(const Json& json) {
  return {require<std::int64_t>(json, "index"), require<std::uint64_t>(json, "offset"),
          require<std::uint32_t>(json, "size")};
}

namespace {

// How many samples the walk may hand out: the table's count, cut to the limit and, for a
// constant size, to what the file can hold.
std::uint64_t reachableCount(const SampleTable& table, std::optional<std::int64_t> limit, std::uint64_t fileSize) {
  std::uint64_t count = table.resolvedSampleCount();
  if (count == 0 || table.chunkOffsets.empty() || table.sampleToChunks.empty()) return 0;
  if (limit) {
    if (*limit <= 0) return 0;
    count = std::min(count, static_cast<std::uint64_t>(*limit));
  }
  if (table.usesConstantSampleSize()) count = std::min(count, fileSize / table.constantSampleSize);
  return count;
}

}  // namespace

std::vector<LocatedSample> SampleLocator::locateSamples(const SampleTable& table, std::optional<std::int64_t> limit,
                                                        std::uint64_t fileSize) {
  std::vector<LocatedSample> located;
  const std::uint64_t count = reachableCount(table, limit, fileSize);
  if (count == 0) return located;
  // Listed sizes are backed by the size table's own bytes; a constant size is reserved only up
  // to a modest amount and grows with the samples actually reached.
  located.reserve(static_cast<std::size_t>(
      table.usesConstantSampleSize() ? std::min<std::uint64_t>(count, 1u << 16) : count));
  forEachSample(table, limit, fileSize, [&](const LocatedSample& sample) {
    located.push_back(sample);
    return true;
  });
  return located;
}

void SampleLocator::forEachSample(const SampleTable& table, std::optional<std::int64_t> limit, std::uint64_t fileSize,
                                  const std::function<bool(const LocatedSample&)>& visit) {
  const std::uint64_t count = reachableCount(table, limit, fileSize);
  if (count == 0) return;

  const auto& rows = table.sampleToChunks;
  // Index of the first row whose first chunk is above the current chunk number. It only moves
  // forward as the chunk number grows, which gives the same row as scanning from the first row
  // for every chunk (stopping at the first greater first chunk, even in out-of-order tables).
  std::size_t above = 0;
  std::uint64_t next = 0;
  for (std::size_t c = 0; c < table.chunkOffsets.size(); ++c) {
    if (next >= count) break;
    const std::uint64_t chunkNumber = static_cast<std::uint64_t>(c) + 1;
    while (above < rows.size() && rows[above].firstChunk <= chunkNumber) ++above;
    const std::uint32_t samplesPerChunk = above == 0 ? 0 : rows[above - 1].samplesPerChunk;
    if (samplesPerChunk == 0) continue;

    std::uint64_t position = table.chunkOffsets[c];
    const std::uint64_t chunkEnd = std::min<std::uint64_t>(count, next + samplesPerChunk);
    while (next < chunkEnd) {
      const std::uint32_t size = table.resolvedSampleSize(next);
      if (!visit({static_cast<std::int64_t>(next), position, size})) return;
      ++next;
      if (size > std::numeric_limits<std::uint64_t>::max() - position) return;
      position += size;
    }
  }
}

}  // namespace qm
