#pragma once
// Where each sample of a track lies in its file, from the sample-to-chunk table, the chunk
// offsets and the sample sizes.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "VADContainer/SampleTable.hpp"
#include "VADCore/Json.hpp"

namespace qm {

struct LocatedSample {
  std::int64_t index = 0;    // zero-based sample number within the track
  std::uint64_t offset = 0;  // absolute file position of the first byte
  std::uint32_t size = 0;

  bool operator==(const LocatedSample&) const = default;
  Json toJson() const;
  static LocatedSample fromJson(const Json& json);
};

struct SampleLocator {
  // Samples in order, at most `limit` of them (nullopt: no limit; 0 or less: none).
  //
  // `fileSize` is the size of the file the table describes (ISOBoxParser::fileSize()). A table
  // with a constant sample size locates at most fileSize / constantSampleSize samples, the most
  // the file can hold, so a crafted count (up to 2^32 - 1) cannot make the list grow beyond
  // what the file backs. It is required so that no reader of a file can forget the bound.
  static std::vector<LocatedSample> locateSamples(const SampleTable& table, std::optional<std::int64_t> limit,
                                                  std::uint64_t fileSize);

  // The same samples, handed to `visit` one at a time in order instead of gathered in a list,
  // so that a reader of a table of millions of samples holds only one at a time. `visit`
  // returns false to stop early.
  static void forEachSample(const SampleTable& table, std::optional<std::int64_t> limit, std::uint64_t fileSize,
                            const std::function<bool(const LocatedSample&)>& visit);
};

}  // namespace qm
