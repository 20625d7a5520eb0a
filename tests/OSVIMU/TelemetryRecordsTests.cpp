#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

#include "OSVIMU/IMUExtractionReport.hpp"
#include "testkit/JsonKeys.hpp"

namespace qm {
namespace {

using testkit::keysOf;

IMUExtractionReport fullReport() {
  DJIFrameIMUPacket full;
  full.sampleIndex = 7;
  full.sampleOffset = std::numeric_limits<std::uint64_t>::max();
  full.packetIndexWithinSample = 2;
  full.frameIndexCandidate = 0x8000000000000001ull;
  full.frameTimestampRaw = 123456789012345ull;
  full.readoutTimeMicrosecondsCandidate = 8300;
  full.fusedQuaternionCandidate = QuaternionWXYZCandidate{0.99f, -0.1f, 29.97f, -0.0f};
  full.gravityCandidate = Vector3Candidate{0.1f, -9.81f, std::numeric_limits<float>::max()};
  PhysicalQuaternionWindow window;
  window.imuTimestampRaw = 42;
  window.packetIndexCandidate = 3;
  window.frontIndexCandidate = 0;
  window.rollingReadoutMillisecondsCandidate = 8.3f;
  window.quaternions = {{1, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}};
  window.quaternionCount = 2;
  full.physicalQuaternionWindow = window;

  DJIFrameIMUPacket gravityOnly;
  gravityOnly.sampleIndex = 8;
  gravityOnly.gravityCandidate = Vector3Candidate{std::nullopt, 1e-30f, std::nullopt};

  IMUTrackExtraction track;
  track.trackIndex = 3;
  track.trackID = 4294967295u;
  track.format = "djmd";
  track.sampleCount = 10;
  track.packets = {full, gravityOnly};
  track.decodedFramePacketCount = 2;
  track.physicalQuaternionWindowCount = 1;
  track.fusedQuaternionCount = 1;
  track.readoutTimeCount = 1;

  IMUTrackExtraction empty;
  empty.trackIndex = 5;

  IMUExtractionReport report;
  report.inputPath = "/tmp/clip 1.vad";
  report.status = IMUExtractionReport::kStatusDecoded;
  report.tracks = {track, empty};
  return report;
}

TEST(TelemetryRecords, ReportJsonHasExactKeys) {
  const Json j = fullReport().toJson();
  EXPECT_EQ(keysOf(j), (std::set<std::string>{"schemaVersion", "inputPath", "status", "note", "tracks"}));
  EXPECT_EQ(j["schemaVersion"], 1);
  EXPECT_EQ(j["note"],
            "Extraction uses DJI protobuf wire paths inferred from the supplied VAD and QuickLook analysis: physical "
            "quaternion window [3,3,2,1], quaternions under [3], fused quaternion [3,2,9], gravity [3,2,10], readout "
            "[3,2,6], frontIndex candidate [3,3,3].");
  const Json& track = j["tracks"][0];
  EXPECT_EQ(keysOf(track),
            (std::set<std::string>{"trackIndex", "trackID", "format", "sampleCount", "decodedFramePacketCount",
                                   "physicalQuaternionWindowCount", "fusedQuaternionCount", "readoutTimeCount",
                                   "componentOrderNote", "unitsNote", "packets"}));
  // A track without ID or format leaves those keys out but keeps both notes.
  const Json& empty = j["tracks"][1];
  EXPECT_FALSE(empty.contains("trackID"));
  EXPECT_FALSE(empty.contains("format"));
  EXPECT_EQ(empty["componentOrderNote"],
            "DJI protobuf fixed32 fields 1,2,3,4 are emitted as candidate w,x,y,z; coordinate basis and final order "
            "still require validation.");
  EXPECT_EQ(empty["unitsNote"],
            "Timestamps are raw DJI metadata units. readoutTimeMicrosecondsCandidate is path [3,2,6]. physical "
            "rollingReadoutMillisecondsCandidate is path [3,3,2,1,4].");
  EXPECT_EQ(empty["packets"], Json::array());

  const Json& full = track["packets"][0];
  EXPECT_EQ(keysOf(full), (std::set<std::string>{"sampleIndex", "sampleOffset", "packetIndexWithinSample",
                                                 "frameIndexCandidate", "frameTimestampRaw",
                                                 "readoutTimeMicrosecondsCandidate", "fusedQuaternionCandidate",
                                                 "gravityCandidate", "physicalQuaternionWindow"}));
  EXPECT_EQ(keysOf(full["fusedQuaternionCandidate"]), (std::set<std::string>{"w", "x", "y", "z"}));
  EXPECT_EQ(keysOf(full["physicalQuaternionWindow"]),
            (std::set<std::string>{"imuTimestampRaw", "packetIndexCandidate", "frontIndexCandidate",
                                   "rollingReadoutMillisecondsCandidate", "quaternionCount", "quaternions"}));

  // Only a gravity y: the packet keeps its three required keys and gravity holds only "y".
  const Json& gravityOnly = track["packets"][1];
  EXPECT_EQ(keysOf(gravityOnly),
            (std::set<std::string>{"sampleIndex", "sampleOffset", "packetIndexWithinSample", "gravityCandidate"}));
  EXPECT_EQ(keysOf(gravityOnly["gravityCandidate"]), std::set<std::string>{"y"});
}

TEST(TelemetryRecords, NumbersKeepTheirRawForm) {
  const std::string text = dumpPretty(fullReport().toJson());
  // Unsigned 64-bit values as exact integers; floats as their shortest single-precision text.
  EXPECT_NE(text.find("\"sampleOffset\": 18446744073709551615"), std::string::npos);
  EXPECT_NE(text.find("\"frameIndexCandidate\": 9223372036854775809"), std::string::npos);
  EXPECT_NE(text.find("\"y\": 29.97"), std::string::npos);
  EXPECT_NE(text.find("\"rollingReadoutMillisecondsCandidate\": 8.3"), std::string::npos);
  EXPECT_EQ(text.find("29.969999"), std::string::npos);
}

TEST(TelemetryRecords, ReportRoundTripsThroughText) {
  const IMUExtractionReport report = fullReport();
  const IMUExtractionReport back = IMUExtractionReport::fromJson(parseJson(dumpPretty(report.toJson())));
  EXPECT_EQ(back, report);
  // -0.0 keeps its sign.
  EXPECT_TRUE(std::signbit(back.tracks[0].packets[0].fusedQuaternionCandidate->z));
}

TEST(TelemetryRecords, DecodingIsStrict) {
  const Json good = fullReport().toJson();
  struct Case {
    const char* name;
    Json (*mutate)(Json);
  } cases[] = {
      {"missing schemaVersion", [](Json j) { j.erase("schemaVersion"); return j; }},
      {"missing tracks", [](Json j) { j.erase("tracks"); return j; }},
      {"missing unitsNote", [](Json j) { j["tracks"][0].erase("unitsNote"); return j; }},
      {"missing sampleOffset", [](Json j) { j["tracks"][0]["packets"][0].erase("sampleOffset"); return j; }},
      {"missing quaternion w",
       [](Json j) { j["tracks"][0]["packets"][0]["fusedQuaternionCandidate"].erase("w"); return j; }},
      {"missing window count",
       [](Json j) { j["tracks"][0]["packets"][0]["physicalQuaternionWindow"].erase("quaternionCount"); return j; }},
      {"negative offset", [](Json j) { j["tracks"][0]["packets"][0]["sampleOffset"] = -1; return j; }},
      {"fractional index", [](Json j) { j["tracks"][0]["packets"][0]["sampleIndex"] = 1.5; return j; }},
      {"trackID beyond 32 bits", [](Json j) { j["tracks"][0]["trackID"] = 4294967296ull; return j; }},
      {"string count", [](Json j) { j["tracks"][0]["sampleCount"] = "10"; return j; }},
      {"float beyond single range",
       [](Json j) { j["tracks"][0]["packets"][0]["gravityCandidate"]["x"] = 1e39; return j; }},
      {"packets not an array", [](Json j) { j["tracks"][0]["packets"] = Json::object(); return j; }},
  };
  EXPECT_NO_THROW(IMUExtractionReport::fromJson(good));
  for (const auto& c : cases) EXPECT_THROW(IMUExtractionReport::fromJson(c.mutate(good)), JsonDecodeError) << c.name;

  // Missing optionals and null decode as absent; unknown keys are ignored.
  Json j = good;
  j["tracks"][0]["packets"][0].erase("gravityCandidate");
  j["tracks"][0]["packets"][0]["frameTimestampRaw"] = nullptr;
  j["tracks"][0]["extra"] = 1;
  const auto back = IMUExtractionReport::fromJson(j);
  EXPECT_FALSE(back.tracks[0].packets[0].gravityCandidate);
  EXPECT_FALSE(back.tracks[0].packets[0].frameTimestampRaw);
}

TEST(TelemetryRecords, NonFiniteTelemetryIsRefusedWhenWritten) {
  IMUExtractionReport report = fullReport();
  report.tracks[0].packets[0].fusedQuaternionCandidate->x = std::numeric_limits<float>::quiet_NaN();
  EXPECT_THROW(dumpPretty(report.toJson()), JsonWriteError);
}

}  // namespace
}  // namespace qm
