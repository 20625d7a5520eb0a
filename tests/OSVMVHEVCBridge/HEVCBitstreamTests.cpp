// Bit-level tests of the H.265 reading and rewriting that the two-layer writer rests on.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "OSVMVHEVCBridge/HEVCBitReader.hpp"
#include "OSVMVHEVCBridge/HEVCBitWriter.hpp"
#include "OSVMVHEVCBridge/HEVCSliceHeader.hpp"
#include "OSVMVHEVCBridge/MVHEVCAccessUnitMerger.hpp"
#include "OSVMVHEVCBridge/MVHEVCError.hpp"
#include "OSVMVHEVCBridge/MVHEVCStereoEncoder.hpp"
#include "OSVMVHEVCBridge/MVHEVCTestPictures.hpp"

namespace qm {
namespace {

using mvhevctest::craftSlice;

std::string bitsOf(const HEVCBitWriter& w) {
  std::string out;
  for (std::size_t i = 0; i < w.position(); ++i) out += ((w.bytes()[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
  return out;
}

TEST(HEVCBitstream, ExpGolombCodesAtTheirEdges) {
  struct Case {
    std::uint32_t value;
    std::string bits;
  };
  const Case unsignedCases[] = {
      {0, "1"}, {1, "010"}, {2, "011"}, {3, "00100"}, {6, "00111"}, {7, "0001000"},
      {254, "000000011111111"}, {255, "00000000100000000"},
      {0xFFFFFFFEu, std::string(31, '0') + "1" + std::string(31, '1')},
  };
  for (const auto& c : unsignedCases) {
    HEVCBitWriter w;
    w.ue(c.value);
    EXPECT_EQ(bitsOf(w), c.bits) << c.value;
    w.rbspTrailingBits();
    HEVCBitReader r(w.bytes());
    EXPECT_EQ(r.ue(), c.value);
  }
  const std::int32_t signedCases[] = {0, 1, -1, 2, -2, 127, -128, INT32_MAX, INT32_MIN + 1};
  for (std::int32_t v : signedCases) {
    HEVCBitWriter w;
    w.se(v);
    w.rbspTrailingBits();
    HEVCBitReader r(w.bytes());
    EXPECT_EQ(r.se(), v);
  }
  HEVCBitWriter sw;
  sw.se(-1);
  EXPECT_EQ(bitsOf(sw), "011");

  HEVCBitWriter refused;
  EXPECT_THROW(refused.ue(0xFFFFFFFFu), std::invalid_argument);
  EXPECT_THROW(refused.se(INT32_MIN), std::invalid_argument);
  // 32 leading zeros, and a code cut off by the end of the data.
  const std::vector<std::uint8_t> tooLong{0, 0, 0, 0, 0x80};
  HEVCBitReader longReader(tooLong);
  EXPECT_THROW(longReader.ue(), MVHEVCError);
  const std::vector<std::uint8_t> cut{0x00, 0x01};
  HEVCBitReader cutReader(cut);
  EXPECT_THROW(cutReader.ue(), MVHEVCError);
}

TEST(HEVCBitstream, EmulationPreventionAndItsOffsetMap) {
  struct Case {
    std::vector<std::uint8_t> rbsp, escaped;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 3, 0}},
      {{0, 0, 1}, {0, 0, 3, 1}},
      {{0, 0, 2}, {0, 0, 3, 2}},
      {{0, 0, 3}, {0, 0, 3, 3}},
      {{0, 0, 4}, {0, 0, 4}},
      {{0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 3, 0}},
      {{0, 0, 3, 0, 0, 1}, {0, 0, 3, 3, 0, 0, 3, 1}},
      {{5, 0, 0, 0x80}, {5, 0, 0, 0x80}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escapeRbsp(c.rbsp), c.escaped);
    const HEVCRbsp back = unescapeRbsp(c.escaped);
    EXPECT_EQ(back.bytes, c.rbsp);
    ASSERT_EQ(back.escapedOffsets.size(), c.rbsp.size() + 1);
    for (std::size_t i = 0; i < c.rbsp.size(); ++i) EXPECT_EQ(c.escaped[back.escapedOffsets[i]], c.rbsp[i]);
    EXPECT_EQ(back.escapedOffsets.back(), c.escaped.size());
  }
}

// A small single-layer encode of one eye: its parameter sets and access units.
struct EyeEncode {
  MVHEVCParameterSets sets;
  std::vector<std::vector<HEVCNalUnit>> accessUnits[2];
};

EyeEncode encodeEyes(int bFrames, bool pyramid, int slices, int keyint, int frames = 12, int height = 64, int width = 96) {
  EyeEncode out;
  MVHEVCEncoderSettings s;
  s.width = width;
  s.height = height;
  s.bitDepth = 8;
  s.preset = "ultrafast";
  s.keyframeInterval = keyint;
  s.bFrames = bFrames;
  s.bPyramid = pyramid;
  s.references = 3;
  s.slices = slices;
  s.threads = 1;
  s.eyeAccessUnitObserver = [&out](int eye, const std::vector<HEVCNalUnit>& nals) { out.accessUnits[eye].push_back(nals); };
  MVHEVCStereoEncoder encoder(s);
  for (int f = 0; f < frames; ++f) encoder.encode(mvhevctest::eyePicture(f, 0, width, height), mvhevctest::eyePicture(f, 1, width, height), f);
  encoder.flush();
  out.sets = encoder.parameterSets();
  return out;
}

HEVCSliceHeader normalizedLayerHeader(HEVCSliceHeader rewritten, const HEVCSliceHeader& original) {
  rewritten.ppsId = original.ppsId;
  rewritten.ppsIdBeginBit = original.ppsIdBeginBit;
  rewritten.ppsIdEndBit = original.ppsIdEndBit;
  rewritten.pocInsertBit = original.pocInsertBit;
  rewritten.endBit = original.endBit;
  rewritten.dataByte = original.dataByte;
  return rewritten;
}

TEST(HEVCBitstream, RewrittenSliceHeadersParseToTheSameFieldsPlusTheInsertedOnes) {
  struct Shape {
    int bFrames;
    bool pyramid;
    int slices;
    int height;
  };
  for (const Shape shape : {Shape{0, false, 1, 64}, Shape{3, false, 1, 64}, Shape{8, true, 1, 64}, Shape{3, true, 2, 128}}) {
    SCOPED_TRACE("B-frames " + std::to_string(shape.bFrames) + ", slices " + std::to_string(shape.slices));
    const EyeEncode e = encodeEyes(shape.bFrames, shape.pyramid, shape.slices, 12, 14, shape.height);
    const HEVCPps layerPps = parsePps(rbspOf(e.sets.layerPps));
    EXPECT_EQ(layerPps.ppsId, 1);
    EXPECT_EQ(layerPps.spsId, 1);
    const HEVCSliceContext base{&e.sets.sps, &e.sets.pps, false};
    const HEVCSliceContext layer{&e.sets.sps, &layerPps, true};
    int slicesSeen = 0, idrSlices = 0;
    for (const auto& au : e.accessUnits[1]) {
      for (const auto& nal : au) {
        if (!nal.header().isVCL()) continue;
        ++slicesSeen;
        const HEVCSliceHeader original = parseSliceHeader(nal.header(), rbspOf(nal), base);
        const HEVCNalUnit rewritten = rewriteSliceForSecondLayer(nal, base, 1);
        EXPECT_EQ(rewritten.header().layerId, 1);
        EXPECT_EQ(rewritten.header().type, nal.header().type);
        EXPECT_EQ(rewritten.header().temporalIdPlus1, nal.header().temporalIdPlus1);
        const HEVCSliceHeader again = parseSliceHeader(rewritten.header(), rbspOf(rewritten), layer);
        EXPECT_EQ(again.ppsId, 1);
        HEVCSliceHeader expected = original;
        if (nal.header().isIDR()) {
          ++idrSlices;
          EXPECT_FALSE(original.pocLsb.has_value());
          EXPECT_EQ(again.pocLsb, std::optional<std::uint32_t>(0));
          expected.pocLsb = 0;
        }
        EXPECT_EQ(normalizedLayerHeader(again, original), expected);
        // The slice data is the original's, byte for byte.
        const auto rbsp = rbspOf(nal);
        const std::size_t dataBytes = nal.bytes.size() - 2 - rbsp.escapedOffsets[original.dataByte];
        ASSERT_LE(dataBytes, rewritten.bytes.size());
        EXPECT_TRUE(std::equal(nal.bytes.end() - static_cast<std::ptrdiff_t>(dataBytes), nal.bytes.end(),
                               rewritten.bytes.end() - static_cast<std::ptrdiff_t>(dataBytes)));
      }
    }
    EXPECT_GE(slicesSeen, 14 * shape.slices);
    EXPECT_GE(idrSlices, 2 * shape.slices);
  }
}


TEST(HEVCBitstream, EmulationPreventionAtTheJoinOfHeaderAndData) {
  const EyeEncode e = encodeEyes(0, false, 1, 12, 2);
  // Slice data that starts with the patterns emulation prevention escapes.
  const std::vector<std::uint8_t> data{0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0xFF};
  const HEVCNalUnit slice = craftSlice(e.sets.sps, e.sets.pps, true, 0, data);
  const HEVCNalUnit rewritten = rewriteSliceForSecondLayer(slice, {&e.sets.sps, &e.sets.pps, false}, 1);
  const auto escapedData = escapeRbsp(data);
  ASSERT_GT(rewritten.bytes.size(), escapedData.size());
  EXPECT_TRUE(std::equal(escapedData.begin(), escapedData.end(), rewritten.bytes.end() - static_cast<std::ptrdiff_t>(escapedData.size())));
  // The whole NAL unit unescapes to the new header followed by the data, unchanged.
  const HEVCRbsp rbsp = rbspOf(rewritten);
  ASSERT_GT(rbsp.bytes.size(), data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), rbsp.bytes.end() - static_cast<std::ptrdiff_t>(data.size())));
  const HEVCPps layerPps = parsePps(rbspOf(e.sets.layerPps));
  const HEVCSliceHeader h = parseSliceHeader(rewritten.header(), rbsp, {&e.sets.sps, &layerPps, true});
  EXPECT_EQ(h.dataByte, rbsp.bytes.size() - data.size());
  EXPECT_EQ(h.pocLsb, std::optional<std::uint32_t>(0));
}

// A PPS written from scratch with the given features.
HEVCNalUnit craftPps(int extraSliceHeaderBits, bool listsModification, bool scalingList) {
  HEVCBitWriter w;
  w.ue(0);
  w.ue(0);
  w.flag(false);
  w.flag(false);
  w.u(static_cast<std::uint32_t>(extraSliceHeaderBits), 3);
  w.flag(false);
  w.flag(false);
  w.ue(0);
  w.ue(0);
  w.se(0);
  w.flag(false);
  w.flag(false);
  w.flag(false);  // cu_qp_delta_enabled_flag
  w.se(0);
  w.se(0);
  for (int i = 0; i < 6; ++i) w.flag(false);  // chroma qp offsets ... entropy_coding_sync
  w.flag(false);  // pps_loop_filter_across_slices_enabled_flag
  w.flag(false);  // deblocking_filter_control_present_flag
  w.flag(scalingList);
  w.flag(listsModification);
  w.ue(0);
  w.flag(false);
  w.flag(false);
  w.rbspTrailingBits();
  return makeNalUnit(HEVCNalHeader{kHEVCNalPps, 0, 1}, w.bytes());
}

// A VPS written from scratch: a blank profile, and an extension or HRD parameters when asked.
HEVCNalUnit craftVps(bool extension, bool hrd) {
  HEVCBitWriter w;
  w.u(0, 4);
  w.flag(true);
  w.flag(true);
  w.u(0, 6);
  w.u(0, 3);
  w.flag(true);
  w.u(0xFFFF, 16);
  w.u(0, 8);
  w.u(0, 32);
  w.u(0, 32);
  w.u(0, 16);
  w.u(93, 8);
  w.flag(true);
  w.ue(4);
  w.ue(2);
  w.ue(0);
  w.u(0, 6);
  w.ue(0);
  w.flag(hrd);
  if (hrd) {
    w.u(1, 32);
    w.u(30, 32);
    w.flag(false);
    w.ue(1);
  }
  w.flag(extension);
  w.rbspTrailingBits();
  return makeNalUnit(HEVCNalHeader{kHEVCNalVps, 0, 1}, w.bytes());
}

TEST(HEVCBitstream, UnsupportedFeaturesAreRefused) {
  const EyeEncode e = encodeEyes(0, false, 1, 12, 2);
  const HEVCSliceContext context{&e.sets.sps, &e.sets.pps, false};
  std::vector<HEVCNalUnit> leftHeaders{e.sets.singleLayerVps, e.sets.baseSps, e.sets.basePps};
  struct Case {
    const char* name;
    std::function<void()> run;
    MVHEVCError::Kind kind;
    const char* message;
  };
  const Case cases[] = {
      {"extra slice header bits", [] { parsePps(rbspOf(craftPps(2, false, false))); }, MVHEVCError::Kind::unsupportedStream,
       "extra slice header bits"},
      {"list modification", [] { parsePps(rbspOf(craftPps(0, true, false))); }, MVHEVCError::Kind::unsupportedStream,
       "reference picture list modification"},
      {"PPS scaling lists", [] { parsePps(rbspOf(craftPps(0, false, true))); }, MVHEVCError::Kind::unsupportedStream,
       "scaling lists in the PPS"},
      {"VPS extension", [] { parseVps(rbspOf(craftVps(true, false))); }, MVHEVCError::Kind::unsupportedStream, "a VPS extension"},
      {"VPS HRD", [] { parseVps(rbspOf(craftVps(false, true))); }, MVHEVCError::Kind::unsupportedStream, "HRD parameters"},
      {"active references reaching the inter-layer picture",
       [&] { rewriteSliceForSecondLayer(craftSlice(e.sets.sps, e.sets.pps, false, 2, {0x80}), context, 1); },
       MVHEVCError::Kind::unsupportedStream, "inter-layer picture"},
      {"an active reference count beyond 15",
       [&] { rewriteSliceForSecondLayer(craftSlice(e.sets.sps, e.sets.pps, false, 101, {0x80}), context, 1); },
       MVHEVCError::Kind::malformedStream, "active reference count minus 1 of 100 is above 14"},
      {"a PPS id beyond 63", [] { parsePps(rbspOf(makeNalUnit({kHEVCNalPps, 0, 1}, std::vector<std::uint8_t>{0x02, 0x0C, 0x80}))); },
       MVHEVCError::Kind::malformedStream, "PPS id of 64 is above 63"},
      {"end of sequence NAL unit",
       [&] {
         MVHEVCAccessUnitMerger merger;
         merger.setHeaders(leftHeaders, leftHeaders);
         auto au = e.accessUnits[0][0];
         au.push_back(HEVCNalUnit{makeNalHeader({kHEVCNalEos, 0, 1})});
         merger.merge(au, e.accessUnits[1][0]);
       },
       MVHEVCError::Kind::unsupportedStream, "NAL unit type 36"},
      {"a layer-1 NAL unit in an eye's stream",
       [&] {
         MVHEVCAccessUnitMerger merger;
         merger.setHeaders(leftHeaders, leftHeaders);
         auto au = e.accessUnits[1][0];
         au.back().bytes[1] = static_cast<std::uint8_t>(au.back().bytes[1] | 0x08);
         merger.merge(e.accessUnits[0][0], au);
       },
       MVHEVCError::Kind::unsupportedStream, "single-layer"},
  };
  for (const auto& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << c.name << ": not refused";
    } catch (const MVHEVCError& error) {
      EXPECT_EQ(error.kind(), c.kind) << c.name;
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.name << ": " << error.what();
    }
  }
  // One active reference for one earlier picture is accepted.
  EXPECT_NO_THROW(rewriteSliceForSecondLayer(craftSlice(e.sets.sps, e.sets.pps, false, 1, {0x80}), context, 1));
}

