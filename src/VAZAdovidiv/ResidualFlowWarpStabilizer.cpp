#include "VAZAdovidiv/ResidualFlowWarpStabilizer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "OSVMVHEVCBridge/MVHEVCError.hpp"
#include "OSVMVHEVCBridge/MVHEVCMovieWriterAdaptor.hpp"
#include "OSVMVHEVCBridge/OSVMVHEVCBridge.hpp"
#include "VADCore/FileIdentity.hpp"
#include "VADCore/UTF8Text.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/MediaError.hpp"
#include "VADMedia/MovieWriter.hpp"
#include "VADMedia/VideoFrameReader.hpp"
#include "VAZAdovidiv/ResidualFlowAnalysisSteps.hpp"
#include "VAZAdovidiv/ResidualFlowWarpError.hpp"
#include "VAZAdovidiv/ResidualWarpEngine.hpp"
#include "VAZAdovidiv/StabilizedVideoOutputSettings.hpp"

namespace qm {

namespace {

using WarpError = ResidualFlowWarpError;

constexpr double kFieldOfViewDeg = 180.0;

const char* const kMVHEVCReportNote =
    "MV-HEVC per-eye MeshFlow residual de-warp: reads both layers, de-warps each eye independently, re-writes MV-HEVC "
    "with Apple immersive (half-equirectangular) tags.";

const char* const kReportNote =
    "Per-eye MeshFlow residual de-warp: optical-flow paths are smoothed (Gaussian sigma in frames) and each frame is "
    "warped by (path - smoothedPath) within each eye half. Reduces translation/parallax and lens-mismatch warp left "
    "after rotation stabilization.";

// Options assigned field by field skip the initializer's clamps; the analysis needs its ranges.
void checkAnalysisOptions(const ResidualFlowWarpOptions& options) {
  if (options.eyeCount != 1 && options.eyeCount != 2)
    throw std::invalid_argument("The eye count " + std::to_string(options.eyeCount) + " is not 1 or 2");
  if (options.gridSize < 1 || options.gridSize > ResidualFlowWarpOptions::kMaxGridSize)
    throw std::invalid_argument("The grid size " + std::to_string(options.gridSize) + " is not within 1..." +
                                std::to_string(ResidualFlowWarpOptions::kMaxGridSize));
  if (options.flowScale < DenseOpticalFlow::minSide || options.flowScale > ResidualFlowWarpOptions::kMaxFlowScale)
    throw std::invalid_argument("The flow image size " + std::to_string(options.flowScale) + " is not within " +
                                std::to_string(DenseOpticalFlow::minSide) + "..." +
                                std::to_string(ResidualFlowWarpOptions::kMaxFlowScale));
}

// The encoders take 4:2:0 or 4:2:2 pictures, whose rows and columns come in pairs: a movie of
// odd size cannot be written again at its own size, so it is refused before anything is read.
void checkEvenFrameSize(const MediaTrackInfo& track, const char* picture, const char* encoders) {
  const bool oddWidth = track.width % 2 != 0, oddHeight = track.height % 2 != 0;
  if (!oddWidth && !oddHeight) return;
  const char* odd = oddWidth && oddHeight ? "width and height" : oddWidth ? "width" : "height";
  throw std::invalid_argument(std::string(picture) + " of " + std::to_string(track.width) + " x " +
                              std::to_string(track.height) + " pixels has an odd " + odd + "; " + encoders +
                              " need even sizes");
}

// The frames the track says it holds: its sample count, else its duration at its frame rate.
std::int64_t announcedFrameCount(const MediaTrackInfo& track) {
  if (track.sampleCount > 0) return track.sampleCount;
  const double frames = track.duration.seconds() * static_cast<double>(track.nominalFrameRate);
  return std::isfinite(frames) && frames > 0.0 ? static_cast<std::int64_t>(std::min(std::ceil(frames), 9e18)) : 0;
}

// Decodes one track, turning a failure part-way into the pass's reader error.
class FrameSource {
 public:
  FrameSource(const std::filesystem::path& path, VideoFrameReaderOptions options) : reader_(path, 0, options) {}

  std::optional<VideoFrame> next() {
    try {
      return reader_.next();
    } catch (const MediaError& e) {
      throw WarpError::readerFailed(e.what());
    }
  }

