/*
 * Converts RGB pixel buffers into the planar BT.709 limited-range YUV frames an encoder takes
 * (8-bit 4:2:0, 10-bit 4:2:0 or 10-bit 4:2:2), and 16-bit RGBA into half-float RGBA. convertToYUV
 * splits the output's chroma rows across TBB tasks. For each chroma row, storeRows loads its one
 * or two source rows as floats through lookup tables, writes their luma and sums their colour
 * differences, then filters those sums into one Cb and one Cr row. The tables are built once by
 * static initialisation and shared read-only by all tasks.
 */
#include "VADMedia/PixelConversion.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace qm::media {
namespace {

// Component values 0...1 for every 8-bit value and every half-float bit pattern.
const std::array<float, 256>& byteTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<float>(i) / 255.0f;
    return t;
  }();
  return table;
}

const std::vector<float>& halfTable() {
  static const std::vector<float> table = [] {
    std::vector<float> t(65536);
    for (std::uint32_t i = 0; i < 65536; ++i) {
      float v = halfToFloat(static_cast<std::uint16_t>(i));
      // A comparison with NaN is false, so NaN and negative halves both become 0; values above 1,
      // such as half infinity, are clamped to 1.
      if (!(v >= 0.0f)) v = 0.0f;  // NaN and negatives
      t[i] = std::min(v, 1.0f);
    }
    return t;
  }();
  return table;
}

const std::vector<std::uint16_t>& sixteenToHalfTable() {
  static const std::vector<std::uint16_t> table = [] {
    std::vector<std::uint16_t> t(65536);
    // Entry i is i / 65535 as a half, so 0 maps to 0 and 65535 to 1.0.
    for (std::uint32_t i = 0; i < 65536; ++i) t[i] = floatToHalf(static_cast<float>(i) / 65535.0f);
    return t;
  }();
  return table;
}

// Reads one row of RGB (0...1) into three float arrays.
void loadRow(const PixelBuffer& src, int y, float* r, float* g, float* b) {
  const int w = src.width();
  // BGRA8 stores bytes in B, G, R, A order; any other format is read as four 16-bit halves R, G,
  // B, A (8 bytes a pixel). Alpha is ignored, and memcpy avoids unaligned 16-bit reads.
  if (src.format() == PixelFormat::BGRA8) {
    const auto& t = byteTable();
    const std::uint8_t* p = src.row(y);
    for (int x = 0; x < w; ++x, p += 4) {
      b[x] = t[p[0]];
      g[x] = t[p[1]];
      r[x] = t[p[2]];
    }
  } else {
    const auto& t = halfTable();
    std::uint16_t px[4];
    const std::uint8_t* p = src.row(y);
    for (int x = 0; x < w; ++x, p += 8) {
      std::memcpy(px, p, 8);
      r[x] = t[px[0]];
      g[x] = t[px[1]];
      b[x] = t[px[2]];
    }
  }
}

// BT.709 luma and colour differences of one pixel, values 0...1 for Y and -0.5...0.5 for C.
constexpr float kr = 0.2126f, kb = 0.0722f, kg = 1.0f - kr - kb;

