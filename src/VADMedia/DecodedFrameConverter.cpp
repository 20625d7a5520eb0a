#include "VADMedia/DecodedFrameConverter.hpp"

#include <new>
#include <utility>

extern "C" {
#include <libavutil/opt.h>
}

#include "VADMedia/PixelConversion.hpp"
#include "VADMedia/YUV420ToBGRAConverter.hpp"

namespace qm::media {

DecodedFrameConverter::DecodedFrameConverter(PixelFormat format, int threads, std::filesystem::path path,
                                             int outputWidth, int outputHeight)
    : format_(format),
      threads_(threads),
      path_(std::move(path)),
      outputWidth_(outputWidth > 0 && outputHeight > 0 ? outputWidth : 0),
      outputHeight_(outputWidth > 0 && outputHeight > 0 ? outputHeight : 0),
      pool_(4) {}

void DecodedFrameConverter::rememberShape(const AVFrame* frame, int space, int range, int location) {
  width_ = frame->width;
  height_ = frame->height;
  sourceFormat_ = frame->format;
  space_ = space;
  range_ = range;
  location_ = location;
}

PixelBuffer DecodedFrameConverter::convert(const AVFrame* f) {
  const auto fail = [this](int rc) { throw MediaError(MediaError::Kind::decodeFailed, path_, MediaError::ffmpegMessage(rc)); };
  const int w = f->width, h = f->height;
  const int outW = outputWidth_ > 0 ? outputWidth_ : w, outH = outputHeight_ > 0 ? outputHeight_ : h;
  int space = f->colorspace;
  if (space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RESERVED || space == AVCOL_SPC_RGB) space = AVCOL_SPC_BT709;
  const auto fmt = static_cast<AVPixelFormat>(f->format);
  const bool jpegFormat = fmt == AV_PIX_FMT_YUVJ420P || fmt == AV_PIX_FMT_YUVJ422P || fmt == AV_PIX_FMT_YUVJ444P;
  const int fullRange = (f->color_range == AVCOL_RANGE_JPEG || jpegFormat) ? 1 : 0;
  const bool half = format_ == PixelFormat::RGBAHalf;
  // Chroma siting: unspecified means the codecs' default, co-sited with the even columns.
  AVChromaLocation location = f->chroma_location;
  if (location == AVCHROMA_LOC_UNSPECIFIED) location = AVCHROMA_LOC_LEFT;
  int xpos = 0, ypos = 0;
  const bool sited = avcodec_enum_to_chroma_pos(&xpos, &ypos, location) == 0;
  const bool sameShape = width_ == w && height_ == h && sourceFormat_ == f->format && space_ == space &&
                         range_ == fullRange && location_ == location;
  const int reduction = YUV420ToBGRAConverter::reductionFactor(w, h, outW, outH);
  const bool threeHalves = reduction == 0 && YUV420ToBGRAConverter::reducesByThreeHalves(w, h, outW, outH);
  if (!half && ((outW == w && outH == h) || reduction > 0 || threeHalves) && sited &&
      YUV420ToBGRAConverter::handles(f->format, w, h, xpos, ypos)) {
    if (!yuv420_ || !sameShape) {
      yuv420_.emplace(space, fullRange == 1, xpos, ypos);
      sws_.reset();
      rememberShape(f, space, fullRange, location);
    }
    PixelBuffer out = pool_.acquire(format_, outW, outH);
    if (reduction > 0) yuv420_->convertReduced(f, reduction, out);
    else if (threeHalves) yuv420_->convertThreeHalves(f, out);
    else yuv420_->convert(f, out);
    return out;
  }
  if (!sws_ || !sameShape) {
    yuv420_.reset();
    sws_.reset(sws_alloc_context());
    if (!sws_) throw std::bad_alloc();
    av_opt_set_int(sws_.get(), "srcw", w, 0);
    av_opt_set_int(sws_.get(), "srch", h, 0);
    av_opt_set_int(sws_.get(), "src_format", f->format, 0);
    av_opt_set_int(sws_.get(), "dstw", outW, 0);
    av_opt_set_int(sws_.get(), "dsth", outH, 0);
    av_opt_set_int(sws_.get(), "dst_format", half ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(sws_.get(), "sws_flags", SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, 0);
    av_opt_set_int(sws_.get(), "threads", threads_, 0);
    if (sited) {
      av_opt_set_int(sws_.get(), "src_h_chr_pos", xpos, 0);
      av_opt_set_int(sws_.get(), "src_v_chr_pos", ypos, 0);
    }
    int rc = sws_init_context(sws_.get(), nullptr, nullptr);
    if (rc < 0) {
      sws_.reset();
      fail(rc);
    }
    const int* coefficients = sws_getCoefficients(space);
    sws_setColorspaceDetails(sws_.get(), coefficients, fullRange, sws_getCoefficients(SWS_CS_ITU709), 1, 0, 1 << 16,
                             1 << 16);
    rememberShape(f, space, fullRange, location);
    rgba64_.reset();
  }
  // Every pixel of the picture is written below, so a recycled one needs no clearing.
  PixelBuffer out = pool_.acquire(format_, outW, outH);
  FramePtr dst = makeFrame();
  dst->width = outW;
  dst->height = outH;
  if (half) {
    if (!rgba64_) {
      rgba64_ = makeFrame();
      rgba64_->width = outW;
      rgba64_->height = outH;
      rgba64_->format = AV_PIX_FMT_RGBA64LE;
      if (int rc = av_frame_get_buffer(rgba64_.get(), 64); rc < 0) fail(rc);
    }
    av_frame_unref(dst.get());
    if (int rc = av_frame_ref(dst.get(), rgba64_.get()); rc < 0) fail(rc);
  } else {
    dst->format = AV_PIX_FMT_BGRA;
    dst->buf[0] = av_buffer_create(out.data(), out.byteCount(), [](void*, std::uint8_t*) {}, nullptr, 0);
    if (!dst->buf[0]) throw std::bad_alloc();
    dst->data[0] = out.data();
    dst->linesize[0] = static_cast<int>(out.bytesPerRow());
  }
  int rc = sws_scale_frame(sws_.get(), dst.get(), f);
  if (rc < 0) fail(rc);
  if (half) convertRGBA64ToHalf(dst->data[0], dst->linesize[0], out);
  return out;
}

}  // namespace qm::media