 private:
  VideoFrameReader reader_;
};

// Fractions of the eye's width and height from pixels of it; a zero size gives zeros.
void normalizeGrids(ResidualGridLists& grids, int eyeWidth, int height) {
  const float w = static_cast<float>(eyeWidth), h = static_cast<float>(height);
  for (auto& eye : grids)
    for (auto& grid : eye)
      for (std::size_t i = 0; i < grid.size(); ++i) {
        const float size = i % 2 == 0 ? w : h;
        grid[i] = size > 0.0f ? grid[i] / size : 0.0f;
      }
}

// The writer of the pass: the input's size, exact frame rate, the codec and bit rate, the
// stereo tags of a de-warped movie, and the input's first audio track when asked for.
MovieWriterSettings passWriterSettings(const ResidualFlowWarpOptions& options, const MediaTrackInfo& track,
                                       bool withAudio) {
  StabilizedVideoOutputSettings output = videoOutputSettings(
      track.width, track.height, track.nominalFrameRate, options.codec, StabilizedERPOutputPacking::sbs,
      kFieldOfViewDeg, options.averageBitrate, OutputProjectionKind::equirectangular);
  // Both eye-view flags are set even for one eye; only two eyes are packed side by side.
  if (options.eyeCount != 2) output.writer.stereoMetadata.viewPacking.reset();
  output.writer.outputPath = options.outputURL;
  if (track.frameRate.valid()) output.writer.frameRate = track.frameRate;
  if (withAudio) output.writer.audio.push_back(AudioPassthrough{.sourcePath = options.inputURL, .audioTrackIndex = 0});
  return output.writer;
}

// The grids of every eye for one frame: frames past the analysis reuse each eye's last grid.
std::vector<std::vector<float>> gridsForFrame(const ResidualWarpGrids& grids, int eyeCount, std::int64_t frame) {
  std::vector<std::vector<float>> out;
  for (int e = 0; e < eyeCount; ++e) {
    const auto& eyeGrids = grids.grids[static_cast<std::size_t>(e)];
    const auto index = static_cast<std::size_t>(std::min<std::int64_t>(frame, static_cast<std::int64_t>(eyeGrids.size()) - 1));
    out.push_back(eyeGrids[index]);
  }
  return out;
}

// Tells the frame observer of each frame that reached the pass's movie since it was last
// told: the encoder gives frames back some frames after it took them.
class WrittenFrameCount {
 public:
  explicit WrittenFrameCount(const ResidualFlowWarpStabilizer::FrameObserver& observer) : observer_(observer) {}

  void update(std::int64_t framesInMovie) {
    while (told_ < framesInMovie) {
      ++told_;
      if (observer_) observer_(told_);
    }
  }