// The luma row and the colour-difference sums of storeRows, four pixels at a time with SSE2
// (every x86-64 processor has it); returns how many pixels it did, the rest are left to the
// scalar loop. Each lane does exactly the scalar loop's float operations in the same order
// (no fused multiply-add, same division), and the clamp and the truncating conversion agree
// with the scalar ones for every value the tables give, so the output is bit for bit the same.
template <typename T>
int lumaRowFourAtATime(const float* r, const float* g, const float* b, int w, float yScale, float yOffset,
                       float maxCode, T* yRow, float* cbSum, float* crSum) {
#if defined(__SSE2__)
  const __m128 vkr = _mm_set1_ps(kr), vkg = _mm_set1_ps(kg), vkb = _mm_set1_ps(kb);
  const __m128 vyScale = _mm_set1_ps(yScale), vyOffset = _mm_set1_ps(yOffset);
  const __m128 zero = _mm_setzero_ps(), vmax = _mm_set1_ps(maxCode);
  const __m128 cbDivisor = _mm_set1_ps(2.0f * (1.0f - kb)), crDivisor = _mm_set1_ps(2.0f * (1.0f - kr));
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    const __m128 vr = _mm_loadu_ps(r + x), vg = _mm_loadu_ps(g + x), vb = _mm_loadu_ps(b + x);
    const __m128 luma = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vkr, vr), _mm_mul_ps(vkg, vg)), _mm_mul_ps(vkb, vb));
    const __m128 code = _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(luma, vyScale), vyOffset), zero), vmax);
    // The signed 16-bit saturating pack cannot clip, because codes are at most 1023. For 8-bit
    // output the unsigned byte pack then narrows the four words, whose codes are at most 255.
    const __m128i words = _mm_packs_epi32(_mm_cvttps_epi32(code), _mm_setzero_si128());
    if constexpr (sizeof(T) == 2) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(yRow + x), words);
    } else {
      const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
      std::memcpy(yRow + x, &bytes, 4);
    }
    _mm_storeu_ps(cbSum + x, _mm_add_ps(_mm_loadu_ps(cbSum + x), _mm_div_ps(_mm_sub_ps(vb, luma), cbDivisor)));
    _mm_storeu_ps(crSum + x, _mm_add_ps(_mm_loadu_ps(crSum + x), _mm_div_ps(_mm_sub_ps(vr, luma), crDivisor)));
  }
  return x;
#else
  (void)r, (void)g, (void)b, (void)w, (void)yScale, (void)yOffset, (void)maxCode, (void)yRow, (void)cbSum, (void)crSum;
  return 0;
#endif
}

template <typename T>
void storeRows(const PixelBuffer& src, AVFrame* dst, int chromaRow, int bits, bool vertical420,
               std::vector<float>& scratch) {
  const int w = src.width();
  // For bits = 10: maxCode 1023, scale 4, yScale 876, yOffset 64.5. Because of the +0.5,
  // truncation rounds to nearest: luma 0 gives 64 and luma 1 gives 940.5, stored as 940. At 8 bits
  // the range is 16...235.
  const float maxCode = static_cast<float>((1 << bits) - 1);
  const float scale = static_cast<float>(1 << (bits - 8));
  const float yScale = 219.0f * scale, yOffset = 16.0f * scale + 0.5f;
  const float cScale = 224.0f * scale, cOffset = 128.0f * scale + 0.5f;
  const int rows = vertical420 ? 2 : 1;
  // The scratch is laid out as r, g, b, cbSum and crSum, w floats each. It is resized but reused
  // across the rows of one task.
  scratch.resize(static_cast<std::size_t>(w) * 6);
  float* r = scratch.data();
  float* g = r + w;
  float* b = g + w;
  float* cbSum = b + w;
  float* crSum = cbSum + w;
  std::fill(cbSum, cbSum + w, 0.0f);
  std::fill(crSum, crSum + w, 0.0f);
  const int height = src.height();
  int used = 0;
  for (int k = 0; k < rows; ++k) {
    const int y = chromaRow * rows + k;
    // In an odd-height 4:2:0 frame the last chroma row has only one source row. `used` counts it,
    // so the mean divides only by the rows actually summed.
    if (y >= height) break;
    ++used;
    loadRow(src, y, r, g, b);
    T* yRow = reinterpret_cast<T*>(dst->data[0] + static_cast<std::ptrdiff_t>(y) * dst->linesize[0]);
    const int done = lumaRowFourAtATime(r, g, b, w, yScale, yOffset, maxCode, yRow, cbSum, crSum);
    for (int x = done; x < w; ++x) {
      const float luma = kr * r[x] + kg * g[x] + kb * b[x];
      yRow[x] = static_cast<T>(std::clamp(luma * yScale + yOffset, 0.0f, maxCode));
      cbSum[x] += (b[x] - luma) / (2.0f * (1.0f - kb));
      crSum[x] += (r[x] - luma) / (2.0f * (1.0f - kr));
    }
  }
  T* cbRow = reinterpret_cast<T*>(dst->data[1] + static_cast<std::ptrdiff_t>(chromaRow) * dst->linesize[1]);
  T* crRow = reinterpret_cast<T*>(dst->data[2] + static_cast<std::ptrdiff_t>(chromaRow) * dst->linesize[2]);
  // Chroma samples sit on the even luma columns (the usual "left" siting of 4:2:0 and
  // 4:2:2): a [1 2 1] / 4 filter around each even column, and the mean of the rows.
  const float norm = 1.0f / static_cast<float>(4 * std::max(used, 1));
  for (int cx = 0; cx < (w + 1) / 2; ++cx) {
    // At the edges the neighbours are clamped. At x0 = 0 the left tap is column 0 again, giving
    // weights 3 and 1; for odd w the last chroma sample's right tap repeats column w-1.
    const int x0 = 2 * cx, xl = std::max(x0 - 1, 0), xr = std::min(x0 + 1, w - 1);
    const float cb = (cbSum[xl] + 2.0f * cbSum[x0] + cbSum[xr]) * norm;
    const float cr = (crSum[xl] + 2.0f * crSum[x0] + crSum[xr]) * norm;
    // A colour difference of 0 at 8 bits gives 128.5, stored as 128; ±0.5 reaches 16 and 240.
    cbRow[cx] = static_cast<T>(std::clamp(cb * cScale + cOffset, 0.0f, maxCode));
    crRow[cx] = static_cast<T>(std::clamp(cr * cScale + cOffset, 0.0f, maxCode));
  }
}

}  // namespace

