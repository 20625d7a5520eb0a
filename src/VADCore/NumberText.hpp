#pragma once
// Locale-independent number text.
//
// The program prints numbers in notes, file names, CSV and Fusion text. None of that may
// depend on the process locale (Qt sets one), so everything here goes through std::to_chars.

#include <cstdint>
#include <optional>
#include <string>

namespace qm {

// Shortest text that reads back to the same double, in the program's display style:
// 1 -> "1.0", 0.1 -> "0.1", 1e-05 -> "1e-05", 1e+17 -> "1e+17", -0.0 -> "-0.0",
// NaN -> "nan", infinities -> "inf" / "-inf". Plain decimal notation is used while the
// value is at most 2^54 and its leading digit is no further right than the fourth
// decimal place; exponential notation otherwise.
std::string shortestText(double value);

// The same for a single-precision value: 29.97f -> "29.97" (not 29.969999313354492).
std::string shortestText(float value);

// printf("%.Nf") without the locale: fixedText(1.23456, 3) -> "1.235".
// NaN -> "nan", infinities -> "inf" / "-inf". A negative count of decimals is taken as 0.
std::string fixedText(double value, int decimals);

// fixedText for text shown to the user: a value that prints as zero at that many decimals
// (-0.0, -0.001 with two decimals) is written without a minus sign, "0.00" rather than "-0.00".
// Stored outputs keep fixedText's printf form.
std::string fixedTextForDisplay(double value, int decimals);

// Rounds half away from zero (2.5 -> 3, -2.5 -> -3) and converts with a checked range:
// NaN gives nullopt, values outside the target range give nullopt.
std::optional<std::int64_t> roundToInt64(double value);

// Same rounding, clamped into [lo, hi]; NaN gives `nanValue`.
std::int64_t roundClamped(double value, std::int64_t lo, std::int64_t hi, std::int64_t nanValue);

// Truncating conversion toward zero, clamped into [lo, hi]; NaN gives `nanValue`.
std::int64_t truncClamped(double value, std::int64_t lo, std::int64_t hi, std::int64_t nanValue);

}  // namespace qm
