#pragma once
// One imported clip: its path as the user chose it, what the movie reader opens (the clip or
// its readable link), and what probing found. Probe fields start at duration 0, 50 frames per
// second, size 0 x 0 and an undecided drone flag.

#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>

namespace qm {

struct SourceFile {
  QUuid id = QUuid::createUuid();
  QString inputPath;
  QString previewURL;
  double durationSeconds = 0;
  double frameRate = 50.0;
  std::int64_t widthPerEye = 0;
  std::int64_t heightPerEye = 0;
  std::optional<bool> isDrone;

  bool operator==(const SourceFile&) const = default;

  // "4096x4096" once both sizes are at least 1, else "detecting" in the user's language.
  QString resolutionLabel() const;
};

}  // namespace qm
