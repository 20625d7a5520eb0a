#pragma once
// Zero-copy lookups in one protobuf message level: the same fields, the same rules for
// malformed input and the same "first field of a number wins" as ProtoWire::decode followed
// by its lookups, but reading the bytes in place, without building a field list or copying
// nested payloads. The telemetry extractor decodes tens of thousands of small nested messages
// per clip minute with it; the bytes must outlive the view and the spans it returns.

#include <cstdint>
#include <optional>
#include <span>

namespace qm {

struct ProtoFieldView {
  std::int64_t number = 0;
  std::int64_t wireType = 0;
  std::uint64_t scalar = 0;             // varint value, or the little-endian fixed32/fixed64 bits
  std::span<const std::uint8_t> data;   // wire type 2: the payload in place
};

class ProtoMessageView {
 public:
  explicit ProtoMessageView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Walks the fields in order; stops (returns false) at the end or at the first malformed
  // field, exactly where ProtoWire::decode stops.
  class Cursor {
   public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    [[gnu::always_inline]] inline bool next(ProtoFieldView& field);

   private:
    // At most ten bytes; bits past 63 dropped; fails when the bytes run out or the tenth byte
    // still continues. One-byte values (most tags and lengths) take the first branch.
    bool readVarint(std::size_t& p, std::uint64_t& value) const {
      if (p < bytes_.size() && bytes_[p] < 0x80) {
        value = bytes_[p++];
        return true;
      }
      value = 0;
      unsigned shift = 0;
      while (p < bytes_.size() && shift < 70) {
        const std::uint8_t b = bytes_[p++];
        if (shift < 64) value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (b < 0x80) return true;
        shift += 7;
      }
      return false;
    }
    std::uint64_t readLE(std::size_t p, int count) const {
      std::uint64_t v = 0;
      for (int i = count - 1; i >= 0; --i) v = (v << 8) | bytes_[p + static_cast<std::size_t>(i)];
      return v;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
  };
  Cursor fields() const { return Cursor(bytes_); }

  std::optional<std::span<const std::uint8_t>> firstMessage(std::int64_t number) const;
  std::optional<std::uint64_t> firstVarint(std::int64_t number) const;
  std::optional<float> firstFloat32(std::int64_t number) const;

 private:
  std::span<const std::uint8_t> bytes_;
};

[[gnu::always_inline]] inline bool ProtoMessageView::Cursor::next(ProtoFieldView& field) {
  std::size_t p = position_;
  if (p >= bytes_.size()) return false;
  std::uint64_t tag = 0;
  if (!readVarint(p, tag) || tag < 8) {
    position_ = bytes_.size();
    return false;
  }
  field.number = static_cast<std::int64_t>(tag >> 3);
  field.wireType = static_cast<std::int64_t>(tag & 7);
  field.data = {};
  const std::size_t remaining = bytes_.size() - p;
  bool ok = true;
  switch (field.wireType) {
    case 0: ok = readVarint(p, field.scalar); break;
    case 1:
      ok = remaining >= 8;
      if (ok) {
        field.scalar = readLE(p, 8);
        p += 8;
      }
      break;
    case 2: {
      std::uint64_t length = 0;
      ok = readVarint(p, length) && length <= bytes_.size() - p;
      if (ok) {
        field.data = bytes_.subspan(p, static_cast<std::size_t>(length));
        p += static_cast<std::size_t>(length);
      }
      break;
    }
    case 5:
      ok = remaining >= 4;
      if (ok) {
        field.scalar = readLE(p, 4);
        p += 4;
      }
      break;
    default: ok = false;  // groups and undefined wire types end the level
  }
  position_ = ok ? p : bytes_.size();
  return ok;
}

}  // namespace qm
