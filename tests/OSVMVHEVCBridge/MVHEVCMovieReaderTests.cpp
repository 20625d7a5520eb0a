// Our MV-HEVC movies read back: each view's decoded pictures must equal, byte for byte in the
// decoded YUV planes, the independent decoder's decode of that view.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "OSVMVHEVCBridge/HEVCSliceHeader.hpp"
#include "OSVMVHEVCBridge/MVHEVCEndToEndCases.hpp"
#include "OSVMVHEVCBridge/MVHEVCError.hpp"
#include "OSVMVHEVCBridge/MVHEVCMovieReader.hpp"
#include "OSVMVHEVCBridge/MVHEVCParameterSetReader.hpp"
#include "OSVMVHEVCBridge/OSVMVHEVCBridge.hpp"
#include "testkit/JitterPanMovie.hpp"
#include "testkit/MVHEVCVerifier.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

using mvhevctest::EndToEndCase;

struct ReadMovie {
  std::vector<std::uint8_t> planes[2];
  std::vector<MediaTime> times;
  int stereoSamples = 0, samples = 0;
};

ReadMovie readMovie(const std::filesystem::path& movie, PixelFormat format = PixelFormat::BGRA8) {
  ReadMovie out;
  MVHEVCMovieReader reader(movie, 0, {.pixelFormat = format, .keepPlanarYUV = true, .threads = 2});
  while (auto sample = reader.next()) {
    ++out.samples;
    out.times.push_back(sample->presentationTime);
    if (auto eyes = OSVMVHEVCExtractStereoPixelBuffers(&sample->sampleBuffer)) {
      ++out.stereoSamples;
      EXPECT_EQ((*eyes)[0].format(), format);
      EXPECT_EQ((*eyes)[0].width(), reader.track().width);
    }
    for (std::size_t view = 0; view < sample->planarYUV.size(); ++view)
      out.planes[view].insert(out.planes[view].end(), sample->planarYUV[view].begin(), sample->planarYUV[view].end());
  }
  return out;
}

class MVHEVCMovieReading : public ::testing::TestWithParam<EndToEndCase> {
 protected:
  void SetUp() override {
    if (!testkit::mvhevcVerifierFolder()) FAIL() << testkit::mvhevcVerifierMissingMessage();
  }
  testkit::TemporaryDirectory folder;
};

TEST_P(MVHEVCMovieReading, EachViewEqualsTheIndependentDecodeOfThatView) {
  const EndToEndCase& c = GetParam();
  const auto movie = folder.file("stereo.mov");
  mvhevctest::writeStereoMovie(c, movie, mvhevctest::settingsFor(c));
  const ReadMovie read = readMovie(movie, c.bitDepth == 8 ? PixelFormat::BGRA8 : PixelFormat::RGBAHalf);
  ASSERT_EQ(read.samples, c.frames);
  EXPECT_EQ(read.stereoSamples, c.frames);
  for (int f = 0; f < c.frames; ++f) EXPECT_EQ(read.times[static_cast<std::size_t>(f)].seconds(), f / 30.0) << f;
  for (int view = 0; view < 2; ++view) {
    const auto expected = testkit::verifierDecode(movie, false, view, mvhevctest::pixelFormatOf(c));
    EXPECT_EQ(read.planes[view].size(), expected.size()) << "view " << view;
    EXPECT_TRUE(read.planes[view] == expected) << "view " << view << " differs from the independent decode";
  }
}

