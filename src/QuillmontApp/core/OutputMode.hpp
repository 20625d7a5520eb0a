#pragma once
// What an export produces: one of three stabilized movies, or the lossless package for the
// Resolve PanoMap workflow.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

enum class OutputMode { stabilizedSbsERP, stabilizedMVHEVCERP, stabilizedDualFisheye, resolvePanoMapPackage };

inline constexpr std::array<OutputMode, 4> kAllOutputModes{
    OutputMode::stabilizedSbsERP, OutputMode::stabilizedMVHEVCERP, OutputMode::stabilizedDualFisheye,
    OutputMode::resolvePanoMapPackage};

std::string_view rawValue(OutputMode mode);
// Exact, case-sensitive match; any other text is no mode.
std::optional<OutputMode> parseRawValue(std::string_view text, OutputMode*);

// The display name in the user's language (localizedText).
std::string label(OutputMode mode);

}  // namespace qm
