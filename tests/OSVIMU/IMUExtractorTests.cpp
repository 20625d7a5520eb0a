// Telemetry extraction from clips written by testkit.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "OSVIMU/IMUExtractor.hpp"
#include "testkit/ProtoWriter.hpp"
#include "testkit/TelemetryClipWriter.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

using namespace qm::testkit;

TelemetryWindow window(std::vector<std::array<float, 4>> quaternions, std::optional<float> readout = 8.5f) {
  TelemetryWindow w;
  w.imuTimestamp = 5000;
  w.packetIndex = 9;
  w.frontIndex = 4;
  w.rollingReadoutMilliseconds = readout;
  w.quaternions = std::move(quaternions);
  return w;
}

// A clip whose only telemetry track holds the given sample payloads.
std::filesystem::path clipWithTelemetrySamples(const TemporaryDirectory& dir, std::vector<Bytes> samples,
                                               MovieLayout* layout = nullptr) {
  TelemetryClipContent clip;
  clip.frameCount = samples.size();
  clip.includeTelemetry = false;
  MovieContent movie = telemetryClipMovie(clip);
  movie.tracks.push_back(telemetryTrackContent(std::move(samples)));
  const auto path = dir.file("clip.vad");
  MovieLayout written = writeMovieFile(path, movie);
  if (layout) *layout = std::move(written);
  return path;
}

std::size_t openDescriptorCount() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

ProtoWriter quaternion(std::initializer_list<std::pair<int, float>> fields) {
  ProtoWriter q;
  for (const auto& [number, value] : fields) q.float32(static_cast<std::uint64_t>(number), value);
  return q;
}

ProtoWriter frameWithState(std::uint64_t frameIndex, const ProtoWriter& state) {
  return ProtoWriter().message(1, ProtoWriter().varint(1, frameIndex)).message(2, state);
}

