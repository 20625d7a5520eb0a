#pragma once
// Reads an ISO base media file (".vad", ".mp4", ".mov") into its box tree.
//
// The file is read with positioned reads: box headers, plus the payload of each leaf box that
// is at most `maxStoredPayloadBytes` long in total (never "mdat", "free" or "skip"), while it fits in
// what is left of `maxTotalStoredPayloadBytes` for the whole parse; a leaf that does not fit
// keeps no payload, so a file of many large leaves cannot fill the memory. The walk
// of a level stops quietly at its first malformed box (a size below its header size, or past
// the end of the enclosing range). Containers nested more than `maxContainerDepth` levels deep
// are kept as leaves, so crafted nesting cannot exhaust the stack. At most `maxBoxes` boxes
// are read, at every level together, so that a file of millions of tiny boxes cannot fill the
// memory either: the walk stops there at every level, and `Tree::stoppedAtBoxLimit` says so.
//
// Errors: opening or reading the file throws std::system_error; a box header cut off by the
// end of the file throws BinaryCursorError (outOfBounds).

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "VADContainer/ISOBox.hpp"

namespace qm {

class ISOBoxParser {
 public:
  // The payload cap every reader of recorded clips uses: 64 MiB.
  static constexpr std::uint64_t defaultMaxStoredPayloadBytes = 67'108'864;
  // Top-level boxes are at depth 0; a container at this depth or deeper is kept as a leaf.
  static constexpr int maxContainerDepth = 64;

  // No total limit unless one is given.
  static constexpr std::uint64_t unlimitedTotalPayloadBytes = UINT64_MAX;
  static constexpr std::uint64_t unlimitedBoxes = UINT64_MAX;

  explicit ISOBoxParser(const std::filesystem::path& fileURL,
                        std::uint64_t maxStoredPayloadBytes = defaultMaxStoredPayloadBytes,
                        std::uint64_t maxTotalStoredPayloadBytes = unlimitedTotalPayloadBytes,
                        std::uint64_t maxBoxes = unlimitedBoxes);
  ~ISOBoxParser();
  ISOBoxParser(const ISOBoxParser&) = delete;
  ISOBoxParser& operator=(const ISOBoxParser&) = delete;
  ISOBoxParser(ISOBoxParser&& other) noexcept;
  ISOBoxParser& operator=(ISOBoxParser&& other) noexcept;

  struct Tree {
    std::vector<ISOBox> boxes;  // the top-level boxes
    // Whether a box was left unread because `maxBoxes` had been read.
    bool stoppedAtBoxLimit = false;
  };

  // The top-level boxes; the file is read anew on every call.
  std::vector<ISOBox> parse() const;
  // The same, saying whether the box limit cut the walk short.
  Tree parseTree() const;

  std::uint64_t maxStoredPayloadBytes() const { return maxStoredPayloadBytes_; }
  std::uint64_t maxTotalStoredPayloadBytes() const { return maxTotalStoredPayloadBytes_; }
  std::uint64_t maxBoxes() const { return maxBoxes_; }
  // The file's size when the parser was made.
  std::uint64_t fileSize() const { return fileSize_; }

  // Whether boxes of this type hold child boxes ("moov", "trak", "mdia", "stbl", ...).
  static bool isContainer(std::string_view type);

 private:
  struct BoxHeader;
  struct WalkState;
  std::vector<ISOBox> parseBoxes(std::uint64_t start, std::uint64_t rangeEnd, int depth, WalkState& walk) const;
  BoxHeader readHeader(std::uint64_t at, std::uint64_t rangeEnd) const;
  Bytes readData(std::uint64_t at, std::uint64_t length) const;

  int fd_ = -1;
  std::uint64_t maxStoredPayloadBytes_ = defaultMaxStoredPayloadBytes;
  std::uint64_t maxTotalStoredPayloadBytes_ = unlimitedTotalPayloadBytes;
  std::uint64_t maxBoxes_ = unlimitedBoxes;
  std::uint64_t fileSize_ = 0;
  std::filesystem::path path_;
};

}  // namespace qm
