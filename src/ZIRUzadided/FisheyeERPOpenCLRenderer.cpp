#include "ZIRUzadided/FisheyeERPOpenCLRenderer.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "ZIRUzadided/FisheyeERPRemapKernel.hpp"
#include "ZIRUzadided/FisheyeERPRemapKernelSource.hpp"
#include "ZIRUzadided/FisheyeERPRemapParameters.hpp"

namespace qm {

namespace {

using Error = FisheyeERPOpenCLRendererError;
using Kind = FisheyeERPOpenCLRendererError::Kind;

constexpr std::size_t kMaxEyes = 2;
// Sizes and positions travel to the kernel as 32-bit floats, exact up to 2^24.
constexpr int kMaxSide = 1 << 24;

bool supported(const PixelBuffer& buffer) {
  return !buffer.empty() && (buffer.format() == PixelFormat::BGRA8 || buffer.format() == PixelFormat::RGBAHalf) &&
         buffer.width() > 0 && buffer.height() > 0 && buffer.width() <= kMaxSide && buffer.height() <= kMaxSide;
}

cl_uint isHalf(const PixelBuffer& buffer) { return buffer.format() == PixelFormat::RGBAHalf ? 1u : 0u; }

// The kernel's variants: the general one, and the ones that leave out the rolling-shutter row
// correction or take an equirectangular output's directions from per-column and per-row tables.
enum Variant : std::size_t { general, fixed, tables, tablesFixed, variantCount };
constexpr std::array<const char*, variantCount> kVariantNames{"fisheyeERPRemap", "fisheyeERPRemapFixed",
                                                              "fisheyeERPRemapTables", "fisheyeERPRemapTablesFixed"};

using P = FisheyeERPRemapParameters;

bool flag(const P& block, P::Index index) { return block[index] > 0.5f; }

// Tables serve an equirectangular output without alignment.
bool usesTables(const P& block) { return !flag(block, P::fisheyeOutput) && !flag(block, P::alignmentEnabled); }

Variant variantFor(const P& block) {
  const bool rolling = flag(block, P::rollingShutterEnabled);
  if (usesTables(block)) return rolling ? tables : tablesFixed;
  return rolling ? general : fixed;
}

}  // namespace

struct FisheyeERPOpenCLRenderer::State {
  OpenCLContext context;
  OpenCLProgram program;
  std::array<OpenCLKernel, variantCount> kernels;
  std::array<OpenCLContext::WorkGroupShape, variantCount> groupShapes;
  OpenCLBuffer counters;    // two 32-bit invalid-pixel counters, eye 0 then eye 1
  std::array<OpenCLBuffer, kMaxEyes> parameters;  // each eye's 40-float parameter block
  // Per-column and per-row (sin, cos) pairs of an equirectangular output, shared by the eyes
  // (they have the same output size and field of view), and their capacity in floats.
  OpenCLBuffer columnTable, rowTable;
  std::size_t columnCapacity = 0, rowCapacity = 0;
  std::size_t lanes = 8;  // pixels per work item
  // Pixels through device buffers kept across calls (a device without shared host memory):
  // one per eye's source and one for the destination, each of the byte count it was made for.
  bool deviceBuffers = false;
  std::array<OpenCLBuffer, kMaxEyes> sourceBuffers;
  std::array<std::size_t, kMaxEyes> sourceBytes{0, 0};
  OpenCLBuffer destinationBuffer;
  std::size_t destinationBytes = 0;
  std::size_t deviceBufferAllocations = 0;

  explicit State(const OpenCLDevice& device) : context(device) {}

