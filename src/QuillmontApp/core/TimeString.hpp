#pragma once

#include <string>

namespace qm {

// Seconds as "m:ss.s" (61.5 -> "1:01.5", 3725 -> "62:05.0": no hour field). The value is
// rounded to tenths before it is split, so 59.96 gives "1:00.0", never "0:60.0". A negative,
// infinite or NaN value gives "0:00.0". Independent of the locale.
std::string timeString(double seconds);

}  // namespace qm
