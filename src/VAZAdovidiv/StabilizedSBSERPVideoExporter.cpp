#include "VAZAdovidiv/StabilizedSBSERPVideoExporter.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "OSVMVHEVCBridge/MVHEVCMovieVideoEncoder.hpp"
#include "OSVMVHEVCBridge/MVHEVCMovieWriterAdaptor.hpp"
#include "OSVMVHEVCBridge/OSVMVHEVCBridge.hpp"
#include "VADCore/FileIdentity.hpp"
#include "VADCore/NumberText.hpp"
#include "VADCore/OutputFolder.hpp"
#include "VADCore/PixelBufferPool.hpp"
#include "VADCore/UTF8Text.hpp"
#include "VADMedia/MediaAsset.hpp"
#include "VADMedia/MediaError.hpp"
#include "VADMedia/MovieWriter.hpp"
#include "VADMedia/VideoFrameReader.hpp"
#include "VADStabilization/StabilizationQualityAnalyzer.hpp"
#include "VADStereoAlignment/AlignmentImageTransform.hpp"
#include "VAZAdovidiv/BackgroundFrameWriter.hpp"
#include "VAZAdovidiv/ResidualWarpEngine.hpp"
#include "VAZAdovidiv/RightEyeAlignmentPass.hpp"
#include "VAZAdovidiv/RollingShutterVisualCalibrator.hpp"
#include "VAZAdovidiv/StabilizedSBSERPExportSteps.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoExporterError.hpp"
#include "VAZAdovidiv/StabilizedVideoOutputSettings.hpp"

namespace qm {

namespace {

using Error = StabilizedSBSERPVideoExporterError;
using Backend = StabilizedSBSERPRenderBackend;

constexpr std::int64_t kMaxFrameIndex = std::int64_t{1} << 50;
// Larger than any encoder takes; keeps the side-by-side width far inside an int.
constexpr int kMaxEyeSide = 16384;

// Reads one eye, turning a failure part-way into the export's reader error.
class EyeReader {
 public:
  EyeReader(const std::filesystem::path& path, int videoTrackIndex, const VideoFrameReaderOptions& options)
      : reader_(path, videoTrackIndex, options) {}

  // The next frame, or nothing at the end of the eye's track or window.
  std::optional<VideoFrame> next() {
    try {
      return reader_.next();
    } catch (const MediaError& e) {
      throw Error::readerFailed(e.what());
    }
  }