TEST(IMUExtractor, DecodesEveryFieldOfAClip) {
  TemporaryDirectory dir;
  TelemetryClipContent clip;
  clip.fusedQuaternions = {{1, 0, 0, 0}, {0.5f, -0.5f, 0.5f, -0.5f}, {0, 0, 1, 0}};
  clip.gravityVectors = {{0, -1, 0}, {0.25f, -0.75f, 0}, {1, 0, -0.0f}};
  clip.readoutMicroseconds = {8000, 8100, 8200};
  clip.windows = {window({{1, 0, 0, 0}, {0.75f, 0.25f, 0, 0}}), std::nullopt, window({{0, 1, 0, 0}}, std::nullopt)};
  const auto path = dir.file("clip.vad");
  const TelemetryClipLayout layout = writeTelemetryClip(path, clip);

  const IMUExtractionReport report = IMUExtractor().extract(path);
  EXPECT_EQ(report.schemaVersion, 1);
  EXPECT_EQ(report.inputPath, path.string());
  EXPECT_EQ(report.status, "decoded_candidate_dji_imu_fields");
  EXPECT_EQ(report.note, IMUExtractionReport::kNote);
  ASSERT_EQ(report.tracks.size(), 1u);
  const IMUTrackExtraction& track = report.tracks[0];
  EXPECT_EQ(track.trackIndex, 3);
  EXPECT_EQ(track.trackID, 4u);
  EXPECT_EQ(track.format, "djmd");
  EXPECT_EQ(track.sampleCount, 3);
  EXPECT_EQ(track.decodedFramePacketCount, 3);
  EXPECT_EQ(track.fusedQuaternionCount, 3);
  EXPECT_EQ(track.readoutTimeCount, 3);
  EXPECT_EQ(track.physicalQuaternionWindowCount, 2);
  EXPECT_EQ(track.componentOrderNote, IMUTrackExtraction::kComponentOrderNote);
  EXPECT_EQ(track.unitsNote, IMUTrackExtraction::kUnitsNote);
  ASSERT_EQ(track.packets.size(), 3u);

  const std::uint64_t frameStartMicroseconds[] = {0, 33366, 66733};
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const DJIFrameIMUPacket& p = track.packets[k];
    EXPECT_EQ(p.sampleIndex, static_cast<std::int64_t>(k));
    EXPECT_EQ(p.sampleOffset, layout.movie.tracks[3].sampleOffsets[k]);
    EXPECT_EQ(p.packetIndexWithinSample, 0);
    EXPECT_EQ(p.sampleFrameMessageCount, 1);
    EXPECT_EQ(p.frameIndexCandidate, k);
    EXPECT_EQ(p.frameTimestampRaw, frameStartMicroseconds[k]);
    EXPECT_EQ(p.sampleTimeSeconds, static_cast<double>(k) * 1001 / 30000);
    EXPECT_EQ(p.sampleDurationSeconds, 1001.0 / 30000);
    EXPECT_EQ(p.readoutTimeMicrosecondsCandidate, clip.readoutMicroseconds[k]);
    const auto& q = clip.fusedQuaternions[k];
    EXPECT_EQ(p.fusedQuaternionCandidate, (QuaternionWXYZCandidate{q[0], q[1], q[2], q[3]}));
    const auto& g = clip.gravityVectors[k];
    EXPECT_EQ(p.gravityCandidate, (Vector3Candidate{g[0], g[1], g[2]}));
  }
  // Values pass through bit for bit, signs of zero included.
  EXPECT_TRUE(std::signbit(*track.packets[2].gravityCandidate->z));

  const auto& first = track.packets[0].physicalQuaternionWindow;
  ASSERT_TRUE(first);
  EXPECT_EQ(first->imuTimestampRaw, 5000u);
  EXPECT_EQ(first->packetIndexCandidate, 9u);
  EXPECT_EQ(first->frontIndexCandidate, 4u);
  EXPECT_EQ(first->rollingReadoutMillisecondsCandidate, 8.5f);
  EXPECT_EQ(first->quaternionCount, 2);
  EXPECT_EQ(first->quaternions,
            (std::vector<QuaternionWXYZCandidate>{{1, 0, 0, 0}, {0.75f, 0.25f, 0, 0}}));
  EXPECT_FALSE(track.packets[1].physicalQuaternionWindow);
  // A window without its readout field is still produced.
  ASSERT_TRUE(track.packets[2].physicalQuaternionWindow);
  EXPECT_FALSE(track.packets[2].physicalQuaternionWindow->rollingReadoutMillisecondsCandidate);

  EXPECT_EQ(IMUExtractionReport::fromJson(parseJson(dumpPretty(report.toJson()))), report);
}

