#include "OSVMVHEVCBridge/MVHEVCStereoEncoder.hpp"

#include <x265.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

#include "OSVMVHEVCBridge/MVHEVCError.hpp"
#include "VADMedia/FFmpegSupport.hpp"
#include "VADMedia/PixelConversion.hpp"

namespace qm {

// Outside the unnamed namespace: MVHEVCStereoEncoder::Impl holds one.
namespace detail {

struct X265ParamDeleter {
  const x265_api* api;
  void operator()(x265_param* p) const { if (p) api->param_free(p); }
};
using X265ParamPtr = std::unique_ptr<x265_param, X265ParamDeleter>;

}  // namespace detail

namespace {

[[noreturn]] void encoderFailed(const std::string& what) { throw MVHEVCError(MVHEVCError::Kind::encoderFailed, what); }

std::vector<HEVCNalUnit> collectNals(x265_nal* nals, std::uint32_t count) {
  std::vector<HEVCNalUnit> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each payload is one NAL unit behind a start code.
    auto units = splitAnnexB(std::span<const std::uint8_t>(nals[i].payload, nals[i].sizeBytes));
    for (auto& u : units) out.push_back(std::move(u));
  }
  return out;
}

void set(const x265_api* api, x265_param* p, const char* name, const std::string& value) {
  if (api->param_parse(p, name, value.c_str()) != 0) encoderFailed("libx265 refused " + std::string(name) + "=" + value);
}

// One parameter set for both eyes: the caller's choices with every decision that depends on
// the picture content turned off, so that both eyes get the same GOP and the same slice types.
detail::X265ParamPtr makeParams(const x265_api* api, const MVHEVCEncoderSettings& s) {
  detail::X265ParamPtr p(api->param_alloc(), detail::X265ParamDeleter{api});
  if (!p) throw std::bad_alloc();
  const std::string preset = s.preset.empty() ? "medium" : s.preset;
  if (api->param_default_preset(p.get(), preset.c_str(), nullptr) < 0) encoderFailed("libx265 does not know the preset " + preset);
  p->sourceWidth = s.width;
  p->sourceHeight = s.height;
  p->internalCsp = X265_CSP_I420;
  p->internalBitDepth = s.bitDepth;
  p->fpsNum = static_cast<std::uint32_t>(s.frameRateNum);
  p->fpsDenom = static_cast<std::uint32_t>(s.frameRateDen);
  p->logLevel = X265_LOG_ERROR;
  p->bRepeatHeaders = 0;
  p->bAnnexB = 1;
  p->bEnableAccessUnitDelimiters = 0;
  p->bEmitInfoSEI = 0;
  p->bEmitHRDSEI = 0;
  const double rate = static_cast<double>(s.frameRateNum) / static_cast<double>(s.frameRateDen);
  const int keyint = s.keyframeInterval > 0 ? s.keyframeInterval : std::max(1, static_cast<int>(std::lround(2.0 * rate)));
  set(api, p.get(), "keyint", std::to_string(keyint));
  set(api, p.get(), "min-keyint", std::to_string(keyint));
  set(api, p.get(), "scenecut", "0");
  set(api, p.get(), "b-adapt", "0");
  set(api, p.get(), "open-gop", "0");
  set(api, p.get(), "fades", "0");
  set(api, p.get(), "frame-dup", "0");
  set(api, p.get(), "hist-scenecut", "0");
  set(api, p.get(), "gop-lookahead", "0");
  set(api, p.get(), "radl", "0");
  if (s.bFrames) {
    set(api, p.get(), "bframes", std::to_string(*s.bFrames));
    // The lookahead must see past a whole run of B-frames.
    if (p->lookaheadDepth <= *s.bFrames) set(api, p.get(), "rc-lookahead", std::to_string(*s.bFrames + 1));
  }
  if (s.bPyramid) set(api, p.get(), "b-pyramid", *s.bPyramid ? "1" : "0");
  if (s.references) set(api, p.get(), "ref", std::to_string(*s.references));
  // libx265 refuses pictures smaller than one CTU: small eyes get smaller CTUs.
  int ctu = static_cast<int>(p->maxCUSize);
  while (ctu > 16 && (s.width < ctu || s.height < ctu)) ctu /= 2;
  if (ctu != static_cast<int>(p->maxCUSize)) {
    set(api, p.get(), "ctu", std::to_string(ctu));
    if (static_cast<int>(p->maxTUSize) > ctu) set(api, p.get(), "max-tu-size", std::to_string(ctu));
  }
  // libx265 3.5 crashes writing several slices of pictures one or two CTUs wide (seen with
  // four rows and more): such narrow pictures get one slice.
  if (s.slices > 1 && s.width > 2 * ctu) set(api, p.get(), "slices", std::to_string(s.slices));
  if (s.temporalSubLayers) set(api, p.get(), "temporal-layers", "1");
  if (s.threads > 0) set(api, p.get(), "frame-threads", std::to_string(s.threads));
  // libx265's CU-tree pass writes past its buffers for pictures narrower than 64 pixels.
  if (s.width < 64) set(api, p.get(), "cutree", "0");
  if (s.averageBitRate && *s.averageBitRate > 0)
    set(api, p.get(), "bitrate", std::to_string(std::max<std::int64_t>(1, *s.averageBitRate / 2000)));  // kbit/s per eye
  // BT.709 limited range, square pixels.
  set(api, p.get(), "colorprim", "bt709");
  set(api, p.get(), "transfer", "bt709");
  set(api, p.get(), "colormatrix", "bt709");
  set(api, p.get(), "range", "limited");
  set(api, p.get(), "sar", "1");
  if (api->param_apply_profile(p.get(), s.bitDepth == 8 ? "main" : "main10") < 0)
    encoderFailed("libx265 cannot apply the profile for " + std::to_string(s.bitDepth) + "-bit pictures");
  return p;
}

}  // namespace