 private:
  VideoFrameReader reader_;
};

}  // namespace

StabilizedSBSERPVideoExporter::StabilizedSBSERPVideoExporter() {
  try {
    openclERPRenderer = std::make_unique<FisheyeERPOpenCLRenderer>();
  } catch (const std::exception&) {
    openclERPRenderer.reset();  // no usable OpenCL device: the CPU renderer serves alone
  }
}

StabilizedSBSERPVideoExporter::~StabilizedSBSERPVideoExporter() = default;

bool StabilizedSBSERPVideoExporter::hasOpenCLRenderer() const { return openclERPRenderer != nullptr; }

FisheyeERPPixelRenderReport StabilizedSBSERPVideoExporter::renderERP(
    const PixelBuffer& source, PixelBuffer& destination, int destinationX, int destinationY,
    const FisheyeERPPixelRenderOptions& options, const StabilizationQuaternion& correction,
    const std::optional<ManualEyeAlignment>& alignment,
    const std::optional<FisheyeERPRollingShutterCorrection>& rollingShutterCorrection, Backend backend) {
  if (backend == Backend::opencl) {
    if (!openclERPRenderer) throw Error::make(Error::Kind::openclRendererUnavailable);
    return openclERPRenderer->render(source, destination, destinationX, destinationY, options, correction, alignment,
                                     rollingShutterCorrection);
  }
  return cpuERPRenderer.renderBGRA(source, destination, destinationX, destinationY, options, correction);
}

StabilizedSBSERPVideoReport StabilizedSBSERPVideoExporter::exportVideo(const StabilizedSBSERPVideoOptions& options) {
  auto progress = [&](double fraction, const std::string& message) {
    if (options.progressHandler) options.progressHandler(fraction, message);
  };
  progress(0.0, "Preparing export");
  // The movie must never replace the clip it is made from, whatever path names it.
  if (refersToSameFile(options.outputURL, options.inputURL))
    throw std::invalid_argument("The output file " + options.outputURL.string() + " is the input clip " +
                                options.inputURL.string() + "; choose another output file");

  // The clip and its eye tracks. FFmpeg probes the content, so any file name opens directly.
  const MediaAsset asset = MediaAsset::open(options.inputURL);
  const int videoTrackCount = asset.trackCount(MediaKind::video);
  for (int index : {options.leftVideoTrackIndex, options.rightVideoTrackIndex})
    if (index < 0 || index >= videoTrackCount) throw Error::missingVideoTrack(index);
  const MediaTrackInfo leftTrack = asset.track(MediaKind::video, options.leftVideoTrackIndex);
  const int sourceAudioTrackCount = asset.trackCount(MediaKind::audio);
  const float nominalFrameRate = leftTrack.nominalFrameRate;
  const StabilizedExportWindow window = StabilizedExportWindow::make(
      options.startSeconds, options.endSeconds, options.maxFrames, asset.duration().seconds(), nominalFrameRate);
  checkWindowShowsVideo(window, leftTrack, asset.track(MediaKind::video, options.rightVideoTrackIndex));
  std::optional<MediaTrackInfo> firstAudio;
  if (sourceAudioTrackCount > 0) firstAudio = asset.track(MediaKind::audio, 0);
  const AudioDecision audio = decideAudio(options.includeAudio, firstAudio, window);

  // Everything that can be refused without touching the disk is refused here.
  const PixelFormat pixelFormat = usesTenBitRender(options.codec) ? PixelFormat::RGBAHalf : PixelFormat::BGRA8;
  const Backend backend = resolveRenderBackend(options.renderBackend, pixelFormat, hasOpenCLRenderer());
  const int perEyeWidth = std::max(options.outputWidthPerEye, 16);
  const int perEyeHeight = std::max(options.outputHeightPerEye, 16);
  if (options.outputPacking == StabilizedERPOutputPacking::mvhevc) {
    if (!OSVMVHEVCCanEncodeStereo()) throw Error::make(Error::Kind::mvhevcEncodingUnavailable);
    if (options.codec != StereoVideoCodec::hevcMain10) throw Error::unsupportedCodec(Error::kMVHEVCNeedsMain10);
  }
  const bool mvhevc = options.outputPacking == StabilizedERPOutputPacking::mvhevc;
  if (perEyeWidth > kMaxEyeSide || perEyeHeight > kMaxEyeSide)
    throw std::invalid_argument("An eye of " + std::to_string(perEyeWidth) + " x " + std::to_string(perEyeHeight) +
                                " pixels is larger than the " + std::to_string(kMaxEyeSide) + " pixels per side an export can make");
  // The encoders take 4:2:0 or 4:2:2 pictures, whose rows come in pairs; the side-by-side width
  // is always even.
  if (perEyeHeight % 2 != 0)
    throw std::invalid_argument("An eye height of " + std::to_string(perEyeHeight) +
                                " pixels is odd; the encoders need an even height");
  if (mvhevc && perEyeWidth % 2 != 0)
    throw std::invalid_argument("An eye width of " + std::to_string(perEyeWidth) +
                                " pixels is odd; MV-HEVC views need an even width");
  // Side by side both eyes share one picture; MV-HEVC gives each eye a view of its own.
  const int outputWidth = mvhevc ? perEyeWidth : 2 * perEyeWidth;
  checkClipIsWholeThroughWindow(asset, window);
  const std::int64_t frameCount = exportFrameCount(window, options.maxFrames, leftTrack.sampleCount);
  checkFramesBeforeTelemetryGap(options.timeline, window, frameCount);
  checkTimelineCoversFrames(options.timeline.samples.size(), window, frameCount);

  // The residual warp runs on OpenCL only; on the CPU backend the grids are held, not applied.
  std::optional<ResidualWarpEngine> warpEngine;
  if (options.residualGrids && backend == Backend::opencl) {
    checkResidualGrids(*options.residualGrids, options.residualStrength);
    warpEngine.emplace();
  }

  // Output folder and readers. A path that cannot take the movie fails here, before any
  // frame is rendered; folders made for a failed export are removed again.
  std::optional<OutputFolder> outputFolder;
  try {
    outputFolder.emplace(options.outputURL);
  } catch (const std::system_error& e) {
    throw Error::writerFailed(MediaError(MediaError::Kind::writeFailed, options.outputURL, e.what()).what());
  }
  // Eyes are decoded in the render format, except that 8-bit eyes stay 8-bit: the OpenCL
  // renderer reads them into half-float output just as well, with half the memory traffic.
  auto readerOptionsFor = [&](int videoTrackIndex) {
    const int bits = asset.track(MediaKind::video, videoTrackIndex).bitsPerRawSample;
    const bool eightBit = bits == 8 && backend == Backend::opencl;
    // Two frames decoded ahead on the reader's own thread overlap decoding with rendering.
    return VideoFrameReaderOptions{.pixelFormat = eightBit ? PixelFormat::BGRA8 : pixelFormat,
                                   .timeRange = window.readerTimeRange,
                                   .readAhead = 2};
  };
  EyeReader leftReader(options.inputURL, options.leftVideoTrackIndex, readerOptionsFor(options.leftVideoTrackIndex));
  EyeReader rightReader(options.inputURL, options.rightVideoTrackIndex, readerOptionsFor(options.rightVideoTrackIndex));

  // Rolling shutter, decided once.
  // Rolling shutter, decided once; the visual refinement renders a short stretch of the left
  // eye with this exporter's OpenCL renderer.
  // The calibration's own failures are noted and the export goes on without it, but a progress
  // handler that throws (a cancelled export) must still end the export.
  std::exception_ptr progressFailure;
  const RollingShutterRefine refine = [&](std::optional<double> manualReadout) {
    try {
      progress(0.02, "Calibrating rolling shutter");
    } catch (...) {
      progressFailure = std::current_exception();
      throw;
    }
    RollingShutterVisualCalibrator calibrator(
        [this](const PixelBuffer& source, PixelBuffer& destination, const FisheyeERPPixelRenderOptions& renderOptions,
               const StabilizationQuaternion& correction,
               const std::optional<FisheyeERPRollingShutterCorrection>& rollingShutterCorrection) {
          openclERPRenderer->renderBGRA(source, destination, 0, 0, renderOptions, correction, std::nullopt,
                                        rollingShutterCorrection);
        });
    const double calibrationStart = window.start >= 0.0 ? window.start : 0.0;
    const double calibrationDuration = std::clamp(window.duration > 0.0 ? window.duration : 2.0, 0.2, 2.0);
    return calibrator.refine(options.inputURL, options.leftVideoTrackIndex, options.timeline, nominalFrameRate,
                             options.inputFovDeg, options.outputFovDeg, *options.rollingShutterAutoCalibration,
                             manualReadout, options.rollingShutterStrength, options.rollingShutterScanDirection,
                             RollingShutterVisualCalibrationOptions(calibrationStart, calibrationDuration, 384, 384,
                                                                    10, 2.0));
  };
  const RollingShutterDecision rollingShutter = decideRollingShutter(options, backend, hasOpenCLRenderer(), refine);
  if (progressFailure) std::rethrow_exception(progressFailure);

  // The writer.
  StabilizedVideoOutputSettings output =
      videoOutputSettings(outputWidth, perEyeHeight, nominalFrameRate, options.codec, options.outputPacking,
                          options.outputFovDeg, options.averageBitrate, options.projectionKind);
  output.writer.outputPath = options.outputURL;
  output.writer.sourcePaths = {options.inputURL};
  if (leftTrack.frameRate.valid()) output.writer.frameRate = leftTrack.frameRate;
  if (audio.included) {
    AudioPassthrough passthrough{.sourcePath = options.inputURL, .audioTrackIndex = 0, .sourceStart = window.startTime};
    if (window.readerTimeRange) passthrough.sourceEnd = window.readerTimeRange->end();
    output.writer.audio.push_back(std::move(passthrough));
  }
  if (mvhevc) {
    try {
      useMVHEVCEncoder(output, 10);
    } catch (const std::exception& e) {
      throw Error::writerFailed(e.what());
    }
  }
  MovieWriter writer(output.writer);
  MVHEVCMovieWriterAdaptor taggedBufferGroupAdaptor(writer);
  progress(0.03, "Rendering stabilized frames");

  // Values for the loop.
  FisheyeERPPixelRenderOptions renderOptions;
  renderOptions.outputWidth = perEyeWidth;
  renderOptions.outputHeight = perEyeHeight;
  renderOptions.inputFovDeg = options.inputFovDeg;
  renderOptions.outputFovDeg = options.outputFovDeg;
  renderOptions.distortionK1 = options.distortionK1;
  renderOptions.distortionK2 = options.distortionK2;
  renderOptions.distortionK3 = options.distortionK3;
  renderOptions.distortionK4 = options.distortionK4;
  renderOptions.projectionKind = options.projectionKind;
  const std::optional<ManualEyeAlignment> rightEyeAlignment =
      AlignmentImageTransform::rightEyeAlignment(options.calibration, AlignmentSpace::erp);
  std::optional<StabilizationQuaternion> rightEyeRotationInverse;
  if (options.rightEyeAlignmentRotation) rightEyeRotationInverse = options.rightEyeAlignmentRotation->inverse();
  const StabilizationQualityReport quality = StabilizationQualityAnalyzer().analyze(options.timeline);

  std::int64_t writtenFrames = 0;
  double invalidPixelSum = 0.0;
  double maxAppliedCorrection = 0.0;
  // The pictures handed to the encoder come from pools: one is being written while the next is
  // rendered, and each goes back when the writer is done with it. Each is rendered whole (the
  // eyes' rectangles tile it, invalid pixels included), so a recycled one needs no clearing.
  PixelBufferPool outputPictures(2), rightViewPictures(2);
  PixelBuffer scratchBuffer;  // the unwarped frame, made when the first frame is warped
  // The CPU renderer cannot align: the right eye goes through this buffer and the alignment pass.
  PixelBuffer intermediateBuffer;
  if (backend == Backend::cpu && rightEyeAlignment)
    intermediateBuffer = RightEyeAlignmentPass::makeBGRAIntermediatePixelBuffer(perEyeWidth, perEyeHeight);

  // Frames of the two eyes belong together when their times are within half a frame.
  const double halfFrameSeconds = 0.5 / window.rate;
  const double durationSeconds = asset.duration().seconds();
  std::optional<double> firstSourceSeconds;
  std::int64_t firstFrameNumber = 0;
  std::int64_t previousSlot = -1;

  // Progress counts the frames in the movie, not those handed to the encoder: its look-ahead
  // and frame threads hold many, and give the last ones back only while the video is ended. The
  // bar takes half its step from each frame rendered and half from each frame in the movie, so
  // it also moves while a short export renders frames the encoder holds every one of. It is
  // reported after each frame rendered and each frame the encoder gives back at the end.
  std::int64_t reportedFrames = 0;
  auto reportFramesInMovie = [&](std::int64_t framesInMovie) {
    reportedFrames = framesInMovie;
    const auto share = [&](std::int64_t frames) {
      return std::min(static_cast<double>(frames) / static_cast<double>(window.expectedFrameCount), 1.0);
    };
    const double fraction = 0.03 + 0.46 * (share(writtenFrames) + share(framesInMovie));
    if (framesInMovie == 0) {
      progress(fraction, "Rendering stabilized frames");
      return;
    }
    progress(fraction, "Rendering frame " + std::to_string(framesInMovie) + "/" +
                           std::to_string(window.expectedFrameCount));
  };

  // Declared after the writer, so that it stops before the writer goes away.
  BackgroundFrameWriter frameWriter([&](const PixelBuffer& picture, const PixelBuffer& rightView,
                                        MediaTime presentationTime) {
    if (mvhevc) {
      std::optional<OSVMVHEVCBridgeError> bridgeError;
      if (!OSVMVHEVCAppendStereoPixelBuffers(&taggedBufferGroupAdaptor, &picture, &rightView, presentationTime.value,
                                             presentationTime.timescale, &bridgeError)) {
        std::string message = writer.errorMessage();
        if (message.empty() && bridgeError) message = bridgeError->message;
        if (message.empty()) message = "Could not append MV-HEVC tagged buffer group";
        throw Error::writerFailed(message);
      }
      return;
    }
    try {
      writer.appendFrame(picture, presentationTime);
    } catch (const MediaError& e) {
      throw Error::writerFailed(e.what());
    }
  });

  if (!options.maxFrames || *options.maxFrames >= 1) {
    std::optional<VideoFrame> left = leftReader.next();
    std::optional<VideoFrame> right = left ? rightReader.next() : std::nullopt;
    while (left && right) {
      // Pair by presentation time: the earlier frame of an unmatched pair is dropped alone.
      const double leftSeconds = left->presentationTime.seconds();
      const double rightSeconds = right->presentationTime.seconds();
      if (std::fabs(leftSeconds - rightSeconds) >= halfFrameSeconds) {
        if (leftSeconds < rightSeconds)
          left = leftReader.next();
        else
          right = rightReader.next();
        continue;
      }
      if (leftSeconds > durationSeconds) break;

      // Timeline position: the first frame's own number (its time in frames, rounded; a start
      // within a frame reads that frame), then one per frame interval since it (for an
      // unbroken clip this is the count of written frames).
      if (!firstSourceSeconds) {
        firstSourceSeconds = leftSeconds;
        firstFrameNumber = roundClamped(leftSeconds * window.rate, 0, kMaxFrameIndex, 0);
      }
      std::int64_t slot = roundClamped((leftSeconds - *firstSourceSeconds) * window.rate, 0, kMaxFrameIndex, 0);
      if (slot <= previousSlot) slot = previousSlot + 1;
      previousSlot = slot;
      const std::int64_t frameIndex = firstFrameNumber + slot;

      const StabilizationFrameTransform transform = options.timeline.transform(frameIndex);
      const StabilizationQuaternion& frameCorrection = transform.correction;
      const auto rowCorrection = rollingCorrection(frameIndex, rollingShutter, nominalFrameRate, options.timeline);
      const MediaTime presentationTime = window.startTime.value == 0
                                             ? left->presentationTime
                                             : left->presentationTime - window.startTime;

      StabilizationQuaternion rightRotation = frameCorrection;
      std::optional<ManualEyeAlignment> rightFrameAlignment = rightEyeAlignment;
      if (rightEyeRotationInverse) {
        rightRotation = rightEyeRotationInverse->multiplied(frameCorrection);
        rightFrameAlignment.reset();
      }

      PixelBuffer outputBuffer = outputPictures.acquire(pixelFormat, outputWidth, perEyeHeight);  // the left view for MV-HEVC
      PixelBuffer rightViewBuffer;
      if (mvhevc) rightViewBuffer = rightViewPictures.acquire(pixelFormat, perEyeWidth, perEyeHeight);
      FisheyeERPPixelRenderReport leftReport, rightReport;
      if (mvhevc) {
        // Each eye into its own view; the residual grids are applied by a later pass.
        leftReport = renderERP(left->pixels, outputBuffer, 0, 0, renderOptions, frameCorrection, std::nullopt,
                               rowCorrection, backend);
        rightReport = renderERP(right->pixels, rightViewBuffer, 0, 0, renderOptions, rightRotation,
                                rightFrameAlignment, rowCorrection, backend);
      } else if (backend == Backend::opencl) {
        // Both eyes in one call, into the scratch buffer when this frame is warped afterwards.
        std::optional<std::vector<std::vector<float>>> frameGrids;
        if (warpEngine) frameGrids = residualGridsForFrame(*options.residualGrids, writtenFrames);
        if (frameGrids && frameGrids->size() != 2) frameGrids.reset();  // side by side needs both eyes
        PixelBuffer& target = frameGrids ? scratchBuffer : outputBuffer;
        if (frameGrids && target.empty()) target = PixelBuffer::uninitialized(pixelFormat, outputWidth, perEyeHeight);
        const auto reports = openclERPRenderer->renderStereo(
            {{left->pixels, 0, 0, frameCorrection, std::nullopt, rowCorrection},
             {right->pixels, perEyeWidth, 0, rightRotation, rightFrameAlignment, rowCorrection}},
            target, renderOptions);
        leftReport = reports.at(0);
        rightReport = reports.at(1);
        if (frameGrids)
          warpEngine->warp(scratchBuffer, outputBuffer, *frameGrids, options.residualGrids->gridSize,
                           static_cast<float>(options.residualStrength));
      } else {
        leftReport = renderERP(left->pixels, outputBuffer, 0, 0, renderOptions, frameCorrection, std::nullopt,
                               rowCorrection, backend);
        if (rightFrameAlignment && !intermediateBuffer.empty()) {
          rightReport = renderERP(right->pixels, intermediateBuffer, 0, 0, renderOptions, rightRotation, std::nullopt,
                                  rowCorrection, backend);
          RightEyeAlignmentPass::copyAlignedRightEye(intermediateBuffer, outputBuffer, perEyeWidth, 0,
                                                     *rightFrameAlignment);
        } else {
          rightReport = renderERP(right->pixels, outputBuffer, perEyeWidth, 0, renderOptions, rightRotation,
                                  std::nullopt, rowCorrection, backend);
        }
      }

      frameWriter.submit(std::move(outputBuffer), std::move(rightViewBuffer), presentationTime);

      ++writtenFrames;
      invalidPixelSum += (leftReport.invalidPixelRatio + rightReport.invalidPixelRatio) * 0.5;
      if (maxAppliedCorrection <= transform.correctionAngleDeg) maxAppliedCorrection = transform.correctionAngleDeg;
      if (options.progressHandler) reportFramesInMovie(writer.videoSamplesInFile());
      if (options.maxFrames && writtenFrames >= *options.maxFrames) break;

      left = leftReader.next();
      right = left ? rightReader.next() : std::nullopt;
    }
  }

  // Finishing: the frames the encoder still holds go into the movie one by one, then its end.
  frameWriter.finish();
  // Tracks that promise frames their file does not give (a clip cut short, say) can leave a
  // window without a picture: such a movie is not kept.
  if (writtenFrames == 0 && (!options.maxFrames || *options.maxFrames >= 1))
    throw Error::readerFailed("no frame of the range from " + fixedText(window.start, 3) + " s to " +
                              fixedText(window.start + window.duration, 3) + " s could be read from both eyes");
  try {
    writer.endVideo(reportFramesInMovie);
    if (writer.videoSamplesInFile() != reportedFrames) reportFramesInMovie(writer.videoSamplesInFile());
    progress(0.96, "Finalizing audio/video");
    writer.finish();
  } catch (const MediaError& e) {
    throw Error::writerFailed(e.what());
  }
  if (writer.status() != WriterStatus::completed) throw Error::writerFailed(writer.errorMessage());
  outputFolder->keep();
  progress(1.0, "Export complete");

  StabilizedSBSERPVideoReport report;
  report.inputPath = pathText(options.inputURL);
  report.outputPath = pathText(options.outputURL);
  report.leftVideoTrackIndex = options.leftVideoTrackIndex;
  report.rightVideoTrackIndex = options.rightVideoTrackIndex;
  report.outputWidthPerEye = perEyeWidth;
  report.outputHeightPerEye = perEyeHeight;
  report.outputWidth = outputWidth;
  report.outputHeight = perEyeHeight;
  report.inputFovDeg = options.inputFovDeg;
  report.outputFovDeg = options.outputFovDeg;
  report.codec = options.codec;
  report.outputPacking = options.outputPacking;
  report.hevcMain10Requested = options.codec == StereoVideoCodec::hevcMain10;
  report.nominalFrameRate = nominalFrameRate;
  report.writtenFrameCount = writtenFrames;
  report.durationSeconds =
      nominalFrameRate > 0.0f ? static_cast<double>(writtenFrames) / static_cast<double>(nominalFrameRate) : 0.0;
  report.timelineSampleCount = static_cast<std::int64_t>(options.timeline.samples.size());
  report.smoothingWindowSeconds = options.timeline.smoothingWindowSeconds;
  report.maxCorrectionDeg = options.timeline.maxCorrectionDeg;
  report.maxAppliedCorrectionDeg = maxAppliedCorrection;
  report.renderBackend = backend;
  report.renderPixelFormat = renderPixelFormatName(static_cast<std::uint32_t>(pixelFormat));
  report.stabilizationQuality = quality;
  report.calibrationApplied = rightEyeAlignment.has_value();
  report.includeAudioRequested = options.includeAudio;
  const AudioDecision written = writtenAudio(audio, writer.writtenAudioPacketCount());
  report.audioIncluded = written.included;
  report.audioOmittedReason = written.omittedReason;
  report.audioEndSeconds = written.endSeconds;
  report.sourceAudioTrackCount = sourceAudioTrackCount;
  report.writtenAudioSampleCount = writer.writtenAudioPacketCount();
  report.rollingShutterCorrectionEnabled = options.rollingShutterCorrectionEnabled;
  report.rollingShutterVisualCalibrationEnabled = options.rollingShutterVisualCalibrationEnabled;
  report.rollingShutterApplied = rollingShutter.applied;
  report.rollingShutterReadoutSeconds = rollingShutter.readoutSeconds;
  report.rollingShutterStrength = rollingShutter.strength;
  report.rollingShutterScanDirection = rollingShutter.direction;
  report.rollingShutterAutoCalibration = rollingShutter.calibrationReport;
  const double averageInvalid = writtenFrames > 0 ? invalidPixelSum / static_cast<double>(writtenFrames) : 0.0;
  report.note = stabilizedExportNote(options.outputPacking, backend, report.renderPixelFormat, averageInvalid);
  return report;
}

}  // namespace qm
