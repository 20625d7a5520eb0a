// Two-layer MV-HEVC streams and movies made from two eyes, decoded by an independent MV-HEVC
// decoder: each view must equal, byte for byte, the single-layer decode of its eye's own
// stream.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "OSVMVHEVCBridge/MVHEVCMovieVideoEncoder.hpp"
#include "OSVMVHEVCBridge/MVHEVCParameterSetWriter.hpp"
#include "OSVMVHEVCBridge/MVHEVCStereoEncoder.hpp"
#include "OSVMVHEVCBridge/MVHEVCEndToEndCases.hpp"
#include "OSVMVHEVCBridge/MVHEVCTestPictures.hpp"
#include "VADMedia/MovieWriter.hpp"
#include "VADMedia/SampleEntryBoxes.hpp"
#include "testkit/MVHEVCVerifier.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

using mvhevctest::EyeStreams;
using mvhevctest::eyePicture;
using mvhevctest::writeBytes;
using mvhevctest::EndToEndCase;
using mvhevctest::kCases;
using mvhevctest::pixelFormatOf;
using mvhevctest::settingsFor;

class MVHEVCEndToEnd : public ::testing::TestWithParam<EndToEndCase> {
 protected:
  void SetUp() override {
    if (!testkit::mvhevcVerifierFolder()) FAIL() << testkit::mvhevcVerifierMissingMessage();
  }

  // Decodes both views of `file` and each eye's own stream, and compares them.
  void expectViewsEqualEyes(const std::filesystem::path& file, bool raw, const EyeStreams& eyes, const MVHEVCParameterSets& sets) {
    const EndToEndCase& c = GetParam();
    const std::size_t frameBytes = static_cast<std::size_t>(c.width * c.height * 3 / 2) * (c.bitDepth == 8 ? 1 : 2);
    for (int eye = 0; eye < 2; ++eye) {
      const auto eyeFile = folder.file("eye" + std::to_string(eye) + ".hevc");
      writeBytes(eyeFile, eyes.stream(eye, sets));
      const auto expected = testkit::verifierDecode(eyeFile, true, -1, pixelFormatOf(c));
      const auto view = testkit::verifierDecode(file, raw, eye, pixelFormatOf(c));
      EXPECT_EQ(expected.size(), frameBytes * static_cast<std::size_t>(c.frames)) << "eye " << eye;
      EXPECT_TRUE(view == expected) << (raw ? "raw stream" : "movie") << ": view " << eye << " differs from its eye ("
                                    << view.size() << " and " << expected.size() << " bytes)";
    }
  }

  testkit::TemporaryDirectory folder;
};

TEST_P(MVHEVCEndToEnd, RawStreamViewsEqualEachEyesOwnDecode) {
  const EndToEndCase& c = GetParam();
  EyeStreams eyes;
  MVHEVCEncoderSettings settings = settingsFor(c);
  settings.eyeAccessUnitObserver = eyes.observer();
  MVHEVCStereoEncoder encoder(settings);
  std::vector<std::uint8_t> stream;
  auto take = [&](const std::vector<MVHEVCEncodedAccessUnit>& units) {
    for (const auto& unit : units) {
      const auto bytes = annexB(unit.accessUnit.allNalUnits());
      stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
  };
  for (int f = 0; f < c.frames; ++f) take(encoder.encode(eyePicture(f, 0, c.width, c.height), eyePicture(f, 1, c.width, c.height), f));
  take(encoder.flush());
  const auto file = folder.file("stereo.hevc");
  writeBytes(file, stream);
  expectViewsEqualEyes(file, true, eyes, encoder.parameterSets());
  // The layer-1 profile matches the bit depth.
  const auto ptl = secondLayerProfileTierLevel(encoder.parameterSets().vps);
  EXPECT_EQ(ptl.profileIdc, c.bitDepth == 8 ? kMultiviewMainProfileIdc : kMultiviewExtended10ProfileIdc);
  EXPECT_EQ(ptl.levelIdc, encoder.parameterSets().sps.ptl.levelIdc);
}

TEST_P(MVHEVCEndToEnd, MovieViewsEqualEachEyesOwnDecode) {
  const EndToEndCase& c = GetParam();
  EyeStreams eyes;
  MVHEVCEncoderSettings settings = settingsFor(c);
  settings.eyeAccessUnitObserver = eyes.observer();
  const auto movie = folder.file("stereo.mov");
  const auto videoEncoder = mvhevctest::writeStereoMovie(c, movie, settings);
  expectViewsEqualEyes(movie, false, eyes, videoEncoder->encoder().parameterSets());

  // The sample entry: 'hvcC', 'lhvC', 'vexu' (with the sizes that readers require of its
  // children), 'hfov' beside it, then 'pasp'.
  const auto entry = media::firstSampleEntry(movie, 0);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->substr(4, 4), "hvc1");
  auto boxAt = [&](const char* type) -> std::pair<std::size_t, std::uint32_t> {
    const std::size_t at = entry->find(type);
    if (at == std::string::npos || at < 4) return {std::string::npos, 0};
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size = (size << 8) | static_cast<std::uint8_t>((*entry)[at - 4 + static_cast<std::size_t>(i)]);
    return {at, size};
  };
  const char* order[] = {"hvcC", "lhvC", "vexu", "hfov", "pasp"};
  for (std::size_t i = 1; i < std::size(order); ++i) {
    ASSERT_NE(boxAt(order[i]).first, std::string::npos) << order[i];
    EXPECT_LT(boxAt(order[i - 1]).first, boxAt(order[i]).first) << order[i - 1] << " before " << order[i];
  }
  const std::pair<const char*, std::uint32_t> sizes[] = {{"stri", 13}, {"hero", 13}, {"cams", 24}, {"blin", 16},
                                                          {"proj", 24}, {"prji", 16}, {"hfov", 12}};
  for (const auto& [type, size] : sizes) EXPECT_EQ(boxAt(type).second, size) << type;
  EXPECT_EQ(entry->find("sv3d"), std::string::npos);
  EXPECT_EQ(entry->find("st3d"), std::string::npos);

  const std::string probe = testkit::verifierProbe(movie);
  EXPECT_NE(probe.find("multilayer"), std::string::npos) << probe;
  EXPECT_NE(probe.find("view_ids_available=0,1"), std::string::npos) << probe;
  EXPECT_NE(probe.find("view_pos_available=1,2"), std::string::npos) << probe;
  EXPECT_NE(probe.find("Stereo 3D"), std::string::npos) << probe;
  EXPECT_NE(probe.find("projection=half equirectangular"), std::string::npos) << probe;
}

