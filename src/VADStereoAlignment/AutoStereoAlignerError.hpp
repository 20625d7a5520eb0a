#pragma once
// The errors of AutoStereoAligner; what() is the description text.

#include <stdexcept>
#include <string>

namespace qm {

class AutoStereoAlignerError : public std::runtime_error {
 public:
  enum class Kind { imageLoadFailed, notEnoughFeaturePoints, imageSizeMismatch, searchRangeUnusable };

  // "Could not load image at <path>"
  static AutoStereoAlignerError imageLoadFailed(const std::string& path);
  // "Not enough feature points for automatic alignment: <count>"
  static AutoStereoAlignerError notEnoughFeaturePoints(int count);
  // "Left and right images must have the same size"
  static AutoStereoAlignerError imageSizeMismatch();
  // A search range that is not a finite number, or whose grid of candidates is too long to
  // search: "Automatic alignment search range is not usable: <option name>"
  static AutoStereoAlignerError searchRangeUnusable(const std::string& option);

  Kind kind() const { return kind_; }
  // The path of imageLoadFailed, the option of searchRangeUnusable, else empty.
  const std::string& subject() const { return subject_; }
  // The count of notEnoughFeaturePoints, else 0.
  int count() const { return count_; }

 private:
  AutoStereoAlignerError(Kind kind, const std::string& description, std::string subject, int count);

  Kind kind_;
  std::string subject_;
  int count_;
};

}  // namespace qm
