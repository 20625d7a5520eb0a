#include "testkit/MVHEVCVerifier.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>

#include "testkit/TemporaryDirectory.hpp"

namespace qm::testkit {

namespace {

// Where the verifier is looked for: the environment's folder, else the build's default.
std::filesystem::path expectedFolder() {
  if (const char* env = std::getenv("QM_MVHEVC_VERIFIER_DIR"); env && *env) return env;
  return QM_MVHEVC_VERIFIER_DEFAULT_DIR;
}

}  // namespace

std::optional<std::filesystem::path> mvhevcVerifierFolder() {
  const std::filesystem::path folder = expectedFolder();
  std::error_code ec;
  if (std::filesystem::exists(folder / "bin" / "ffmpeg", ec) && std::filesystem::exists(folder / "bin" / "ffprobe", ec))
    return folder;
  return std::nullopt;
}

std::string mvhevcVerifierMissingMessage() {
  return "The independent MV-HEVC decoder (FFmpeg 7.1) is missing from " + expectedFolder().string() +
         ": run scripts/setup-mvhevc-verifier (scripts/test runs it before the tests), or set QM_MVHEVC_VERIFIER_DIR "
         "to the folder it built.";
}

std::string shellQuoted(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

CommandResult runCommand(const std::string& commandLine) {
  CommandResult result;
  FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + commandLine);
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

namespace {

std::filesystem::path tool(const char* name) {
  const auto folder = mvhevcVerifierFolder();
  if (!folder) throw std::runtime_error(mvhevcVerifierMissingMessage());
  return *folder / "bin" / name;
}

}  // namespace

std::vector<std::uint8_t> verifierDecode(const std::filesystem::path& file, bool rawHevc, int view, const std::string& pixelFormat) {
  TemporaryDirectory folder;
  const auto output = folder.path() / "decoded.yuv";
  std::string command = shellQuoted(tool("ffmpeg")) + " -nostdin -hide_banner -v error";
  if (rawHevc) command += " -f hevc";
  command += " -i " + shellQuoted(file);
  command += view >= 0 ? " -map 0:v:view:" + std::to_string(view) : std::string(" -map 0:v:0");
  command += " -fps_mode passthrough -f rawvideo -pix_fmt " + pixelFormat + " -y " + shellQuoted(output);
  const CommandResult r = runCommand(command);
  if (r.exitCode != 0) throw std::runtime_error("the verifier could not decode " + file.string() + ": " + r.output);
  std::ifstream in(output, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string verifierProbe(const std::filesystem::path& file) {
  const CommandResult r = runCommand(shellQuoted(tool("ffprobe")) + " -hide_banner -select_streams v:0 -show_streams " + shellQuoted(file));
  if (r.exitCode != 0) throw std::runtime_error("the verifier could not probe " + file.string() + ": " + r.output);
  return r.output;
}

}  // namespace qm::testkit
