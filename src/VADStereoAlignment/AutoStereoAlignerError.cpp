#include "VADStereoAlignment/AutoStereoAlignerError.hpp"

#include <utility>

namespace qm {

AutoStereoAlignerError::AutoStereoAlignerError(Kind kind, const std::string& description, std::string subject,
                                               int count)
    : std::runtime_error(description), kind_(kind), subject_(std::move(subject)), count_(count) {}

AutoStereoAlignerError AutoStereoAlignerError::imageLoadFailed(const std::string& path) {
  return {Kind::imageLoadFailed, "Could not load image at " + path, path, 0};
}

AutoStereoAlignerError AutoStereoAlignerError::notEnoughFeaturePoints(int count) {
  return {Kind::notEnoughFeaturePoints, "Not enough feature points for automatic alignment: " + std::to_string(count),
          {}, count};
}

AutoStereoAlignerError AutoStereoAlignerError::imageSizeMismatch() {
  return {Kind::imageSizeMismatch, "Left and right images must have the same size", {}, 0};
}

AutoStereoAlignerError AutoStereoAlignerError::searchRangeUnusable(const std::string& option) {
  return {Kind::searchRangeUnusable, "Automatic alignment search range is not usable: " + option, option, 0};
}

}  // namespace qm
