/*
 * Compares each index entry's byte span with the file size to find where samples stop being whole,
 * asks the index whether samples lie in a time window, and words the error for a cut file.
 */
#include "VADMedia/WholeSamples.hpp"

#include <algorithm>

#include "VADCore/NumberText.hpp"

namespace qm::media {

std::optional<std::int64_t> wholeUntilTicks(const AVStream* stream, std::int64_t fileSize) {
  if (fileSize < 0) return std::nullopt;
  const int count = avformat_index_get_entries_count(stream);
  for (int i = 0; i < count; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(const_cast<AVStream*>(stream), i);
    // Written as pos > fileSize - size. Example: a 1000-byte file with an entry at 900 of size 200
    // gives 900 > 800, so its time is returned.
    if (entry && (entry->pos < 0 || entry->pos > fileSize - entry->size)) return entry->timestamp;
  }
  return std::nullopt;
}

std::optional<std::int64_t> wholeUntilTicks(AVFormatContext* input, int streamIndex) {
  if (!input->pb) return std::nullopt;
  return wholeUntilTicks(input->streams[streamIndex], avio_size(input->pb));
}

bool listsSamplesBetween(const AVStream* stream, std::optional<std::int64_t> after, std::optional<std::int64_t> before) {
  auto* st = const_cast<AVStream*>(stream);
  const int count = avformat_index_get_entries_count(st);
  if (count <= 0) return false;
  // Without AVSEEK_FLAG_BACKWARD the lookup gives the entry at or after `*after + 1`, the first
  // one strictly later.
  const AVIndexEntry* next = after ? avformat_index_get_entry_from_timestamp(st, *after + 1, AVSEEK_FLAG_ANY)
                                   : avformat_index_get_entry(st, 0);
  return next && (!before || next->timestamp < *before);
}

std::string cutShortDetail(const MediaTime& wholeUntil) {
  // Clamped at zero so that a negative time never appears in the message.
  return "the file is damaged or cut short: only its first " + fixedText(std::max(wholeUntil.seconds(), 0.0), 3) +
         " s are whole";
}

}  // namespace qm::media