struct MVHEVCStereoEncoder::Impl {
  MVHEVCEncoderSettings settings;
  const x265_api* api = nullptr;
  detail::X265ParamPtr params{nullptr, detail::X265ParamDeleter{nullptr}};
  x265_encoder* encoders[2] = {nullptr, nullptr};
  x265_picture* pictures[2] = {nullptr, nullptr};
  x265_picture* outputs[2] = {nullptr, nullptr};
  struct EyeUnit {
    std::vector<HEVCNalUnit> nals;
    std::int64_t pts = 0;
    bool keyFrame = false;
  };
  std::deque<EyeUnit> pending[2];
  MVHEVCAccessUnitMerger merger;
  std::int64_t lastPts = INT64_MIN;
  bool flushed = false;
  bool drained[2] = {false, false};
  media::FramePtr yuv[2];

  ~Impl() {
    for (int eye = 0; eye < 2; ++eye) {
      if (encoders[eye]) api->encoder_close(encoders[eye]);
      if (pictures[eye]) api->picture_free(pictures[eye]);
      if (outputs[eye]) api->picture_free(outputs[eye]);
    }
  }

  void open() {
    const auto& s = settings;
    if (s.width < 16 || s.height < 16 || s.width % 2 || s.height % 2)
      encoderFailed("MV-HEVC eye pictures must be even and at least 16 x 16, not " + std::to_string(s.width) + " x " + std::to_string(s.height));
    if (s.bitDepth != 8 && s.bitDepth != 10) encoderFailed("MV-HEVC is written with 8 or 10 bits, not " + std::to_string(s.bitDepth));
    if (s.frameRateNum <= 0 || s.frameRateDen <= 0 || s.frameRateNum > INT32_MAX || s.frameRateDen > INT32_MAX)
      encoderFailed("MV-HEVC needs a positive frame rate");
    api = x265_api_get(s.bitDepth);
    if (!api) encoderFailed("libx265 has no " + std::to_string(s.bitDepth) + "-bit encoder");
    params = makeParams(api, s);
    std::vector<HEVCNalUnit> headers[2];
    for (int eye = 0; eye < 2; ++eye) {
      encoders[eye] = api->encoder_open(params.get());
      if (!encoders[eye]) encoderFailed("libx265 refused the MV-HEVC encoder settings");
      pictures[eye] = api->picture_alloc();
      outputs[eye] = api->picture_alloc();
      if (!pictures[eye] || !outputs[eye]) throw std::bad_alloc();
      api->picture_init(params.get(), pictures[eye]);
      api->picture_init(params.get(), outputs[eye]);
      x265_nal* nals = nullptr;
      std::uint32_t count = 0;
      if (api->encoder_headers(encoders[eye], &nals, &count) < 0) encoderFailed("libx265 gave no stream headers");
      headers[eye] = collectNals(nals, count);
    }
    merger.setHeaders(headers[0], headers[1]);
  }

