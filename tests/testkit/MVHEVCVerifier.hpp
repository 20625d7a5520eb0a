#pragma once
// The independent MV-HEVC decoder that tests check our two-layer files with: FFmpeg 7.1's
// ffmpeg and ffprobe, built by scripts/setup-mvhevc-verifier into a cache folder. Its folder
// comes from the environment (QM_MVHEVC_VERIFIER_DIR) or the build's default; a test that
// needs it fails with a clear message when it is not there.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm::testkit {

// The folder holding bin/ffmpeg and bin/ffprobe, or nothing.
std::optional<std::filesystem::path> mvhevcVerifierFolder();
// The message a test fails with when the verifier is missing.
std::string mvhevcVerifierMissingMessage();

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};
// Runs a shell command line and collects its output.
CommandResult runCommand(const std::string& commandLine);
// A path quoted for the shell.
std::string shellQuoted(const std::filesystem::path& path);

// The raw pictures (planar YUV in `pixelFormat`, all frames in output order) of one view of a
// file, decoded by the verifier: view 0 or 1 of an MV-HEVC stream, or the only view of a
// single-layer one (view -1). `rawHevc` for an Annex B stream rather than a movie. Throws
// std::runtime_error with the verifier's output when decoding fails.
std::vector<std::uint8_t> verifierDecode(const std::filesystem::path& file, bool rawHevc, int view, const std::string& pixelFormat);

// ffprobe's description of the first video stream of a file (streams with side data, as
// key=value lines) plus its log.
std::string verifierProbe(const std::filesystem::path& file);

}  // namespace qm::testkit
