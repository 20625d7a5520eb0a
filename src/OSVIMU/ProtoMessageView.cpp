#include "OSVIMU/ProtoMessageView.hpp"

#include <bit>

namespace qm {
std::optional<std::span<const std::uint8_t>> ProtoMessageView::firstMessage(std::int64_t number) const {
  auto cursor = fields();
  ProtoFieldView f;
  while (cursor.next(f))
    if (f.number == number && f.wireType == 2) return f.data;
  return std::nullopt;
}

std::optional<std::uint64_t> ProtoMessageView::firstVarint(std::int64_t number) const {
  auto cursor = fields();
  ProtoFieldView f;
  while (cursor.next(f))
    if (f.number == number && f.wireType == 0) return f.scalar;
  return std::nullopt;
}

std::optional<float> ProtoMessageView::firstFloat32(std::int64_t number) const {
  auto cursor = fields();
  ProtoFieldView f;
  while (cursor.next(f))
    if (f.number == number && f.wireType == 5) return std::bit_cast<float>(static_cast<std::uint32_t>(f.scalar));
  return std::nullopt;
}

}  // namespace qm
