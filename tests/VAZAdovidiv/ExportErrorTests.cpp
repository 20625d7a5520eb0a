#include <gtest/gtest.h>

#include "VAZAdovidiv/ResidualFlowWarpError.hpp"
#include "VAZAdovidiv/StabilizedSBSERPVideoExporterError.hpp"

namespace qm {
namespace {

using E = StabilizedSBSERPVideoExporterError;

TEST(ExportErrors, DescriptionTexts) {
  struct Case {
    E error;
    E::Kind kind;
    std::string text;
  } cases[] = {
      {E::missingVideoTrack(3), E::Kind::missingVideoTrack, "Missing video track at zero-based index 3"},
      {E::readerFailed(""), E::Kind::readerFailed, "Movie reader failed: "},
      {E::readerFailed("Could not start reading"), E::Kind::readerFailed,
       "Movie reader failed: Could not start reading"},
      {E::writerFailed("Could not append video frame"), E::Kind::writerFailed,
       "Movie writer failed: Could not append video frame"},
      {E::pixelBufferCreationFailed(-6661), E::Kind::pixelBufferCreationFailed,
       "Could not create output pixel buffer: CVReturn -6661"},
      {E::pixelBufferCreationFailed(7), E::Kind::pixelBufferCreationFailed,
       "Could not create output pixel buffer: CVReturn 7"},
      {E::unsupportedRenderBackend(E::kTenBitNeedsOpenCL), E::Kind::unsupportedRenderBackend,
       "10-bit exports use RGBA16Float render buffers and require OpenCL"},
      {E::unsupportedCodec(E::kMVHEVCNeedsMain10), E::Kind::unsupportedCodec,
       "MV-HEVC ERP export requires HEVC Main10"},
      {E::make(E::Kind::readerOutputCreationFailed), E::Kind::readerOutputCreationFailed,
       "Could not add a movie reader track output"},
      {E::make(E::Kind::writerInputCreationFailed), E::Kind::writerInputCreationFailed,
       "Could not add a movie writer video input"},
      {E::make(E::Kind::pixelBufferReadFailed), E::Kind::pixelBufferReadFailed, "Could not read a video pixel buffer"},
      {E::make(E::Kind::pixelBufferPoolUnavailable), E::Kind::pixelBufferPoolUnavailable,
       "Movie writer pixel buffer pool is unavailable"},
      {E::make(E::Kind::destinationOutOfBounds), E::Kind::destinationOutOfBounds,
       "Right-eye alignment destination is outside the output pixel buffer"},
      {E::make(E::Kind::openclRendererUnavailable), E::Kind::openclRendererUnavailable,
       "OpenCL renderer is unavailable"},
      {E::make(E::Kind::mvhevcEncodingUnavailable), E::Kind::mvhevcEncodingUnavailable,
       "Stereo MV-HEVC encoding is unavailable on this system"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.what(), c.text);
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
  }
  EXPECT_EQ(E::missingVideoTrack(3).index(), 3);
  EXPECT_EQ(E::pixelBufferCreationFailed(-6661).status(), -6661);
  EXPECT_EQ(E::writerFailed("x").message(), "x");
}

TEST(ExportErrors, CaughtAsRuntimeError) {
  try {
    throw E::missingVideoTrack(0);
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Missing video track at zero-based index 0");
  }
}

TEST(ResidualFlowWarpErrors, DescriptionTexts) {
  EXPECT_STREQ(ResidualFlowWarpError::readerFailed("start reading").what(), "Reader failed: start reading");
  EXPECT_STREQ(ResidualFlowWarpError::writerFailed("finish").what(), "Writer failed: finish");
  EXPECT_STREQ(ResidualFlowWarpError::noVideoTrack().what(), "Input has no video track");
  EXPECT_STREQ(ResidualFlowWarpError::noFrames().what(), "Input produced no frames");
  EXPECT_STREQ(ResidualFlowWarpError::openclUnavailable().what(), "OpenCL is unavailable");
  EXPECT_EQ(ResidualFlowWarpError::readerFailed("x").kind(), ResidualFlowWarpError::Kind::readerFailed);
  EXPECT_EQ(ResidualFlowWarpError::readerFailed("x").reason(), "x");
}

}  // namespace
}  // namespace qm
