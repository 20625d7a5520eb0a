#pragma once
// The right eye's yaw, pitch, roll and focal scale for a lens profile of the camera's raw
// fisheye, read from the stereo alignment file the settings name. Any problem (no file named,
// unreadable, larger than 1 MiB, not a calibration, no fisheye or equirectangular alignment)
// gives the identity: 0°, 0°, 0° and scale 1.

#include "QuillmontApp/core/ILPDExport.hpp"
#include "QuillmontApp/core/StabSettings.hpp"

namespace qm {

// A shift stands in for a view angle that is exactly 0: the normalized shift times the field
// of view of the alignment's space (the output's for equirectangular alignments, the lens's
// otherwise). The path is trimmed of surrounding blanks, as the export job trims it.
ILPDExport::RightEyeAlignment lensProfileRightAlignment(const StabSettings& settings);

}  // namespace qm