  void collect(int eye, x265_nal* nals, std::uint32_t count, const x265_picture* out) {
    if (count == 0) return;
    EyeUnit unit;
    unit.nals = collectNals(nals, count);
    unit.pts = out->pts;
    unit.keyFrame = IS_X265_TYPE_I(out->sliceType);
    if (settings.eyeAccessUnitObserver) settings.eyeAccessUnitObserver(eye, unit.nals);
    pending[eye].push_back(std::move(unit));
  }

  // Pairs the access units both eyes have produced.
  std::vector<MVHEVCEncodedAccessUnit> drainPairs() {
    std::vector<MVHEVCEncodedAccessUnit> out;
    while (!pending[0].empty() && !pending[1].empty()) {
      EyeUnit left = std::move(pending[0].front()), right = std::move(pending[1].front());
      pending[0].pop_front();
      pending[1].pop_front();
      if (left.pts != right.pts)
        throw MVHEVCError(MVHEVCError::Kind::lockStepLost, "The two eyes' encoders left lock step: pictures " +
                                                                std::to_string(left.pts) + " and " + std::to_string(right.pts) + " came out together");
      MVHEVCEncodedAccessUnit unit;
      unit.accessUnit = merger.merge(left.nals, right.nals);
      unit.pts = left.pts;
      unit.keyFrame = unit.accessUnit.irap;
      out.push_back(std::move(unit));
    }
    return out;
  }

  std::vector<MVHEVCEncodedAccessUnit> encodePlanes(const MVHEVCPlanarPicture* views[2], std::int64_t pts) {
    if (flushed) throw std::logic_error("MV-HEVC encoder already flushed");
    if (pts <= lastPts) throw std::invalid_argument("MV-HEVC presentation indexes must increase");
    lastPts = pts;
    for (int eye = 0; eye < 2; ++eye) {
      x265_picture* pic = pictures[eye];
      for (int plane = 0; plane < 3; ++plane) {
        pic->planes[plane] = const_cast<void*>(views[eye]->planes[plane]);
        pic->stride[plane] = views[eye]->strides[plane];
      }
      pic->bitDepth = settings.bitDepth;
      pic->colorSpace = X265_CSP_I420;
      pic->pts = pts;
      pic->sliceType = X265_TYPE_AUTO;
      x265_nal* nals = nullptr;
      std::uint32_t count = 0;
      if (api->encoder_encode(encoders[eye], &nals, &count, pic, outputs[eye]) < 0) encoderFailed("libx265 failed to encode a picture");
      collect(eye, nals, count, outputs[eye]);
    }
    return drainPairs();
  }