INSTANTIATE_TEST_SUITE_P(GopShapesBitDepthsSizes, MVHEVCMovieReading, ::testing::ValuesIn(mvhevctest::kCases),
                         [](const ::testing::TestParamInfo<EndToEndCase>& param) {
                           std::string name;
                           for (const char* p = param.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// A layer-1 P slice of one earlier picture whose list holds `activeReferences` pictures: with
// two, the second is the base layer's picture of the same access unit.
HEVCNalUnit layerPSlice(const MVHEVCSingleLayerParameterSets& sets, int activeReferences) {
  return mvhevctest::craftSlice(sets.layerSpsFields, sets.layerPpsFields, false, activeReferences, {0x80}, 1);
}

TEST(MVHEVCMovieReadingRefusals, ASecondViewPredictedFromTheFirstIsRefusedClearly) {
  const EndToEndCase c = mvhevctest::kCases[0];
  MVHEVCStereoEncoder encoder(mvhevctest::settingsFor(c));
  const MVHEVCParameterSets& written = encoder.parameterSets();
  const MVHEVCSingleLayerParameterSets sets =
      readMVHEVCParameterSets(written.vps, written.baseSps, written.basePps, written.layerSps, written.layerPps);
  const HEVCSliceContext context{&sets.layerSpsFields, &sets.layerPpsFields, true};

  // One reference: a picture of its own layer, decoded alone.
  const HEVCNalUnit own = rewriteSecondLayerSliceAsSingleLayer(layerPSlice(sets, 1), context);
  EXPECT_EQ(own.header().layerId, 0);
  // Two: the list reaches the base layer's picture.
  try {
    rewriteSecondLayerSliceAsSingleLayer(layerPSlice(sets, 2), context);
    FAIL() << "a slice predicted from the base layer was rewritten";
  } catch (const MVHEVCError& e) {
    EXPECT_EQ(e.kind(), MVHEVCError::Kind::unsupportedStream);
    EXPECT_STREQ(e.what(), kInterLayerPredictionMessage);
  }
}

TEST(MVHEVCMovieReadingRefusals, ASingleLayerMovieGivesBasePicturesOnly) {
  testkit::TemporaryDirectory folder;
  testkit::JitterPanMovieSettings s;
  s.eyeWidth = s.height = 32;
  s.eyeCount = 1;
  s.frameCount = 4;
  testkit::writeJitterPanMovie(folder.file("plain.mov"), s);
  MVHEVCMovieReader reader(folder.file("plain.mov"), 0);
  EXPECT_FALSE(reader.hasSecondLayer());
  int samples = 0;
  while (auto sample = reader.next()) {
    ++samples;
    ASSERT_TRUE(sample->sampleBuffer.taggedBufferGroup);
    EXPECT_EQ(sample->sampleBuffer.taggedBufferGroup->entries.size(), 1u);
    EXPECT_FALSE(OSVMVHEVCExtractStereoPixelBuffers(&sample->sampleBuffer));
  }
  EXPECT_EQ(samples, 4);
}

bool samePixels(const PixelBuffer& a, const PixelBuffer& b) {
  if (a.format() != b.format() || a.width() != b.width() || a.height() != b.height()) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(a.width()) * bytesPerPixel(a.format());
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), rowBytes) != 0) return false;
  return true;
}

// Decoded pictures come from a pool of recycled ones: samples the caller still holds (all of
// them, or a window released in the middle of the stream) keep their own pictures while later
// samples are read.
TEST(MVHEVCMovieReadingPictures, SamplesHeldAcrossReadsKeepTheirPictures) {
  const EndToEndCase& c = mvhevctest::kCases[0];
  testkit::TemporaryDirectory folder;
  const auto movie = folder.file("stereo.mov");
  mvhevctest::writeStereoMovie(c, movie, mvhevctest::settingsFor(c));
  using Eyes = std::array<PixelBuffer, 2>;
  std::vector<Eyes> copies;  // each picture copied as soon as it was read
  {
    MVHEVCMovieReader reader(movie, 0, {.threads = 2});
    while (auto sample = reader.next()) {
      const auto eyes = OSVMVHEVCExtractStereoPixelBuffers(&sample->sampleBuffer);
      ASSERT_TRUE(eyes);
      copies.push_back({(*eyes)[0].clone(), (*eyes)[1].clone()});
    }
  }
  ASSERT_EQ(copies.size(), static_cast<std::size_t>(c.frames));
  for (const std::size_t window : {copies.size(), std::size_t{3}}) {
    MVHEVCMovieReader reader(movie, 0, {.threads = 2});
    std::deque<std::pair<std::size_t, Eyes>> held;
    std::size_t index = 0;
    while (auto sample = reader.next()) {
      const auto eyes = OSVMVHEVCExtractStereoPixelBuffers(&sample->sampleBuffer);
      ASSERT_TRUE(eyes);
      held.emplace_back(index++, *eyes);
      if (held.size() > window) held.pop_front();
      for (const auto& [frame, pictures] : held)
        for (std::size_t eye = 0; eye < 2; ++eye)
          ASSERT_TRUE(samePixels(pictures[eye], copies[frame][eye]))
              << "frame " << frame << ", eye " << eye << ", read " << index << ", window " << window;
    }
    EXPECT_EQ(index, copies.size());
  }
}

}  // namespace
}  // namespace qm
