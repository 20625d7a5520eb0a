#pragma once
// The smallest and largest value of a series.

#include "VADCore/Json.hpp"

namespace qm {

struct ClosedDoubleRange {
  double min = 0;
  double max = 0;

  bool operator==(const ClosedDoubleRange&) const = default;

  Json toJson() const;
  // Both keys are required. Throws JsonDecodeError.
  static ClosedDoubleRange fromJson(const Json& json);
};

}  // namespace qm