void convertToYUV(const PixelBuffer& source, AVFrame* destination) {
  // Sizes must match exactly: no scaling or cropping is done here.
  if (source.width() != destination->width || source.height() != destination->height)
    throw std::invalid_argument("frame size differs from the writer's size");
  const auto format = static_cast<AVPixelFormat>(destination->format);
  int bits = 8;
  bool vertical420 = true;
  switch (format) {
    case AV_PIX_FMT_YUV420P: break;
    case AV_PIX_FMT_YUV420P10LE: bits = 10; break;
    case AV_PIX_FMT_YUV422P10LE: bits = 10; vertical420 = false; break;
    default: throw std::invalid_argument("unsupported encoder pixel format");
  }
  (void)byteTable();
  (void)halfTable();
  // 4:2:0 halves the rows rounding up, so height 1081 gives 541 chroma rows; 4:2:2 keeps one
  // chroma row per source row.
  const int chromaRows = vertical420 ? (source.height() + 1) / 2 : source.height();
  // Chroma row cy writes only luma rows cy*rows to cy*rows+rows-1 and its own chroma rows, so
  // concurrent tasks never write the same memory. Each task keeps its own scratch.
  tbb::parallel_for(tbb::blocked_range<int>(0, chromaRows, 8), [&](const tbb::blocked_range<int>& range) {
    std::vector<float> scratch;
    for (int cy = range.begin(); cy != range.end(); ++cy) {
      if (bits == 8)
        storeRows<std::uint8_t>(source, destination, cy, bits, vertical420, scratch);
      else
        storeRows<std::uint16_t>(source, destination, cy, bits, vertical420, scratch);
    }
  });
}

// Each source row must hold 4*w little-endian 16-bit components (8*w bytes) at sourceStride. Each
// component is mapped through the table into the same position of the destination row, for all of
// the destination's rows.
void convertRGBA64ToHalf(const std::uint8_t* source, int sourceStride, PixelBuffer& destination) {
  const auto& t = sixteenToHalfTable();
  const int w = destination.width();
  tbb::parallel_for(tbb::blocked_range<int>(0, destination.height(), 16), [&](const tbb::blocked_range<int>& range) {
    for (int y = range.begin(); y != range.end(); ++y) {
      const std::uint8_t* s = source + static_cast<std::ptrdiff_t>(y) * sourceStride;
      std::uint8_t* d = destination.row(y);
      for (int x = 0; x < 4 * w; ++x) {
        std::uint16_t v;
        std::memcpy(&v, s + 2 * x, 2);
        const std::uint16_t h = t[v];
        std::memcpy(d + 2 * x, &h, 2);
      }
    }
  });
}

}  // namespace qm::media
