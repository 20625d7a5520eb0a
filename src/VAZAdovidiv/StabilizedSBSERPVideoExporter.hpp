#pragma once
// Turns one clip's two fisheye eye tracks into a stabilized stereo movie: every frame pair is
// re-projected with the timeline's correcting rotation (and, on OpenCL, the right-eye
// alignment, the per-row rolling-shutter correction and the residual warp grids), placed side
// by side and encoded, or, for MV-HEVC output, encoded as the two views of a two-layer stream
// (left eye the base layer); the first audio track is passed through.
//
// An output path that names the input clip (also through a link) is refused before the clip
// is read. Configuration that can be judged before writing (track indices, backend, codec,
// packing, eye size, a range past the whole frames of a clip cut short, a timeline that ends
// more than one frame before the frames to write, residual grids) is checked before anything
// is created; an output path that is a folder, or
// whose folder cannot be made or written, fails before the first frame is rendered. The movie
// is written under a temporary name and moved into place only when complete, so a failed
// export leaves an earlier movie at the output path untouched, and folders it made are removed
// again. Left and right frames are paired by presentation time, so a frame missing from one
// eye drops only that frame. A reader that fails part-way fails the export.
//
// Blocking: exportVideo() runs on the caller's thread and returns when the movie is complete.
// Each eye's reader decodes a couple of frames ahead on a thread of its own; the encoder and
// the renderers use their own worker threads. One export at a time per exporter.
//
// A ".vad" clip is opened directly (FFmpeg probes the content), so no link to it is made.
//
//   StabilizedSBSERPVideoExporter exporter;
//   StabilizedSBSERPVideoReport report = exporter.exportVideo(options);

#include <memory>

#include "VAZAdovidiv/StabilizedSBSERPVideoOptions.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoReport.hpp"
#include "ZIRUzadided/FisheyeERPOpenCLRenderer.hpp"
#include "ZIRUzadided/FisheyeERPPixelRenderer.hpp"

namespace qm {

class StabilizedSBSERPVideoExporter {
 public:
  // Makes the CPU renderer and, when an OpenCL device builds its kernel, the OpenCL renderer.
  StabilizedSBSERPVideoExporter();
  ~StabilizedSBSERPVideoExporter();
  StabilizedSBSERPVideoExporter(const StabilizedSBSERPVideoExporter&) = delete;
  StabilizedSBSERPVideoExporter& operator=(const StabilizedSBSERPVideoExporter&) = delete;

  // The export ("export" itself is a reserved word). Throws StabilizedSBSERPVideoExporterError
  // for the export's own failures and passes MediaError, filesystem and renderer errors up.
  StabilizedSBSERPVideoReport exportVideo(const StabilizedSBSERPVideoOptions& options);

  bool hasOpenCLRenderer() const;

 private:
  // One eye with the backend's renderer: OpenCL with alignment and row correction, or the CPU
  // renderer with the rotation alone.
  FisheyeERPPixelRenderReport renderERP(const PixelBuffer& source, PixelBuffer& destination, int destinationX,
                                        int destinationY, const FisheyeERPPixelRenderOptions& options,
                                        const StabilizationQuaternion& correction,
                                        const std::optional<ManualEyeAlignment>& alignment,
                                        const std::optional<FisheyeERPRollingShutterCorrection>& rollingShutterCorrection,
                                        StabilizedSBSERPRenderBackend backend);

  FisheyeERPPixelRenderer cpuERPRenderer;
  std::unique_ptr<FisheyeERPOpenCLRenderer> openclERPRenderer;
};

}  // namespace qm
