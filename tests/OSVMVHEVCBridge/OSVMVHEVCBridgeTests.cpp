#include <gtest/gtest.h>

#include "OSVMVHEVCBridge/OSVMVHEVCBridge.hpp"

namespace qm {
namespace {

class RecordingAdaptor : public MVHEVCTaggedPixelBufferGroupAdaptor {
 public:
  bool accept = true;
  std::vector<MVHEVCTaggedBufferGroup> groups;
  std::vector<std::int64_t> times;
  bool appendTaggedPixelBufferGroup(const MVHEVCTaggedBufferGroup& group, std::int64_t value,
                                    std::int32_t timescale) override {
    EXPECT_EQ(timescale, 600);
    groups.push_back(group);
    times.push_back(value);
    return accept;
  }
};

MVHEVCTagCollection expectedTags(std::int64_t layer, MVHEVCStereoView view) {
  return {{{MVHEVCTagCategory::videoLayerID, layer},
           {MVHEVCTagCategory::stereoView, static_cast<std::int64_t>(view)},
           {MVHEVCTagCategory::projectionType, static_cast<std::int64_t>(MVHEVCProjectionType::halfEquirectangular)}}};
}

TEST(OSVMVHEVCBridge, StereoEncoderAvailableWithTenBitX265) { EXPECT_TRUE(OSVMVHEVCCanEncodeStereo()); }

TEST(OSVMVHEVCBridge, TagCollectionsOfBothEyes) {
  MVHEVCTagCollection tags;
  std::optional<OSVMVHEVCBridgeError> error;
  ASSERT_TRUE(OSVMVHEVCCreateTagCollection(0, true, &tags, &error));
  EXPECT_EQ(tags, expectedTags(0, MVHEVCStereoView::leftEye));
  ASSERT_TRUE(OSVMVHEVCCreateTagCollection(1, false, &tags, &error));
  EXPECT_EQ(tags, expectedTags(1, MVHEVCStereoView::rightEye));
  EXPECT_FALSE(error);

  EXPECT_FALSE(OSVMVHEVCCreateTagCollection(0, true, nullptr, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "Could not create MV-HEVC tag collection (-1)");
  EXPECT_EQ(error->domain, "OSVMVHEVCBridge");
  EXPECT_EQ(error->code, -1);
}

TEST(OSVMVHEVCBridge, AppendTagsLeftThenRight) {
  RecordingAdaptor adaptor;
  PixelBuffer left(PixelFormat::RGBAHalf, 4, 2), right(PixelFormat::RGBAHalf, 4, 2);
  std::optional<OSVMVHEVCBridgeError> error;
  ASSERT_TRUE(OSVMVHEVCAppendStereoPixelBuffers(&adaptor, &left, &right, 1200, 600, &error));
  EXPECT_FALSE(error);
  ASSERT_EQ(adaptor.groups.size(), 1u);
  const auto& entries = adaptor.groups[0].entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].tags, expectedTags(0, MVHEVCStereoView::leftEye));
  EXPECT_EQ(entries[1].tags, expectedTags(1, MVHEVCStereoView::rightEye));
  EXPECT_EQ(entries[0].pixelBuffer.data(), left.data());
  EXPECT_EQ(entries[1].pixelBuffer.data(), right.data());
  EXPECT_EQ(adaptor.times[0], 1200);
}

TEST(OSVMVHEVCBridge, AppendFailures) {
  PixelBuffer picture(PixelFormat::BGRA8, 2, 2), none;
  RecordingAdaptor adaptor;
  struct Case {
    MVHEVCTaggedPixelBufferGroupAdaptor* adaptor;
    const PixelBuffer* left;
    const PixelBuffer* right;
  } missing[] = {{nullptr, &picture, &picture}, {&adaptor, nullptr, &picture},
                 {&adaptor, &picture, nullptr}, {&adaptor, &picture, &none}};
  for (const auto& c : missing) {
    std::optional<OSVMVHEVCBridgeError> error;
    EXPECT_FALSE(OSVMVHEVCAppendStereoPixelBuffers(c.adaptor, c.left, c.right, 0, 600, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Missing MV-HEVC adaptor or eye pixel buffer");
    // Without an error slot the result is still false.
    EXPECT_FALSE(OSVMVHEVCAppendStereoPixelBuffers(c.adaptor, c.left, c.right, 0, 600, nullptr));
  }
  EXPECT_TRUE(adaptor.groups.empty());

  adaptor.accept = false;
  std::optional<OSVMVHEVCBridgeError> error;
  EXPECT_FALSE(OSVMVHEVCAppendStereoPixelBuffers(&adaptor, &picture, &picture, 0, 600, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "Movie writer rejected MV-HEVC tagged buffer group");
  EXPECT_FALSE(OSVMVHEVCAppendStereoPixelBuffers(&adaptor, &picture, &picture, 0, 600, nullptr));
}

TEST(OSVMVHEVCBridge, ExtractTakesTheFirstTwoPictures) {
  PixelBuffer a(PixelFormat::BGRA8, 2, 2), b(PixelFormat::BGRA8, 2, 2), c(PixelFormat::BGRA8, 2, 2);
  MVHEVCSampleBuffer three{MVHEVCTaggedBufferGroup{{{{}, a}, {{}, b}, {{}, c}}}};
  auto pair = OSVMVHEVCExtractStereoPixelBuffers(&three);
  ASSERT_TRUE(pair);
  EXPECT_EQ((*pair)[0].data(), a.data());
  EXPECT_EQ((*pair)[1].data(), b.data());

  MVHEVCSampleBuffer one{MVHEVCTaggedBufferGroup{{{{}, a}}}};
  MVHEVCSampleBuffer noGroup{};
  MVHEVCSampleBuffer emptySecond{MVHEVCTaggedBufferGroup{{{{}, a}, {{}, PixelBuffer()}}}};
  EXPECT_FALSE(OSVMVHEVCExtractStereoPixelBuffers(&one));
  EXPECT_FALSE(OSVMVHEVCExtractStereoPixelBuffers(&noGroup));
  EXPECT_FALSE(OSVMVHEVCExtractStereoPixelBuffers(&emptySecond));
  EXPECT_FALSE(OSVMVHEVCExtractStereoPixelBuffers(nullptr));
}

}  // namespace
}  // namespace qm