TEST(HEVCBitstream, EyesOutOfLockStepAreRefused) {
  const EyeEncode a = encodeEyes(3, false, 1, 12, 14);
  const EyeEncode shorterGop = encodeEyes(3, false, 1, 6, 14);
  const EyeEncode otherReorder = encodeEyes(0, false, 1, 12, 14);
  const std::vector<HEVCNalUnit> headersA{a.sets.singleLayerVps, a.sets.baseSps, a.sets.basePps};
  const std::vector<HEVCNalUnit> headersB{otherReorder.sets.singleLayerVps, otherReorder.sets.baseSps, otherReorder.sets.basePps};
  {
    MVHEVCAccessUnitMerger merger;
    EXPECT_THROW(merger.setHeaders(headersA, headersB), MVHEVCError);
  }
  {
    // The same parameter sets, but the right eye begins a new GOP earlier.
    ASSERT_EQ(a.sets.baseSps.bytes, shorterGop.sets.baseSps.bytes);
    MVHEVCAccessUnitMerger merger;
    merger.setHeaders(headersA, headersA);
    try {
      for (std::size_t i = 0; i < a.accessUnits[0].size(); ++i) merger.merge(a.accessUnits[0][i], shorterGop.accessUnits[1][i]);
      ADD_FAILURE() << "eyes with different GOPs were merged";
    } catch (const MVHEVCError& error) {
      EXPECT_EQ(error.kind(), MVHEVCError::Kind::lockStepLost) << error.what();
    }
  }
  {
    // Access units of one eye paired with later ones of the other.
    MVHEVCAccessUnitMerger merger;
    merger.setHeaders(headersA, headersA);
    EXPECT_THROW(
        {
          merger.merge(a.accessUnits[0][0], a.accessUnits[1][0]);
          merger.merge(a.accessUnits[0][1], a.accessUnits[1][2]);
        },
        MVHEVCError);
  }
}

}  // namespace
}  // namespace qm
