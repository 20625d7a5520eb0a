#include "QuillmontApp/core/QueueOutputNaming.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace qm {

namespace {

// printf's "%.1f" without the locale.
std::string oneDecimal(double value) {
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  if (result.ec != std::errc()) return "0.0";
  return std::string(buffer, result.ptr);
}

std::string_view suffix(OutputMode outputMode) {
  switch (outputMode) {
    case OutputMode::stabilizedSbsERP:
      return "stab";
    case OutputMode::stabilizedMVHEVCERP:
      return "stab_mvhevc";
    case OutputMode::stabilizedDualFisheye:
      return "stab_fisheye";
    case OutputMode::resolvePanoMapPackage:
      return "resolve_panomap_package";
  }
  return "stab";
}

}  // namespace

bool QueueOutputNaming::isOnDisk(const std::filesystem::path& path) {
  std::error_code error;
  // A dangling link still holds the name.
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error;
}

std::filesystem::path QueueOutputNaming::numberedOutput(const std::filesystem::path& folder, const std::string& name,
                                                        const std::string& ext, int k) {
  std::string candidate = k == 1 ? name : name + "_" + std::to_string(k);
  if (!ext.empty()) candidate += "." + ext;
  return folder / candidate;
}

std::string QueueOutputNaming::rangeText(double startSeconds, double endSeconds) {
  std::string text = oneDecimal(startSeconds) + "-" + oneDecimal(endSeconds);
  std::replace(text.begin(), text.end(), '.', 'p');
  return text;
}

std::string QueueOutputNaming::baseName(const std::string& inputPath, StabilizationMode mode, OutputMode outputMode,
                                        double startSeconds, double endSeconds) {
  const std::string clipBase = std::filesystem::path(inputPath).stem().string();
  return clipBase + "_" + std::string(rawValue(mode)) + "_" + rangeText(startSeconds, endSeconds) + "s_" +
         std::string(suffix(outputMode));
}

std::string QueueOutputNaming::extension(OutputMode outputMode) { return isFolder(outputMode) ? "" : "mov"; }

bool QueueOutputNaming::isFolder(OutputMode outputMode) { return outputMode == OutputMode::resolvePanoMapPackage; }

std::optional<std::filesystem::path> QueueOutputNaming::freeOutput(const std::filesystem::path& folder,
                                                                   const std::string& name, const std::string& ext,
                                                                   const std::vector<QueueItem>& queue,
                                                                   const ExistsOnDisk& existsOnDisk) {
  const auto taken = [&](const std::filesystem::path& path) {
    const std::string text = path.string();
    if (std::any_of(queue.begin(), queue.end(), [&](const QueueItem& item) { return item.outputPath == text; }))
      return true;
    return existsOnDisk ? existsOnDisk(path) : isOnDisk(path);
  };
  for (int k = 1; k <= kLastNumber; ++k) {
    const std::filesystem::path path = numberedOutput(folder, name, ext, k);
    if (!taken(path)) return path;
  }
  return std::nullopt;
}

std::filesystem::path QueueOutputNaming::uniqueOutput(const std::filesystem::path& folder, const std::string& name,
                                                      const std::string& ext, const std::vector<QueueItem>& queue,
                                                      const ExistsOnDisk& existsOnDisk) {
  return freeOutput(folder, name, ext, queue, existsOnDisk).value_or(folder / name);
}

}  // namespace qm
