// Writes the starting corpus of one fuzz target: fuzz_write_seeds <target-name> <folder>.
// Every seed is a small, well-formed input of the kind the target reads, made by the same
// fixture writers the tests use, so that the fuzzer starts from the interesting structure.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testkit/BoxWriter.hpp"
#include "testkit/ProtoWriter.hpp"
#include "testkit/TelemetrySampleWriter.hpp"

namespace {

using namespace qm::testkit;
using Seeds = std::map<std::string, Bytes>;

TelemetryFrame telemetryFrame(std::uint64_t index) {
  TelemetryFrame frame;
  frame.frameIndex = index;
  frame.frameTimestamp = 1'000'000 + index * 33'366;
  frame.fusedQuaternion = std::array<float, 4>{0.99f, 0.01f * static_cast<float>(index), -0.02f, 0.03f};
  frame.gravity = std::array<float, 3>{0.0f, -9.8f, 0.1f};
  frame.readoutMicroseconds = 15'000;
  TelemetryWindow window;
  window.imuTimestamp = 5'000 + index;
  window.packetIndex = index;
  window.frontIndex = 1;
  window.rollingReadoutMilliseconds = 15.5f;
  window.quaternions = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.98f, 0.1f, 0.0f, 0.0f}};
  frame.window = window;
  return frame;
}

std::vector<Bytes> telemetrySamples(std::size_t count) {
  std::vector<Bytes> samples;
  for (std::size_t i = 0; i < count; ++i) samples.push_back(telemetrySample({telemetryFrame(i)}));
  return samples;
}

TrackContent videoTrack(std::vector<std::uint32_t> sizes) {
  TrackContent video;
  video.handlerType = "vide";
  video.sampleEntries = {visualSampleEntry("hvc1", 64, 64, {Box::leaf("hvcC", Bytes(23, 1))})};
  video.width = 64;
  video.height = 64;
  video.sampleSizes = std::move(sizes);
  return video;
}

TrackContent audioTrack() {
  TrackContent audio;
  audio.handlerType = "soun";
  audio.sampleEntries = {audioSampleEntry("mp4a", 2, 16, 48000, {esdsForAAC(Bytes{0x11, 0x90})})};
  audio.timescale = 48000;
  audio.defaultDuration = 1024;
  audio.sampleSizes = {6, 6, 6, 6};
  audio.samplesPerChunk = 2;
  return audio;
}

TrackContent telemetryTrack(std::size_t samples) {
  TrackContent meta;
  meta.handlerType = "meta";
  meta.handlerName = "CAM meta";
  meta.sampleEntries = {sampleEntry("djmd", ByteWriter().text("CAM meta").take())};
  meta.samples = telemetrySamples(samples);
  return meta;
}

Seeds containerSeeds() {
  Seeds seeds;
  MovieContent clip;
  clip.tracks = {videoTrack({9, 5, 7}), videoTrack({4, 4}), audioTrack(), telemetryTrack(2)};
  seeds["clip.mp4"] = buildMovie(clip).file;

  MovieContent tables;
  TrackContent constant = videoTrack({8, 8, 8, 8, 8});
  constant.chunkSampleCounts = {2, 0, 3};
  constant.use64BitChunkOffsets = true;
  TrackContent compact = videoTrack({3, 200, 17});
  compact.sizeBox = TrackContent::SizeBox::compact8;
  TrackContent wide = audioTrack();
  wide.sizeBox = TrackContent::SizeBox::compact16;
  tables.tracks = {constant, compact, wide};
  tables.moovBeforeMdat = false;
  tables.largeMdat = true;
  seeds["tables.mp4"] = buildMovie(tables).file;

  MovieContent boxes;
  boxes.tracks = {telemetryTrack(1)};
  boxes.extraMoovChildren = {
      Box::container("udta", {Box::full("meta", 0, 0, {}, {hdlr("mdir"), Box::container("ilst", {})})}),
      Box::uuid({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, Bytes{1, 2, 3}).withLargeSize()};
  boxes.extraTopLevelBoxes = {Box::leaf("free", Bytes(4, 0)), Box::leaf("skip", Bytes{}).withSizeToEnd()};
  seeds["boxes.mp4"] = buildMovie(boxes).file;

  // A hand-made table with a constant size and a huge claimed count over one chunk.
  Box trakBox = Box::container(
      "trak", {tkhd({}), Box::container("mdia", {mdhd(600, 0), hdlr("vide"),
                                                 Box::container("minf", {Box::container("stbl", {
                                                     stsd({visualSampleEntry("avc1", 16, 16)}),
                                                     stts({{0xFFFFFFFFu, 1}}), stsc({{1, 0xFFFFFFFFu}}),
                                                     stsz(1, 0xFFFFFFFFu), stco({0})})})})});
  seeds["claims.mp4"] = serialize({ftyp(), Box::container("moov", {mvhd({}), trakBox})});
  return seeds;
}

// The container seeds, plus metadata tracks whose formats and labels reach the dump naming and
// every candidate rule.
Seeds inspectorSeeds() {
  Seeds seeds = containerSeeds();
  MovieContent labels;
  TrackContent slash = telemetryTrack(2);
  slash.sampleEntries = {sampleEntry(std::string_view("a/\0.", 4), ByteWriter().text("DJI dvtm cam dbgi").take())};
  TrackContent dbgi = videoTrack({6, 6});
  dbgi.sampleEntries = {visualSampleEntry("dbgi", 16, 16), visualSampleEntry("meta", 16, 16)};
  labels.tracks = {videoTrack({9, 5}), slash, dbgi, telemetryTrack(3)};
  seeds["labels.vad"] = buildMovie(labels).file;
  return seeds;
}

Seeds protowireSeeds() {
  Seeds seeds;
  seeds["sample"] = telemetrySample({telemetryFrame(0), telemetryFrame(1)});
  seeds["bare"] = telemetrySample({telemetryFrame(7)}, false);
  seeds["kinds"] = ProtoWriter()
                       .varint(1, 150)
                       .fixed64(2, 0x0102030405060708ull)
                       .float32(3, 1.0f)
                       .bytes(4, Bytes{})
                       .message(5, ProtoWriter().varint(1, ~0ull).fixed32(2, 7))
                       .take();
  return seeds;
}

Seeds telemetrySeeds() {
  Seeds seeds;
  seeds["samples"] = telemetrySample({telemetryFrame(0), telemetryFrame(1), telemetryFrame(2)});
  seeds["bare"] = telemetrySample({telemetryFrame(3)}, false);
  TelemetryFrame sparse;
  sparse.frameIndex = 4;
  TelemetryWindow window;
  window.quaternions = {{0.0f, 0.0f, 0.0f, 0.0f}};
  sparse.window = window;
  seeds["sparse"] = telemetrySample({sparse});
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_write_seeds <target-name> <folder>\n");
    return 2;
  }
  const std::string target = argv[1];
  Seeds seeds;
  if (target == "container") {
    seeds = containerSeeds();
  } else if (target == "inspector") {
    seeds = inspectorSeeds();
  } else if (target == "protowire") {
    seeds = protowireSeeds();
  } else if (target == "telemetry") {
    seeds = telemetrySeeds();
  } else {
    std::fprintf(stderr, "fuzz_write_seeds: no seeds for the target \"%s\"\n", target.c_str());
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[2];
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : seeds) writeFile(folder / name, bytes);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fuzz_write_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
