// Feeds arbitrary bytes, written to a file, through the container inspector with its metadata
// dumps and box-tree text into a private folder, and checks what it leaves there: a report that
// reads back as returned, dumps and indexes that agree with their records, and nothing else in
// the dump folder (no temporary file, no name escaped into another folder).

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "FuzzInputFile.hpp"
#include "VADContainer/MetadataSampleIndexRecord.hpp"
#include "VADContainer/VADInspector.hpp"

namespace {

namespace fs = std::filesystem;
using qm::fuzz::require;

const qm::fuzz::InputFile& inputFile() {
  static const qm::fuzz::InputFile file;
  return file;
}

// A fresh folder for the outputs (in memory where /dev/shm exists), removed at exit.
class OutputFolder {
 public:
  OutputFolder() {
    std::error_code error;
    const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "quillmont-fuzz-inspector-XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr);
    path_ = pattern;
  }
  ~OutputFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const OutputFolder& outputFolder() {
  static const OutputFolder folder;
  return folder;
}

std::uint64_t fileSize(const std::string& path) { return fs::file_size(path); }

void checkDumps(const qm::InspectReport& report, const fs::path& dumps, std::optional<std::int64_t> limit) {
  std::size_t entries = 0;
  if (fs::exists(dumps))
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dumps)) ++entries;
  require(entries == 2 * report.extractedMetadataFiles.size());
  for (const qm::ExtractedMetadataFile& dump : report.extractedMetadataFiles) {
    require(fs::path(dump.path).parent_path() == dumps);
    require(dump.sampleIndexPath && fs::path(*dump.sampleIndexPath).parent_path() == dumps);
    require(dump.sampleCount > 0 && (!limit || dump.sampleCount <= *limit));
    require(fileSize(dump.path) == dump.bytesWritten);
    const auto rows = qm::decodeValue<std::vector<qm::MetadataSampleIndexRecord>>(qm::readJsonFile(*dump.sampleIndexPath));
    require(rows.size() == static_cast<std::size_t>(dump.sampleCount));
    std::uint64_t position = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      require(rows[i].sampleIndex == static_cast<std::int64_t>(i));
      require(rows[i].outputOffset >= position && rows[i].outputOffset <= dump.bytesWritten);
      require(rows[i].outputOffset - position <= (i == 0 ? 0 : rows[i - 1].size));
      position = rows[i].outputOffset;
    }
  }
}

void checkReport(const qm::InspectReport& report, const qm::InspectOptions& options, std::size_t size) {
  require(qm::InspectReport::fromJson(qm::readJsonFile(options.reportURL)) == report);
  require(report.fileSizeBytes == size);
  require(report.video.size() + report.audio.size() + report.metadata.size() <= report.tracks.size());
  for (std::size_t i = 0; i < report.tracks.size(); ++i) require(report.tracks[i].index == static_cast<std::int64_t>(i));
  bool hasMoov = false;
  for (const qm::ISOBoxReport& box : report.container.topLevelBoxes) hasMoov = hasMoov || box.type == "moov";
  require(hasMoov == (report.warnings.empty() || report.warnings.front() != qm::VADInspector::missingMoovWarning));
  require(fs::exists(*options.boxTreeURL) && (fileSize(options.boxTreeURL->string()) == 0) ==
                                                 report.container.topLevelBoxes.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  inputFile().write({data, size});
  const fs::path out = outputFolder().path() / "out";
  std::error_code error;
  fs::remove_all(out, error);
  require(!error);

  qm::InspectOptions options;
  options.reportURL = out / "report.json";
  options.metadataOutputDirectory = out / "dumps";
  options.boxTreeURL = out / "tree" / "boxes.txt";
  // The first byte picks the sample limit, so that limits of none, some and all are reached.
  if (size > 0 && data[0] % 4 != 0) options.metadataSampleLimit = static_cast<std::int64_t>(data[0] % 8) - 1;

  qm::InspectReport report;
  try {
    report = qm::VADInspector().inspect(inputFile().path(), options);
  } catch (const qm::BinaryCursorError&) {
    // A box header cut off by the end of the file, the one error bad bytes may raise: nothing
    // may have been written.
    require(!fs::exists(out));
    return 0;
  }
  checkReport(report, options, size);
  checkDumps(report, options.metadataOutputDirectory, options.metadataSampleLimit);
  return 0;
}