TEST(IMUExtractor, TakesOnlyMetadataTracksWhoseFirstFormatIsDjmd) {
  TemporaryDirectory dir;
  TelemetryClipContent clip;
  clip.frameCount = 2;
  clip.fusedQuaternions = {{1, 0, 0, 0}, {1, 0, 0, 0}};
  clip.includeTelemetry = false;
  const Bytes sample = telemetrySample({TelemetryFrame{0, 0, std::array<float, 4>{1, 0, 0, 0}, {}, {}, {}}});

  struct Case {
    const char* name;
    std::vector<TrackContent> extraTracks;
    std::vector<std::int64_t> expectedTrackIndexes;
  };
  TrackContent videoDjmd = telemetryTrackContent({sample});
  videoDjmd.handlerType = "vide";
  TrackContent audioDjmd = telemetryTrackContent({sample});
  audioDjmd.handlerType = "soun";
  TrackContent laterDjmd = telemetryTrackContent({sample});
  laterDjmd.sampleEntries = {sampleEntry("mebx"), sampleEntry("djmd")};
  TrackContent upperCase = telemetryTrackContent({sample});
  upperCase.sampleEntries = {sampleEntry("DJMD")};
  TrackContent noDescriptions = telemetryTrackContent({sample});
  noDescriptions.sampleEntries = {};
  noDescriptions.format = "";
  const Case cases[] = {
      {"none", {}, {}},
      {"passed over", {videoDjmd, audioDjmd, laterDjmd, upperCase}, {}},
      {"two among others", {telemetryTrackContent({sample}), videoDjmd, telemetryTrackContent({sample, sample})}, {3, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MovieContent movie = telemetryClipMovie(clip);
    for (const TrackContent& t : c.extraTracks) movie.tracks.push_back(t);
    const auto path = dir.file("clip.vad");
    writeMovieFile(path, movie);
    const IMUExtractionReport report = IMUExtractor().extract(path);
    std::vector<std::int64_t> indexes;
    for (const auto& track : report.tracks) indexes.push_back(track.trackIndex);
    EXPECT_EQ(indexes, c.expectedTrackIndexes);
    EXPECT_EQ(report.status, c.expectedTrackIndexes.empty() ? "no_candidate_imu_fields_decoded"
                                                            : "decoded_candidate_dji_imu_fields");
    EXPECT_EQ(report.note, IMUExtractionReport::kNote);
    for (const auto& track : report.tracks) {
      EXPECT_EQ(track.trackID, static_cast<std::uint32_t>(track.trackIndex + 1));
      EXPECT_EQ(track.decodedFramePacketCount, track.sampleCount);
    }
  }
}

TEST(IMUExtractor, TrackWithoutSamplesGivesAnEntryWithZeroCounts) {
  TemporaryDirectory dir;
  const IMUExtractionReport report = IMUExtractor().extract(clipWithTelemetrySamples(dir, {}));
  ASSERT_EQ(report.tracks.size(), 1u);
  const IMUTrackExtraction& t = report.tracks[0];
  EXPECT_EQ(t.trackIndex, 3);
  EXPECT_EQ(t.format, "djmd");
  EXPECT_EQ(std::vector<std::int64_t>({t.sampleCount, t.decodedFramePacketCount, t.physicalQuaternionWindowCount,
                                       t.fusedQuaternionCount, t.readoutTimeCount}),
            std::vector<std::int64_t>(5, 0));
  EXPECT_TRUE(t.packets.empty());
  EXPECT_EQ(t.unitsNote, IMUTrackExtraction::kUnitsNote);
  EXPECT_EQ(report.status, "no_candidate_imu_fields_decoded");
}

TEST(IMUExtractor, PartialAndMalformedFramesYieldFewerPackets) {
  TemporaryDirectory dir;
  TelemetryFrame full;
  full.frameIndex = 10;
  full.readoutMicroseconds = 7000;
  TelemetryFrame headerOnly;
  headerOnly.frameIndex = 11;
  headerOnly.frameTimestamp = 99;

  const ProtoWriter threeComponentQuaternion = ProtoWriter().message(9, quaternion({{1, 1}, {2, 0}, {3, 0}}));
  const ProtoWriter incompleteWindow =
      ProtoWriter().message(2, ProtoWriter().message(1, ProtoWriter().varint(1, 7).message(3, quaternion({{1, 1}, {2, 0}, {3, 0}}))));
  const ProtoWriter mixedWindow = ProtoWriter()
      .message(2, ProtoWriter().message(1, ProtoWriter()
                                               .message(3, quaternion({{1, 1}, {2, 0}, {3, 0}}))
                                               .message(3, quaternion({{4, 0.5f}, {3, 0}, {2, 0}, {1, 0.5f}}))));

  std::vector<Bytes> samples;
  // Sample 0: three frames, the middle one only a header: packets 0 and 2.
  samples.push_back(telemetrySample({full, headerOnly, full}));
  // Sample 1: a fused quaternion without field 4 alone (no packet); the same beside a gravity
  // holding only field 3 (a packet with gravity y only); a gravity holding only field 1, which
  // is not read (no packet); two fused quaternions, of which the first is taken.
  samples.push_back(ProtoWriter()
                        .message(3, frameWithState(20, threeComponentQuaternion))
                        .message(3, frameWithState(21, ProtoWriter(threeComponentQuaternion)
                                                           .message(10, quaternion({{3, -9.75f}}))))
                        .message(3, frameWithState(22, ProtoWriter().message(10, quaternion({{1, 1}}))))
                        .message(3, frameWithState(23, ProtoWriter()
                                                           .message(9, quaternion({{1, 1}, {2, 2}, {3, 3}, {4, 4}}))
                                                           .message(9, quaternion({{1, 5}, {2, 6}, {3, 7}, {4, 8}}))))
                        .take());
  // Sample 2: a window whose quaternions all lack field 4 (no window, no packet); a window with
  // one complete quaternion among incomplete ones; a readout message without its value.
  samples.push_back(ProtoWriter()
                        .message(3, ProtoWriter().message(1, ProtoWriter().varint(1, 30)).message(3, incompleteWindow))
                        .message(3, ProtoWriter().message(1, ProtoWriter().varint(1, 31)).message(3, mixedWindow))
                        .message(3, frameWithState(32, ProtoWriter().message(6, ProtoWriter().varint(2, 5))))
                        .take());
  // Sample 3: bytes that are not protobuf at all; sample 4: a frame cut off mid-way.
  samples.push_back(Bytes{0xFF, 0xFF, 0xFF, 0x07, 0x1A});
  Bytes cut = telemetrySample({full});
  cut.resize(cut.size() - 3);
  samples.push_back(cut);

  const IMUExtractionReport report = IMUExtractor().extract(clipWithTelemetrySamples(dir, samples));
  ASSERT_EQ(report.tracks.size(), 1u);
  const IMUTrackExtraction& t = report.tracks[0];
  EXPECT_EQ(t.sampleCount, 5);
  std::vector<std::pair<std::int64_t, std::int64_t>> positions;
  for (const auto& p : t.packets) positions.push_back({p.sampleIndex, p.packetIndexWithinSample});
  EXPECT_EQ(positions, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}, {0, 2}, {1, 1}, {1, 3}, {2, 1}}));
  ASSERT_EQ(t.packets.size(), 5u);
  // Each packet tells how many frame messages its sample holds, those without a packet too.
  std::vector<std::optional<std::int64_t>> counts;
  for (const auto& p : t.packets) counts.push_back(p.sampleFrameMessageCount);
  EXPECT_EQ(counts, (std::vector<std::optional<std::int64_t>>{3, 3, 4, 4, 3}));

  EXPECT_EQ(t.packets[1].frameIndexCandidate, 10u);
  const DJIFrameIMUPacket& gravityOnly = t.packets[2];
  EXPECT_FALSE(gravityOnly.fusedQuaternionCandidate);
  EXPECT_EQ(gravityOnly.gravityCandidate, (Vector3Candidate{std::nullopt, -9.75f, std::nullopt}));
  EXPECT_EQ(t.packets[3].fusedQuaternionCandidate, (QuaternionWXYZCandidate{1, 2, 3, 4}));

  const auto& mixed = t.packets[4].physicalQuaternionWindow;
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->quaternions, (std::vector<QuaternionWXYZCandidate>{{0.5f, 0, 0, 0.5f}}));
  EXPECT_EQ(mixed->quaternionCount, 1);
  EXPECT_FALSE(mixed->imuTimestampRaw);
  EXPECT_FALSE(mixed->frontIndexCandidate);
  EXPECT_FALSE(mixed->rollingReadoutMillisecondsCandidate);

  EXPECT_EQ(t.decodedFramePacketCount, 5);
  EXPECT_EQ(t.fusedQuaternionCount, 1);
  EXPECT_EQ(t.physicalQuaternionWindowCount, 1);
  EXPECT_EQ(t.readoutTimeCount, 2);
}