 private:
  const ResidualFlowWarpStabilizer::FrameObserver& observer_;
  std::int64_t told_ = 0;
};

// Puts the frames the encoder still holds into the pass's movie, telling `written` of each,
// then completes the movie and moves it into place.
void finishMovie(MovieWriter& writer, WrittenFrameCount& written) {
  try {
    writer.endVideo([&](std::int64_t framesInMovie) { written.update(framesInMovie); });
    writer.finish();
  } catch (const MediaError& e) {
    throw WarpError::writerFailed(e.what());
  }
  if (writer.status() != WriterStatus::completed) throw WarpError::writerFailed(writer.errorMessage());
}

// The report of a pass: `analysedFrames` counts the frames of the analysis, not those written.
ResidualFlowWarpReport passReport(const ResidualFlowWarpOptions& options, std::int64_t analysedFrames, int eyeCount,
                                  double rawResidualRMSPixels, const char* note) {
  ResidualFlowWarpReport report;
  report.inputPath = pathText(options.inputURL);
  report.outputPath = pathText(options.outputURL);
  report.frameCount = static_cast<int>(std::min<std::int64_t>(analysedFrames, 2147483647));
  report.eyeCount = eyeCount;
  report.gridSize = options.gridSize;
  report.smoothingSigmaFrames = options.smoothingSigmaFrames;
  report.strength = options.strength;
  report.rawResidualRMSPixels = rawResidualRMSPixels;
  report.note = note;
  return report;
}

// The next access unit's two eyes, or nothing at the end; access units without both layers
// are skipped. A refused or damaged movie becomes the pass's reader error.
std::optional<std::array<PixelBuffer, 2>> nextStereoPair(MVHEVCMovieReader& reader, MediaTime* time) {
  try {
    while (auto sample = reader.next()) {
      if (auto eyes = OSVMVHEVCExtractStereoPixelBuffers(&sample->sampleBuffer)) {
        *time = sample->presentationTime;
        return eyes;
      }
    }
  } catch (const MediaError& e) {
    throw WarpError::readerFailed(e.what());
  } catch (const MVHEVCError& e) {
    throw WarpError::readerFailed(e.what());
  }
  return std::nullopt;
}

// The two-layer writer of the MV-HEVC pass: one eye's size, the exact frame rate, 10-bit
// MV-HEVC for the codecs rendered in half floats (8-bit otherwise), the stereo tags of an
// MV-HEVC movie, and the input's first audio track when asked for.
MovieWriterSettings mvhevcPassWriterSettings(const ResidualFlowWarpOptions& options, const MediaTrackInfo& track,
                                             bool withAudio) {
  StabilizedVideoOutputSettings output = videoOutputSettings(
      track.width, track.height, track.nominalFrameRate, options.codec, StabilizedERPOutputPacking::mvhevc,
      kFieldOfViewDeg, options.averageBitrate, OutputProjectionKind::equirectangular);
  output.writer.outputPath = options.outputURL;
  output.writer.sourcePaths = {options.inputURL};
  if (track.frameRate.valid()) output.writer.frameRate = track.frameRate;
  if (withAudio) output.writer.audio.push_back(AudioPassthrough{.sourcePath = options.inputURL, .audioTrackIndex = 0});
  useMVHEVCEncoder(output, usesTenBitRender(options.codec) ? 10 : 8);
  return output.writer;
}

void checkEyeSize(const PixelBuffer& eye, const MediaTrackInfo& track) {
  if (eye.width() != track.width || eye.height() != track.height)
    throw WarpError::readerFailed("an eye of " + std::to_string(eye.width()) + " x " + std::to_string(eye.height()) +
                              " pixels in a movie of " + std::to_string(track.width) + " x " +
                              std::to_string(track.height));
}

}  // namespace

ResidualFlowWarpStabilizer::ResidualFlowWarpStabilizer(FrameObserver frameObserver, AnalysisObserver analysisObserver)
    : frameObserver_(std::move(frameObserver)), analysisObserver_(std::move(analysisObserver)) {}

ResidualWarpGrids ResidualFlowWarpStabilizer::analyzeGrids(const ResidualFlowWarpOptions& options) const {
  checkAnalysisOptions(options);
  const MediaAsset asset = MediaAsset::open(options.inputURL);
  if (asset.trackCount(MediaKind::video) == 0) throw WarpError::noVideoTrack();
  const MediaTrackInfo& track = asset.track(MediaKind::video, 0);
  const int E = options.eyeCount, G = options.gridSize;
  checkResidualMemoryBudget(announcedFrameCount(track), E, G);

  FrameSource source(options.inputURL, VideoFrameReaderOptions{.pixelFormat = PixelFormat::BGRA8, .readAhead = 1});
  std::vector<ResidualEyeFlowState> eyes(static_cast<std::size_t>(E));
  std::int64_t frames = 0;
  // The eye size grids are normalized by: that of the first frame.
  int eyeWidth = 0, height = 0;
  while (auto frame = source.next()) {
    if (frame->pixels.empty()) continue;
    // A movie longer than its tables said must not outgrow the budget either.
    checkResidualMemoryBudget(frames + 1, E, G);
    if (frames == 0) {
      eyeWidth = frame->pixels.width() / E;
      height = frame->pixels.height();
    }
    appendFrameFlows(frame->pixels, options, eyes);
    ++frames;
    if (analysisObserver_) analysisObserver_(frames);
  }
  if (frames == 0) throw WarpError::noFrames();

  ResidualGridLists flows;
  for (auto& eye : eyes) flows.push_back(std::move(eye.flows));
  ResidualBuildResult built = buildResidual(flows, E, G, options);
  flows.clear();
  normalizeGrids(built.residual, eyeWidth, height);
  return ResidualWarpGrids{E, G, std::move(built.residual), built.rawRMS};
}

ResidualFlowWarpReport ResidualFlowWarpStabilizer::run(const ResidualFlowWarpOptions& options) const {
  // Refused before anything is read or created: writing over the input would destroy it.
  if (refersToSameFile(options.inputURL, options.outputURL))
    throw WarpError::writerFailed("the output path names the input movie");
  if (!(options.strength >= 0.0 && options.strength <= 1.0))
    throw std::invalid_argument("The warp strength is not within 0...1");
  if (options.mvhevc) {
    ResidualFlowWarpOptions twoEyes = options;
    twoEyes.eyeCount = 2;
    checkAnalysisOptions(twoEyes);
    return runMVHEVC(twoEyes);
  }
  checkAnalysisOptions(options);

  const MediaAsset asset = MediaAsset::open(options.inputURL);
  if (asset.trackCount(MediaKind::video) == 0) throw WarpError::noVideoTrack();
  const MediaTrackInfo track = asset.track(MediaKind::video, 0);
  checkEvenFrameSize(track, "A frame", "the encoders");
  const bool withAudio = options.includeAudio && asset.trackCount(MediaKind::audio) > 0;

  // The warp needs OpenCL: find out before the long analysis.
  ResidualWarpEngine engine;

  const ResidualWarpGrids grids = analyzeGrids(options);
  if (grids.grids.size() < static_cast<std::size_t>(options.eyeCount) || grids.grids[0].empty())
    throw WarpError::noFrames();
  for (int e = 1; e < options.eyeCount; ++e)
    if (grids.grids[static_cast<std::size_t>(e)].empty()) throw WarpError::noFrames();

  // Frame loop: decode, warp, encode; audio is copied by the writer as the frames pass.
  const PixelFormat format = usesTenBitRender(options.codec) ? PixelFormat::RGBAHalf : PixelFormat::BGRA8;
  FrameSource source(options.inputURL, VideoFrameReaderOptions{.pixelFormat = format, .readAhead = 2});
  std::optional<MovieWriter> writer;
  try {
    writer.emplace(passWriterSettings(options, track, withAudio));
  } catch (const MediaError& e) {
    throw WarpError::writerFailed(e.what());
  }
  // Kept across frames; the warp writes every pixel of it.
  PixelBuffer warped = PixelBuffer::uninitialized(format, track.width, track.height);
  const auto strength = static_cast<float>(options.strength);
  std::int64_t written = 0;
  WrittenFrameCount inMovie(frameObserver_);
  while (auto frame = source.next()) {
    if (frame->pixels.empty()) continue;  // nothing to show: dropped, the grid index stays
    if (frame->pixels.width() != warped.width() || frame->pixels.height() != warped.height())
      throw WarpError::readerFailed("a frame of " + std::to_string(frame->pixels.width()) + " x " +
                                std::to_string(frame->pixels.height()) + " pixels in a movie of " +
                                std::to_string(warped.width()) + " x " + std::to_string(warped.height()));
    // A frame whose warp fails is never written unwarped: the engine's error ends the pass.
    engine.warp(frame->pixels, warped, gridsForFrame(grids, options.eyeCount, written), grids.gridSize, strength);
    try {
      writer->appendFrame(warped, frame->presentationTime);
    } catch (const MediaError& e) {
      throw WarpError::writerFailed(e.what());
    }
    ++written;
    inMovie.update(writer->videoSamplesInFile());
  }
  finishMovie(*writer, inMovie);

  return passReport(options, static_cast<std::int64_t>(grids.grids[0].size()), options.eyeCount,
                    grids.rawResidualRMSPixels, kReportNote);
}

MVHEVCMovieReader ResidualFlowWarpStabilizer::mvhevcReaderOutput(const std::filesystem::path& movie,
                                                                PixelFormat pixelFormat) const {
  try {
    return MVHEVCMovieReader(movie, 0, MVHEVCMovieReaderOptions{.pixelFormat = pixelFormat});
  } catch (const MVHEVCError& e) {
    throw WarpError::readerFailed(e.what());
  } catch (const MediaError& e) {
    if (e.kind() == MediaError::Kind::openFailed) throw;
    if (e.kind() == MediaError::Kind::trackNotFound) throw WarpError::noVideoTrack();
    throw WarpError::readerFailed(e.what());
  }
}

ResidualFlowWarpReport ResidualFlowWarpStabilizer::runMVHEVC(const ResidualFlowWarpOptions& options) const {
  // The MV-HEVC reader opens the movie first: it names a copy that is damaged or cut short,
  // wherever it was cut, as such.
  std::optional<MVHEVCMovieReader> analysisReader = mvhevcReaderOutput(options.inputURL, PixelFormat::BGRA8);
  const MediaTrackInfo track = analysisReader->track();
  checkEvenFrameSize(track, "An eye", "MV-HEVC views");
  const MediaAsset asset = MediaAsset::open(options.inputURL);
  const bool withAudio = options.includeAudio && asset.trackCount(MediaKind::audio) > 0;
  const int G = options.gridSize;
  checkResidualMemoryBudget(announcedFrameCount(track), 2, G);
  // The warp needs OpenCL: find out before the long analysis.
  ResidualWarpEngine engine;

  // First pass: each eye's flow, each eye measured as a whole picture of its own.
  ResidualFlowWarpOptions oneEye = options;
  oneEye.eyeCount = 1;
  std::array<std::vector<ResidualEyeFlowState>, 2> eyes{std::vector<ResidualEyeFlowState>(1),
                                                        std::vector<ResidualEyeFlowState>(1)};
  std::int64_t analysed = 0;
  MediaTime analysedTime;
  while (auto pair = nextStereoPair(*analysisReader, &analysedTime)) {
    checkResidualMemoryBudget(analysed + 1, 2, G);
    for (int e = 0; e < 2; ++e) appendFrameFlows((*pair)[static_cast<std::size_t>(e)], oneEye, eyes[static_cast<std::size_t>(e)]);
    ++analysed;
    if (analysisObserver_) analysisObserver_(analysed);
  }
  analysisReader.reset();
  if (analysed == 0) throw WarpError::noFrames();
  ResidualGridLists flows{std::move(eyes[0][0].flows), std::move(eyes[1][0].flows)};
  ResidualBuildResult built = buildResidual(flows, 2, G, options);
  flows.clear();
  normalizeGrids(built.residual, track.width, track.height);
  ResidualWarpGrids grids{2, G, std::move(built.residual), built.rawRMS};

  // Second pass: both eyes at full size, warped and written as a two-layer movie.
  const PixelFormat format = usesTenBitRender(options.codec) ? PixelFormat::RGBAHalf : PixelFormat::BGRA8;
  MVHEVCMovieReader reader = mvhevcReaderOutput(options.inputURL, format);
  std::optional<MovieWriter> writer;
  try {
    writer.emplace(mvhevcPassWriterSettings(options, track, withAudio));
  } catch (const MediaError& e) {
    throw WarpError::writerFailed(e.what());
  } catch (const MVHEVCError& e) {
    throw WarpError::writerFailed(e.what());
  }
  MVHEVCMovieWriterAdaptor adaptor(*writer);
  // Kept across frames; the warp writes every pixel of them.
  std::array<PixelBuffer, 2> warped{PixelBuffer::uninitialized(format, track.width, track.height),
                                    PixelBuffer::uninitialized(format, track.width, track.height)};
  const auto strength = static_cast<float>(options.strength);
  std::int64_t written = 0;
  WrittenFrameCount inMovie(frameObserver_);
  MediaTime time;
  while (auto pair = nextStereoPair(reader, &time)) {
    const std::vector<std::vector<float>> frameGrids = gridsForFrame(grids, 2, written);
    for (std::size_t e = 0; e < 2; ++e) {
      checkEyeSize((*pair)[e], track);
      // A frame whose warp fails is never written unwarped: the engine's error ends the pass.
      engine.warp((*pair)[e], warped[e], {frameGrids[e]}, G, strength);
    }
    std::optional<OSVMVHEVCBridgeError> bridgeError;
    if (!OSVMVHEVCAppendStereoPixelBuffers(&adaptor, &warped[0], &warped[1], time.value, time.timescale, &bridgeError)) {
      std::string message = writer->errorMessage();
      if (message.empty() && bridgeError) message = bridgeError->message;
      if (message.empty()) message = "MV-HEVC append";
      throw WarpError::writerFailed(message);
    }
    ++written;
    inMovie.update(writer->videoSamplesInFile());
  }
  finishMovie(*writer, inMovie);

  return passReport(options, analysed, 2, grids.rawResidualRMSPixels, kMVHEVCReportNote);
}

}  // namespace qm
