#pragma once
// The path a media tool opens for a clip. Inputs named ".mp4" or ".mov" (in any letter case)
// are used as they are; any other input (the camera's ".vad" clips among them) is reached
// through a new symbolic link "<name without extension>-<UUID>.mp4" in the process's private
// temporary folder, pointing at the clip's absolute path. Nothing examines the clip itself: a
// link to a missing file is made all the same, and opening it fails later.
//
// The link belongs to the operation that asked for it and is removed when it ends, on return
// or on an error; the clip itself is never touched. ReadableInput does both in one object:
//
//   AVReadableInputURL::ReadableInput input(clip);   // the link is made here
//   MediaAsset asset = MediaAsset::open(input.path());
//   ...                                             // and removed when `input` goes away

#include <filesystem>

namespace qm {

class AVReadableInputURL {
 public:
  AVReadableInputURL() = delete;

  // The input itself, or a new link to it. Throws std::filesystem::filesystem_error when the
  // link cannot be made (then nothing is left to clean up).
  static std::filesystem::path prepare(const std::filesystem::path& input);

  // Removes `prepared` when it differs from `input` (the link prepare() made); errors are
  // ignored. When the two are equal nothing is touched.
  static void cleanUp(const std::filesystem::path& input, const std::filesystem::path& prepared) noexcept;

  // prepare() on construction, cleanUp() on destruction.
  class ReadableInput {
   public:
    explicit ReadableInput(std::filesystem::path input);
    ~ReadableInput();
    ReadableInput(const ReadableInput&) = delete;
    ReadableInput& operator=(const ReadableInput&) = delete;

    const std::filesystem::path& input() const { return input_; }
    const std::filesystem::path& path() const { return prepared_; }

   private:
    std::filesystem::path input_;
    std::filesystem::path prepared_;
  };
};

}  // namespace qm