// Position of the last "stsz" box's first listed size in `file`.
std::size_t lastListedSizeAt(const Bytes& file) {
  const Bytes type = fourCCBytes("stsz");
  const auto it = std::find_end(file.begin(), file.end(), type.begin(), type.end());
  return static_cast<std::size_t>(it - file.begin()) + 16;
}

void patchU32(Bytes& file, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

TEST(IMUExtractor, OversizedSampleIsDamagedTelemetryAndIsNotRead) {
  TemporaryDirectory dir;
  TelemetryFrame frame;
  frame.readoutMicroseconds = 1;
  MovieLayout layout;
  const auto path = clipWithTelemetrySamples(dir, {telemetrySample({frame}), telemetrySample({frame})}, &layout);

  // A sample of exactly the cap is read (up to the file's end; the other tracks' bytes after
  // sample 0 end its decoding); one byte more and the sample is not read at all.
  const std::pair<std::uint32_t, std::vector<std::int64_t>> cases[] = {
      {static_cast<std::uint32_t>(IMUExtractor::maxSampleBytes), {0, 1}},
      {static_cast<std::uint32_t>(IMUExtractor::maxSampleBytes + 1), {1}},
      {std::numeric_limits<std::uint32_t>::max(), {1}},
  };
  for (const auto& [size, expectedSampleIndexes] : cases) {
    SCOPED_TRACE(size);
    Bytes file = layout.file;
    patchU32(file, lastListedSizeAt(file), size);
    writeFile(path, file);
    const IMUExtractionReport report = IMUExtractor().extract(path);
    ASSERT_EQ(report.tracks.size(), 1u);
    EXPECT_EQ(report.tracks[0].sampleCount, 2);
    std::vector<std::int64_t> indexes;
    for (const auto& p : report.tracks[0].packets) indexes.push_back(p.sampleIndex);
    EXPECT_EQ(indexes, expectedSampleIndexes);
  }
}

TEST(IMUExtractor, ReadFailureIsThrownAndClosesTheHandle) {
  TemporaryDirectory dir;
  TelemetryFrame frame;
  frame.readoutMicroseconds = 1;
  TrackContent track = telemetryTrackContent({telemetrySample({frame})});
  track.use64BitChunkOffsets = true;
  const auto path = dir.file("clip.vad");

  const std::size_t before = openDescriptorCount();
  // Past the end of the file: an empty payload, no packets, no error.
  writeBoxes(path, {ftyp(), Box::container("moov", {mvhd({}), trak(track, 1, {1u << 20}, 1000)})});
  const IMUExtractionReport beyondEnd = IMUExtractor().extract(path);
  ASSERT_EQ(beyondEnd.tracks.size(), 1u);
  EXPECT_EQ(beyondEnd.tracks[0].sampleCount, 1);
  EXPECT_TRUE(beyondEnd.tracks[0].packets.empty());
  EXPECT_EQ(openDescriptorCount(), before);

  // An offset no file position can reach: the read fails, the error passes through and no
  // handle stays open.
  writeBoxes(path, {ftyp(), Box::container("moov", {mvhd({}), trak(track, 1, {1ull << 63}, 1000)})});
  EXPECT_THROW(IMUExtractor().extract(path), std::system_error);
  EXPECT_EQ(openDescriptorCount(), before);

  EXPECT_THROW(IMUExtractor().extract(dir.file("missing.vad")), std::system_error);
  EXPECT_EQ(openDescriptorCount(), before);
}

TEST(IMUExtractor, SamplePayloadEntryTakesAnyBytes) {
  // The entry the fuzz target drives: arbitrary bytes never fail and packets keep the invariant.
  LocatedSample sample{7, 1234, 0};
  Bytes bytes = telemetrySample({TelemetryFrame{1, 2, std::array<float, 4>{1, 0, 0, 0}, {}, {}, {}}});
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    const auto packets = IMUExtractor::extractPackets(std::span(bytes).first(cut), sample);
    for (const auto& p : packets) {
      EXPECT_EQ(p.sampleIndex, 7);
      EXPECT_EQ(p.sampleOffset, 1234u);
      EXPECT_TRUE(p.fusedQuaternionCandidate || p.gravityCandidate || p.readoutTimeMicrosecondsCandidate ||
                  p.physicalQuaternionWindow);
    }
    if (cut == bytes.size()) {
      EXPECT_EQ(packets.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace qm
