#pragma once
// Turns decoded YUV frames into PixelBuffers ('BGRA' or 'RGhA') with the frame's own YUV
// matrix and range (BT.709 limited range when the stream is untagged) and its chroma siting.
// Keeps its scaler between frames of the same shape, and takes its pictures from a pool, so
// that a stream of frames allocates no memory once the first few are out. Internal to the
// media layer and the decoders built on it; one thread at a time (the pictures it returned may
// be released on any thread).

#include <filesystem>
#include <optional>

#include "VADCore/PixelBuffer.hpp"
#include "VADCore/PixelBufferPool.hpp"
#include "VADMedia/FFmpegSupport.hpp"
#include "VADMedia/YUV420ToBGRAConverter.hpp"

namespace qm::media {

class DecodedFrameConverter {
 public:
  // `threads`: scaler slices; `path` names the file in errors. `outputWidth` and `outputHeight`:
  // the size of the pictures, scaled in the same pass as the colour conversion; 0 and 0: the
  // frame's own size.
  DecodedFrameConverter(PixelFormat format, int threads, std::filesystem::path path, int outputWidth = 0,
                        int outputHeight = 0);

  // Throws MediaError(decodeFailed) when the scaler refuses the frame's format.
  PixelBuffer convert(const AVFrame* frame);

 private:
  PixelFormat format_;
  int threads_;
  std::filesystem::path path_;
  int outputWidth_, outputHeight_;
  // The frame shape the scaler or the 4:2:0 converter was made for.
  void rememberShape(const AVFrame* frame, int space, int range, int location);

  PixelBufferPool pool_;
  SwsPtr sws_;
  std::optional<YUV420ToBGRAConverter> yuv420_;  // 8-bit 4:2:0 to 'BGRA', at the frame's size or reduced
  int width_ = 0, height_ = 0, sourceFormat_ = -1, space_ = -1, range_ = -1, location_ = -1;
  FramePtr rgba64_;
};

}  // namespace qm::media