  // `buffer`, made again unless it already holds exactly `bytes`.
  const OpenCLBuffer& keptBuffer(OpenCLBuffer& buffer, std::size_t& heldBytes, std::size_t bytes, cl_mem_flags flags) {
    if (!buffer || heldBytes != bytes) {
      buffer.reset();
      heldBytes = 0;
      buffer = context.createBuffer(flags, bytes);
      heldBytes = bytes;
      ++deviceBufferAllocations;
    }
    return buffer;
  }
};

FisheyeERPOpenCLRenderer::FisheyeERPOpenCLRenderer(const std::optional<OpenCLDevice>& device,
                                                   std::size_t pixelsPerWorkItem, PixelTransfer transfer) {
  if (pixelsPerWorkItem != 0 && pixelsPerWorkItem != 8 && pixelsPerWorkItem != 16)
    throw std::invalid_argument("FisheyeERPOpenCLRenderer: a work item renders 8 or 16 pixels");
  if (!device || device->device == nullptr) throw Error(Kind::openclUnavailable);
  try {
    state_ = std::make_unique<State>(*device);
  } catch (const OpenCLContextError& error) {
    if (error.kind == OpenCLContextError::Kind::queueCreationFailed) throw Error(Kind::commandQueueCreationFailed);
    throw Error(Kind::contextCreationFailed, openCLStatusText(error.status));
  }
  State& s = *state_;
  try {
    s.deviceBuffers = transfer == PixelTransfer::deviceBuffers ||
                      (transfer == PixelTransfer::automatic && !s.context.sharesHostMemory());
  } catch (const OpenCLContextError& error) {
    throw Error(Kind::contextCreationFailed, openCLStatusText(error.status));
  }
  try {
    s.lanes = pixelsPerWorkItem != 0 ? pixelsPerWorkItem : (s.context.nativeFloatVectorWidth() >= 16 ? 16 : 8);
    s.program = s.context.buildProgram(fisheyeERPRemapKernelSource(), "-D QM_LANES=" + std::to_string(s.lanes));
  } catch (const OpenCLContextError& error) {
    throw Error(Kind::programBuildFailed, error.detail);
  }
  try {
    for (std::size_t v = 0; v < variantCount; ++v) {
      s.kernels[v] = s.context.createKernel(s.program, kVariantNames[v]);
      s.groupShapes[v] = s.context.workGroupShape2D(s.kernels[v], 16);
    }
  } catch (const OpenCLContextError& error) {
    throw Error(Kind::kernelCreationFailed, openCLStatusText(error.status));
  }
  try {
    s.counters = s.context.createBuffer(CL_MEM_READ_WRITE, kMaxEyes * sizeof(cl_uint));
    for (OpenCLBuffer& block : s.parameters) {
      block = s.context.createBuffer(CL_MEM_READ_ONLY, FisheyeERPRemapParameters::byteSize());
    }
    // A minimal table until an equirectangular call asks for a real one: kernels that take no
    // table still need a buffer in that argument.
    s.columnTable = s.context.createBuffer(CL_MEM_READ_ONLY, 2 * sizeof(float));
    s.rowTable = s.context.createBuffer(CL_MEM_READ_ONLY, 2 * sizeof(float));
    s.columnCapacity = s.rowCapacity = 2;
  } catch (const OpenCLContextError&) {
    throw Error(Kind::bufferCreationFailed);
  }
}

FisheyeERPOpenCLRenderer::~FisheyeERPOpenCLRenderer() = default;
FisheyeERPOpenCLRenderer::FisheyeERPOpenCLRenderer(FisheyeERPOpenCLRenderer&&) noexcept = default;
FisheyeERPOpenCLRenderer& FisheyeERPOpenCLRenderer::operator=(FisheyeERPOpenCLRenderer&&) noexcept = default;

const OpenCLDevice& FisheyeERPOpenCLRenderer::device() const {
  if (!state_) throw Error(Kind::openclUnavailable);
  return state_->context.device();
}

bool FisheyeERPOpenCLRenderer::usesDeviceBuffers() const { return state_ && state_->deviceBuffers; }

std::size_t FisheyeERPOpenCLRenderer::deviceBufferAllocations() const {
  return state_ ? state_->deviceBufferAllocations : 0;
}

std::vector<FisheyeERPPixelRenderReport> FisheyeERPOpenCLRenderer::renderStereo(
    const std::vector<EyeRenderRequest>& eyes, PixelBuffer& destination,
    const FisheyeERPPixelRenderOptions& options) {
  if (!state_) throw Error(Kind::openclUnavailable);
  State& s = *state_;

  // Every request is checked before the first command is queued.
  if (eyes.empty() || eyes.size() > kMaxEyes) throw Error(Kind::invalidRequestCount, static_cast<std::int64_t>(eyes.size()));
  if (!supported(destination)) throw Error(Kind::unsupportedPixelBuffer);
  const int outW = options.effectiveOutputWidth();
  const int outH = options.effectiveOutputHeight();
  for (const EyeRenderRequest& eye : eyes) {
    if (!supported(eye.source)) throw Error(Kind::unsupportedPixelBuffer);
    if (eye.destinationX < 0 || eye.destinationY < 0 ||
        static_cast<std::int64_t>(eye.destinationX) + outW > destination.width() ||
        static_cast<std::int64_t>(eye.destinationY) + outH > destination.height())
      throw Error(Kind::destinationOutOfBounds);
  }
  for (const EyeRenderRequest& eye : eyes) {
    if (eye.source.sharesMemoryWith(destination))
      throw std::invalid_argument("FisheyeERPOpenCLRenderer: a source shares memory with the destination");
  }
  // The rectangle fits a destination of at most 2^24 x 2^24 pixels, but its count must also fit
  // the 32-bit counters.
  const std::uint64_t eyePixels = static_cast<std::uint64_t>(outW) * static_cast<std::uint64_t>(outH);
  if (eyePixels > std::numeric_limits<cl_uint>::max())
    throw Error(Kind::commandFailed, std::to_string(outW) + " x " + std::to_string(outH) +
                                         " pixels are too many to count in one eye");

  // Rows not aligned to the pixel size (only borrowed memory can have them) go through aligned
  // copies; the copy of the destination is copied back once the device has finished.
  std::array<PixelBuffer, kMaxEyes> sources;
  for (std::size_t i = 0; i < eyes.size(); ++i) {
    sources[i] = eyes[i].source.pixelAligned() ? eyes[i].source : eyes[i].source.alignedCopy();
  }
  const bool destinationCopied = !destination.pixelAligned();
  PixelBuffer target = destinationCopied ? destination.alignedCopy() : destination;

  std::array<FisheyeERPRemapParameters, kMaxEyes> blocks{};
  for (std::size_t i = 0; i < eyes.size(); ++i) {
    const EyeRenderRequest& eye = eyes[i];
    blocks[i] = FisheyeERPRemapParameters::make(eye.source.width(), eye.source.height(), eye.destinationX,
                                                eye.destinationY, options, eye.correction, eye.alignment,
                                                eye.rollingShutterCorrection);
  }

  // Hand the pixel memory to the device: wrapped, or through the kept device buffers (made
  // here when a size changed). The sources are only read.
  OpenCLBuffer wrappedDestination;
  std::array<OpenCLBuffer, kMaxEyes> wrappedSources;
  std::array<cl_mem, kMaxEyes> sourceBuffers{nullptr, nullptr};
  cl_mem destinationBuffer = nullptr;
  if (s.deviceBuffers) {
    try {
      destinationBuffer = s.keptBuffer(s.destinationBuffer, s.destinationBytes, target.byteCount(), CL_MEM_READ_WRITE).get();
      for (std::size_t i = 0; i < eyes.size(); ++i) {
        sourceBuffers[i] =
            s.keptBuffer(s.sourceBuffers[i], s.sourceBytes[i], sources[i].byteCount(), CL_MEM_READ_ONLY).get();
      }
    } catch (const OpenCLContextError&) {
      throw Error(Kind::bufferCreationFailed);
    }
  } else {
    try {
      wrappedDestination = s.context.wrapHostMemory(target.data(), target.byteCount(), false);
      destinationBuffer = wrappedDestination.get();
      for (std::size_t i = 0; i < eyes.size(); ++i) {
        wrappedSources[i] =
            s.context.wrapHostMemory(const_cast<std::uint8_t*>(sources[i].data()), sources[i].byteCount(), true);
        sourceBuffers[i] = wrappedSources[i].get();
      }
    } catch (const OpenCLContextError& error) {
      throw Error(Kind::bufferWrapFailed, static_cast<std::int64_t>(error.status));
    }
  }

  // The tables, when an eye uses them (the blocks share the output size and field of view).
  std::vector<float> columnSinCos, rowSinCos;
  for (std::size_t i = 0; i < eyes.size(); ++i) {
    if (usesTables(blocks[i]) && columnSinCos.empty()) {
      FisheyeERPRemapKernel::equirectangularTables(blocks[i], columnSinCos, rowSinCos);
      // A work item reads the pairs of all its columns at once: padded to whole work items.
      columnSinCos.resize((columnSinCos.size() + 2 * s.lanes - 1) / (2 * s.lanes) * (2 * s.lanes), 0.0f);
    }
  }
  try {
    if (columnSinCos.size() > s.columnCapacity) {
      s.columnTable = s.context.createBuffer(CL_MEM_READ_ONLY, columnSinCos.size() * sizeof(float));
      s.columnCapacity = columnSinCos.size();
    }
    if (rowSinCos.size() > s.rowCapacity) {
      s.rowTable = s.context.createBuffer(CL_MEM_READ_ONLY, rowSinCos.size() * sizeof(float));
      s.rowCapacity = rowSinCos.size();
    }
  } catch (const OpenCLContextError&) {
    throw Error(Kind::bufferCreationFailed);
  }

  std::array<cl_uint, kMaxEyes> counts{0, 0};
  std::array<OpenCLEvent, kMaxEyes> runs;
  try {
    // Counters and blocks first, so that no transfer waits for a kernel in the in-order queue.
    s.context.write(s.counters, 0, sizeof counts, counts.data());
    for (std::size_t i = 0; i < eyes.size(); ++i) {
      s.context.write(s.parameters[i], 0, FisheyeERPRemapParameters::byteSize(), blocks[i].data());
    }
    if (s.deviceBuffers) {
      for (std::size_t i = 0; i < eyes.size(); ++i) {
        s.context.write(s.sourceBuffers[i], 0, sources[i].byteCount(), sources[i].data());
      }
    }
    if (!columnSinCos.empty()) {
      s.context.write(s.columnTable, 0, columnSinCos.size() * sizeof(float), columnSinCos.data());
      s.context.write(s.rowTable, 0, rowSinCos.size() * sizeof(float), rowSinCos.data());
    }
    for (std::size_t i = 0; i < eyes.size(); ++i) {
      const Variant variant = variantFor(blocks[i]);
      OpenCLKernel& kernel = s.kernels[variant];
      const OpenCLContext::WorkGroupShape shape = s.groupShapes[variant];
      kernel.setArgBytes(0, sizeof(cl_mem), &sourceBuffers[i]);
      kernel.setArg(1, static_cast<cl_ulong>(sources[i].bytesPerRow()));
      kernel.setArg(2, isHalf(sources[i]));
      kernel.setArgBytes(3, sizeof(cl_mem), &destinationBuffer);
      kernel.setArg(4, static_cast<cl_ulong>(target.bytesPerRow()));
      kernel.setArg(5, isHalf(target));
      kernel.setArg(6, s.parameters[i]);
      kernel.setArg(7, s.counters);
      kernel.setArg(8, static_cast<cl_uint>(i));
      kernel.setArg(9, s.columnTable);
      kernel.setArg(10, s.rowTable);
      kernel.setArgBytes(11, shape.width * shape.height, nullptr);  // one invalid count per work item
      runs[i] = s.context.enqueue2D(kernel, (static_cast<std::size_t>(outW) + s.lanes - 1) / s.lanes,
                                    static_cast<std::size_t>(outH), shape);
    }
    for (std::size_t i = 0; i < eyes.size(); ++i) OpenCLContext::waitForSuccess(runs[i]);
    if (s.deviceBuffers) {
      // Only the rectangles rendered come back; the rest of the destination is the caller's.
      const std::size_t pixelBytes = bytesPerPixel(target.format());
      for (const EyeRenderRequest& eye : eyes) {
        s.context.readRows(s.destinationBuffer,
                           static_cast<std::size_t>(eye.destinationY) * target.bytesPerRow() +
                               static_cast<std::size_t>(eye.destinationX) * pixelBytes,
                           static_cast<std::size_t>(outW) * pixelBytes, static_cast<std::size_t>(outH),
                           target.bytesPerRow(), target.data());
      }
    } else {
      s.context.mapForHost(wrappedDestination, 0, target.byteCount());
    }
    s.context.read(s.counters, 0, sizeof counts, counts.data());
  } catch (const OpenCLContextError& error) {
    // Let queued work end before the wrapped memory goes back to the caller.
    clFinish(s.context.queue());
    throw Error(Kind::commandFailed, error.detail);
  }

  if (destinationCopied) {
    const std::size_t rowBytes = static_cast<std::size_t>(destination.width()) * bytesPerPixel(destination.format());
    for (int y = 0; y < destination.height(); ++y) std::memcpy(destination.row(y), target.row(y), rowBytes);
  }

  std::vector<FisheyeERPPixelRenderReport> reports;
  reports.reserve(eyes.size());
  for (std::size_t i = 0; i < eyes.size(); ++i) {
    reports.push_back({static_cast<double>(counts[i]) / static_cast<double>(eyePixels)});
  }
  return reports;
}

FisheyeERPPixelRenderReport FisheyeERPOpenCLRenderer::render(
    const PixelBuffer& source, PixelBuffer& destination, int destinationX, int destinationY,
    const FisheyeERPPixelRenderOptions& options, const StabilizationQuaternion& correction,
    const std::optional<ManualEyeAlignment>& alignment,
    const std::optional<FisheyeERPRollingShutterCorrection>& rollingShutterCorrection) {
  const std::vector<EyeRenderRequest> eyes{
      EyeRenderRequest{source, destinationX, destinationY, correction, alignment, rollingShutterCorrection}};
  return renderStereo(eyes, destination, options).front();
}

FisheyeERPPixelRenderReport FisheyeERPOpenCLRenderer::renderBGRA(
    const PixelBuffer& source, PixelBuffer& destination, int destinationX, int destinationY,
    const FisheyeERPPixelRenderOptions& options, const StabilizationQuaternion& correction,
    const std::optional<ManualEyeAlignment>& alignment,
    const std::optional<FisheyeERPRollingShutterCorrection>& rollingShutterCorrection) {
  if (source.empty() || destination.empty() || source.format() != PixelFormat::BGRA8 ||
      destination.format() != PixelFormat::BGRA8)
    throw Error(Kind::unsupportedPixelBuffer);
  return render(source, destination, destinationX, destinationY, options, correction, alignment,
                rollingShutterCorrection);
}

}  // namespace qm