// Small and narrow eyes, which need smaller coding tree units and, when narrow, one slice.
TEST(MVHEVCSmallPictures, ViewsEqualEachEyesOwnDecode) {
  if (!testkit::mvhevcVerifierFolder()) FAIL() << testkit::mvhevcVerifierMissingMessage();
  struct Size {
    int width, height, slices;
  };
  for (const Size size : {Size{16, 16, 1}, Size{24, 40, 2}, Size{48, 128, 2}, Size{64, 128, 2}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    testkit::TemporaryDirectory folder;
    EyeStreams eyes;
    MVHEVCEncoderSettings s;
    s.width = size.width;
    s.height = size.height;
    s.bitDepth = 10;
    s.keyframeInterval = 4;
    s.bFrames = 2;
    s.slices = size.slices;
    s.threads = 1;
    s.eyeAccessUnitObserver = eyes.observer();
    MVHEVCStereoEncoder encoder(s);
    std::vector<std::uint8_t> stream;
    auto take = [&](const std::vector<MVHEVCEncodedAccessUnit>& units) {
      for (const auto& unit : units) {
        const auto bytes = annexB(unit.accessUnit.allNalUnits());
        stream.insert(stream.end(), bytes.begin(), bytes.end());
      }
    };
    constexpr int kFrames = 6;
    for (int f = 0; f < kFrames; ++f)
      take(encoder.encode(eyePicture(f, 0, size.width, size.height), eyePicture(f, 1, size.width, size.height), f));
    take(encoder.flush());
    writeBytes(folder.file("stereo.hevc"), stream);
    for (int eye = 0; eye < 2; ++eye) {
      writeBytes(folder.file("eye.hevc"), eyes.stream(eye, encoder.parameterSets()));
      const auto expected = testkit::verifierDecode(folder.file("eye.hevc"), true, -1, "yuv420p10le");
      EXPECT_EQ(expected.size(), static_cast<std::size_t>(size.width * size.height * 3 * kFrames));
      EXPECT_TRUE(testkit::verifierDecode(folder.file("stereo.hevc"), true, eye, "yuv420p10le") == expected) << "view " << eye;
    }
  }
}

// The frames both encoders hold when the video ends go into the movie one by one: the two
// eyes' encoders are drained in turn, so that both keep working, and no eye gives back more
// than one picture ahead of the movie.
TEST(MVHEVCMovieEnd, HeldFramesGoIntoTheMovieOneByOneFromBothEncodersInTurn) {
  const EndToEndCase& c = kCases[0];
  MVHEVCEncoderSettings settings = settingsFor(c);
  settings.preset = "medium";  // looks 20 frames ahead: it holds the case's 14 frames
  int givenBack[2] = {0, 0};
  settings.eyeAccessUnitObserver = [&](int eye, const std::vector<HEVCNalUnit>&) { ++givenBack[eye]; };
  testkit::TemporaryDirectory folder;
  MovieWriterSettings w{.outputPath = folder.file("stereo.mov"), .width = c.width, .height = c.height};
  w.videoEncoder = std::make_shared<MVHEVCMovieVideoEncoder>(settings, mvhevctest::stereoTags());
  MovieWriter writer(w);
  for (int f = 0; f < c.frames; ++f)
    writer.appendViews({eyePicture(f, 0, c.width, c.height), eyePicture(f, 1, c.width, c.height)}, MediaTime{f, 30});
  ASSERT_EQ(writer.videoSamplesInFile(), 0);

  std::vector<std::int64_t> told;
  writer.endVideo([&](std::int64_t inMovie) {
    told.push_back(inMovie);
    for (int eye = 0; eye < 2; ++eye) EXPECT_LE(givenBack[eye], inMovie + 1) << "eye " << eye << " at " << inMovie;
  });
  writer.finish();
  std::vector<std::int64_t> want;
  for (int n = 1; n <= c.frames; ++n) want.push_back(n);
  EXPECT_EQ(told, want);
}

INSTANTIATE_TEST_SUITE_P(GopShapesBitDepthsSizes, MVHEVCEndToEnd, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EndToEndCase>& param) {
                           std::string name;
                           for (const char* p = param.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
}  // namespace qm