  // One picture from each encoder that has none waiting, in turn, so that both keep working
  // (each call moves an encoder's pipeline on by one picture), then the pairs made.
  std::vector<MVHEVCEncodedAccessUnit> drainNext() {
    flushed = true;
    for (int eye = 0; eye < 2; ++eye) {
      while (pending[eye].empty() && !drained[eye]) {
        x265_nal* nals = nullptr;
        std::uint32_t count = 0;
        const int rc = api->encoder_encode(encoders[eye], &nals, &count, nullptr, outputs[eye]);
        if (rc < 0) encoderFailed("libx265 failed while draining");
        if (rc == 0) drained[eye] = true;
        else collect(eye, nals, count, outputs[eye]);
      }
    }
    auto out = drainPairs();
    if (out.empty() && (!pending[0].empty() || !pending[1].empty()))
      throw MVHEVCError(MVHEVCError::Kind::lockStepLost, "The two eyes' encoders left lock step: one eye has more pictures than the other");
    return out;
  }

  MVHEVCPlanarPicture convert(int eye, const PixelBuffer& picture) {
    if (picture.empty() || picture.width() != settings.width || picture.height() != settings.height)
      throw std::invalid_argument("MV-HEVC eye picture of " + std::to_string(picture.width()) + " x " +
                                  std::to_string(picture.height()) + " given to an encoder of " +
                                  std::to_string(settings.width) + " x " + std::to_string(settings.height));
    if (!yuv[eye]) {
      yuv[eye] = media::makeFrame();
      yuv[eye]->width = settings.width;
      yuv[eye]->height = settings.height;
      yuv[eye]->format = settings.bitDepth == 8 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV420P10LE;
      if (av_frame_get_buffer(yuv[eye].get(), 64) < 0) throw std::bad_alloc();
    }
    media::convertToYUV(picture, yuv[eye].get());
    MVHEVCPlanarPicture out;
    for (int plane = 0; plane < 3; ++plane) {
      out.planes[plane] = yuv[eye]->data[plane];
      out.strides[plane] = yuv[eye]->linesize[plane];
    }
    return out;
  }
};

MVHEVCStereoEncoder::MVHEVCStereoEncoder(MVHEVCEncoderSettings settings) : impl_(std::make_unique<Impl>()) {
  impl_->settings = std::move(settings);
  impl_->open();
}

MVHEVCStereoEncoder::~MVHEVCStereoEncoder() = default;

bool MVHEVCStereoEncoder::available(int bitDepth) { return x265_api_get(bitDepth) != nullptr; }

std::vector<MVHEVCEncodedAccessUnit> MVHEVCStereoEncoder::encode(const PixelBuffer& left, const PixelBuffer& right, std::int64_t pts) {
  const MVHEVCPlanarPicture l = impl_->convert(0, left), r = impl_->convert(1, right);
  const MVHEVCPlanarPicture* views[2] = {&l, &r};
  return impl_->encodePlanes(views, pts);
}

std::vector<MVHEVCEncodedAccessUnit> MVHEVCStereoEncoder::encode(const MVHEVCPlanarPicture& left, const MVHEVCPlanarPicture& right,
                                                                 std::int64_t pts) {
  const MVHEVCPlanarPicture* views[2] = {&left, &right};
  return impl_->encodePlanes(views, pts);
}

std::vector<MVHEVCEncodedAccessUnit> MVHEVCStereoEncoder::drainNext() { return impl_->drainNext(); }

std::vector<MVHEVCEncodedAccessUnit> MVHEVCStereoEncoder::flush() {
  std::vector<MVHEVCEncodedAccessUnit> all;
  for (auto units = drainNext(); !units.empty(); units = drainNext())
    for (auto& unit : units) all.push_back(std::move(unit));
  return all;
}

const MVHEVCParameterSets& MVHEVCStereoEncoder::parameterSets() const { return impl_->merger.parameterSets(); }

int MVHEVCStereoEncoder::reorderDepth() const {
  const auto& ordering = impl_->merger.parameterSets().sps.ordering;
  return ordering.empty() ? 0 : static_cast<int>(ordering.back().maxNumReorderPics);
}

const MVHEVCEncoderSettings& MVHEVCStereoEncoder::settings() const { return impl_->settings; }

}  // namespace qm
