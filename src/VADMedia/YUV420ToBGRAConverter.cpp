#include "VADMedia/YUV420ToBGRAConverter.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "VADCore/VectorizedLoop.hpp"

extern "C" {
#include <libswscale/swscale.h>
}

namespace qm::media {

namespace {

// A 16.16 value in the scaler's 16-bit fixed point: rounded, saturated.
int roundedToInt16(std::int64_t value) {
  const std::int64_t r = (value + (1 << 15)) >> 16;
  return static_cast<int>(std::clamp<std::int64_t>(r, -0x8000, 0x7FFF));
}

// Which chroma rows output row `y` reads: `first` alone, or the average of `first` and the
// next. `position` is the row's place in chroma rows, in quarters.
struct ChromaRows {
  int first = 0;
  bool averaged = false;
};

ChromaRows chromaRowsFor(int y, bool chromaBetweenRows, int chromaHeight) {
  const int position = 2 * y - (chromaBetweenRows ? 1 : 0);
  int first = position >= 0 ? position / 4 : -1;
  int weight = position - 4 * first;  // on the next row, in quarters
  if (first < 0) {
    first = 0;
    weight = 0;
  }
  if (first + 1 > chromaHeight - 1) {
    first = chromaHeight - 2;
    weight = 4;
  }
  return {first, weight >= 2};
}

// The distance between the red, green and blue rows of convertRow's scratch, in ints.
int chromaSpacing(int width) { return width + 48; }

// BGRA from luma and the chroma terms of each channel
// (the colour-difference values, x 2^9, times their coefficients).
QM_VECTORIZED_LOOP void
writePixels(const std::uint8_t* __restrict__ luma, const std::int32_t* __restrict__ red,
            const std::int32_t* __restrict__ green, const std::int32_t* __restrict__ blue, int width, const int* c,
            std::uint32_t* __restrict__ out) {
  const std::int32_t yOffset = c[0], yCoefficient = c[1];
  constexpr std::int32_t top = (1 << 30) - 1;
  for (int x = 0; x < width; ++x) {
    const std::uint32_t base = static_cast<std::uint32_t>((luma[x] * 512 - yOffset) * yCoefficient + (1 << 21));
    // Sums wrap as the scaler's do; a sum that leaves 0 ... 2^30 - 1 is clipped into it.
    const auto channel = [top](std::uint32_t sum) {
      const std::int32_t s = static_cast<std::int32_t>(sum);
      return static_cast<std::uint32_t>(std::min(std::max(s, 0), top) >> 22);
    };
    const std::uint32_t r = channel(base + static_cast<std::uint32_t>(red[x]));
    const std::uint32_t g = channel(base + static_cast<std::uint32_t>(green[x]));
    const std::uint32_t b = channel(base + static_cast<std::uint32_t>(blue[x]));
    out[x] = b | (g << 8) | (r << 16) | 0xFF000000u;
  }
}

// One output row. `u` and `v`: the row's chroma, vertically combined, in quarters, at chroma
// resolution with one repeated sample before and after (u[-1] == u[0], u[width/2] ==
// u[width/2 - 1]). `chroma` is scratch of 3 x chromaSpacing(width) ints.
// Written for the vectorizer: both loops run 8 or 16 pixels at a time.
QM_VECTORIZED_LOOP void
convertRow(const std::uint8_t* __restrict__ luma, const std::int32_t* __restrict__ u,
           const std::int32_t* __restrict__ v, int width, bool chromaBetweenColumns, const int* c,
           std::int32_t* __restrict__ chroma, std::uint32_t* __restrict__ out) {
  // Spaced so that the three rows never sit a multiple of 4 KiB apart (loads from one would
  // wait on stores to another that only look alike to the processor).
  const int spacing = chromaSpacing(width);
  std::int32_t* __restrict__ red = chroma;
  std::int32_t* __restrict__ green = chroma + spacing;
  std::int32_t* __restrict__ blue = chroma + 2 * spacing;
  const int half = width / 2;
  const std::int32_t vToR = c[2], vToG = c[3], uToG = c[4], uToB = c[5];
  // Chroma across, in sixteenths, then centred and widened as the scaler holds it (x 2^9).
  for (int k = 0; k < half; ++k) {
    std::int32_t uEven, uOdd, vEven, vOdd;
    if (chromaBetweenColumns) {
      uEven = u[k - 1] + 3 * u[k];
      uOdd = 3 * u[k] + u[k + 1];
      vEven = v[k - 1] + 3 * v[k];
      vOdd = 3 * v[k] + v[k + 1];
    } else {
      uEven = 4 * u[k];
      uOdd = 2 * (u[k] + u[k + 1]);
      vEven = 4 * v[k];
      vOdd = 2 * (v[k] + v[k + 1]);
    }
    const std::int32_t ue = (uEven - 2048) * 32, uo = (uOdd - 2048) * 32;
    const std::int32_t ve = (vEven - 2048) * 32, vo = (vOdd - 2048) * 32;
    red[2 * k] = ve * vToR;
    red[2 * k + 1] = vo * vToR;
    green[2 * k] = ve * vToG + ue * uToG;
    green[2 * k + 1] = vo * vToG + uo * uToG;
    blue[2 * k] = ue * uToB;
    blue[2 * k + 1] = uo * uToB;
  }
  writePixels(luma, red, green, blue, width, c, out);
}

// One output row of a picture `factor` times smaller: each pixel the average of its
// factor x factor luma block and of the chroma under it (for an even factor the (factor/2)²
// chroma samples of the block, for an odd one the sample nearest its centre). `sums` is
// scratch of width * factor + 2 * (chroma width) ints, `chroma` of 3 x chromaSpacing(width).
void reduceRow(const AVFrame* frame, int outputY, int factor, int width, const int* c, std::int32_t* sums,
               std::uint8_t* luma, std::int32_t* chroma, std::uint32_t* out) {
  const int spacing = chromaSpacing(width);
  std::int32_t* red = chroma;
  std::int32_t* green = chroma + spacing;
  std::int32_t* blue = chroma + 2 * spacing;
  const int lumaColumns = width * factor;
  // Luma: the block's rows summed down, then across.
  std::fill(sums, sums + lumaColumns, 0);
  for (int i = 0; i < factor; ++i) {
    const std::uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(outputY * factor + i) * frame->linesize[0];
    for (int x = 0; x < lumaColumns; ++x) sums[x] += row[x];
  }
  const std::int64_t lumaScale = ((std::int64_t{1} << 32) + factor * factor / 2) / (factor * factor);
  for (int x = 0; x < width; ++x) {
    std::int32_t sum = 0;
    for (int i = 0; i < factor; ++i) sum += sums[x * factor + i];
    luma[x] = static_cast<std::uint8_t>(std::min<std::int64_t>((sum * lumaScale + (std::int64_t{1} << 31)) >> 32, 255));
  }
  // Chroma: the same over its block, as colour differences x 2^9.
  const bool even = factor % 2 == 0;
  const int block = even ? factor / 2 : 1;
  const int chromaWidth = frame->width / 2, chromaHeight = frame->height / 2;
  const auto chromaStart = [&](int output, int size) {
    return std::min(even ? output * block : (output * factor + factor / 2) / 2, size - block);
  };
  const int firstRow = chromaStart(outputY, chromaHeight);
  std::int32_t* uSums = sums;
  std::int32_t* vSums = sums + chromaWidth;
  std::fill(uSums, uSums + 2 * chromaWidth, 0);
  for (int i = 0; i < block; ++i) {
    const std::uint8_t* u = frame->data[1] + static_cast<std::ptrdiff_t>(firstRow + i) * frame->linesize[1];
    const std::uint8_t* v = frame->data[2] + static_cast<std::ptrdiff_t>(firstRow + i) * frame->linesize[2];
    for (int k = 0; k < chromaWidth; ++k) {
      uSums[k] += u[k];
      vSums[k] += v[k];
    }
  }
  const std::int64_t chromaScale = ((std::int64_t{512} << 32) + block * block / 2) / (block * block);
  for (int x = 0; x < width; ++x) {
    const int first = chromaStart(x, chromaWidth);
    std::int32_t uSum = 0, vSum = 0;
    for (int i = 0; i < block; ++i) {
      uSum += uSums[first + i];
      vSum += vSums[first + i];
    }
    const auto difference = [chromaScale](std::int32_t sum) {
      return static_cast<std::int32_t>((sum * chromaScale + (std::int64_t{1} << 31)) >> 32) - 128 * 512;
    };
    const std::int32_t u = difference(uSum), v = difference(vSum);
    red[x] = v * c[2];
    green[x] = v * c[3] + u * c[4];
    blue[x] = u * c[5];
  }
  writePixels(luma, red, green, blue, width, c, out);
}

// The two luma rows an output row of a two-thirds picture covers, weighted down: `topWeight`
// (2 or 1) on `upper`, 3 - topWeight on `lower`.
QM_VECTORIZED_LOOP void weighRows(const std::uint8_t* __restrict__ upper, const std::uint8_t* __restrict__ lower,
                                  int topWeight, int columns, std::int32_t* __restrict__ sums) {
  const int bottomWeight = 3 - topWeight;
  for (int x = 0; x < columns; ++x) sums[x] = topWeight * upper[x] + bottomWeight * lower[x];
}

// Across: every three columns of weighted sums make two luma values, (2, 1) and (1, 2) in
// ninths, rounded ((sum + 4) * 7282 >> 16 is (sum + 4) / 9 for every sum up to 9 x 255).
QM_VECTORIZED_LOOP void thirdsAcross(const std::int32_t* __restrict__ sums, int width, std::uint8_t* __restrict__ luma) {
  const int pairs = width / 2;
  for (int i = 0; i < pairs; ++i) {
    const std::int32_t a = sums[3 * i], b = sums[3 * i + 1], c = sums[3 * i + 2];
    luma[2 * i] = static_cast<std::uint8_t>(((2 * a + b + 4) * 7282) >> 16);
    luma[2 * i + 1] = static_cast<std::uint8_t>(((b + 2 * c + 4) * 7282) >> 16);
  }
  if (width % 2 != 0) {
    const int i = pairs;
    luma[2 * i] = static_cast<std::uint8_t>(((2 * sums[3 * i] + sums[3 * i + 1] + 4) * 7282) >> 16);
  }
}

// The chroma sample under each output pixel's centre (1.5 x + 0.75 luma columns in) as the
// three colour terms.
QM_VECTORIZED_LOOP void chromaUnderCentres(const std::uint8_t* __restrict__ u, const std::uint8_t* __restrict__ v,
                                           int width, int chromaWidth, const int* c, std::int32_t* __restrict__ red,
                                           std::int32_t* __restrict__ green, std::int32_t* __restrict__ blue) {
  const std::int32_t vToR = c[2], vToG = c[3], uToG = c[4], uToB = c[5];
  for (int x = 0; x < width; ++x) {
    const int nearest = (6 * x + 3) / 8;
    const int k = nearest < chromaWidth ? nearest : chromaWidth - 1;
    const std::int32_t ud = (u[k] - 128) * 512, vd = (v[k] - 128) * 512;
    red[x] = vd * vToR;
    green[x] = vd * vToG + ud * uToG;
    blue[x] = ud * uToB;
  }
}

// One output row of a picture two thirds the size: every 3 x 3 block of luma becomes 2 x 2
// pixels, each the average of the 1.5 x 1.5 pixels it covers (weights 2 and 1 along each
// side, in ninths), with the chroma sample nearest its centre. `sums` is scratch of the
// frame's width in ints, `chroma` of 3 x chromaSpacing(width).
void reduceRowThreeHalves(const AVFrame* frame, int outputY, int width, const int* c, std::int32_t* sums,
                          std::uint8_t* luma, std::int32_t* chroma, std::uint32_t* out) {
  const int spacing = chromaSpacing(width);
  const int top = outputY / 2 * 3 + outputY % 2;
  const std::uint8_t* upper = frame->data[0] + static_cast<std::ptrdiff_t>(top) * frame->linesize[0];
  weighRows(upper, upper + frame->linesize[0], outputY % 2 == 0 ? 2 : 1, width / 2 * 3 + width % 2 * 2, sums);
  thirdsAcross(sums, width, luma);
  const int chromaRow = std::min((6 * outputY + 3) / 8, frame->height / 2 - 1);
  chromaUnderCentres(frame->data[1] + static_cast<std::ptrdiff_t>(chromaRow) * frame->linesize[1],
                     frame->data[2] + static_cast<std::ptrdiff_t>(chromaRow) * frame->linesize[2], width,
                     frame->width / 2, c, chroma, chroma + spacing, chroma + 2 * spacing);
  writePixels(luma, chroma, chroma + spacing, chroma + 2 * spacing, width, c, out);
}

}  // namespace

bool YUV420ToBGRAConverter::handles(int pixelFormat, int width, int height, int chromaX, int chromaY) {
  return (pixelFormat == AV_PIX_FMT_YUV420P || pixelFormat == AV_PIX_FMT_YUVJ420P) && width >= 8 && height >= 8 &&
         width % 2 == 0 && height % 2 == 0 && (chromaX == 0 || chromaX == 128) && (chromaY == 0 || chromaY == 128);
}

YUV420ToBGRAConverter::YUV420ToBGRAConverter(int colourSpace, bool fullRange, int chromaX, int chromaY)
    : chromaBetweenColumns_(chromaX == 128), chromaBetweenRows_(chromaY == 128) {
  // The scaler's YUV -> RGB table for this matrix and range, at neutral brightness, contrast
  // and saturation.
  const int* table = sws_getCoefficients(colourSpace);
  std::int64_t vr = table[0], ub = table[1], ug = -table[2], vg = -table[3], y = 1 << 16, offset = 0;
  if (fullRange) {
    vr = vr * 224 / 255;
    ub = ub * 224 / 255;
    ug = ug * 224 / 255;
    vg = vg * 224 / 255;
  } else {
    y = y * 255 / 219;
    offset = 16 << 16;
  }
  yOffset_ = roundedToInt16(offset * (1 << 9));
  yCoefficient_ = roundedToInt16(y * (1 << 13));
  vToR_ = roundedToInt16(vr * (1 << 13));
  vToG_ = roundedToInt16(vg * (1 << 13));
  uToG_ = roundedToInt16(ug * (1 << 13));
  uToB_ = roundedToInt16(ub * (1 << 13));
}

void YUV420ToBGRAConverter::convert(const AVFrame* frame, PixelBuffer& destination) const {
  const int width = frame->width, height = frame->height;
  const int chromaWidth = width / 2, chromaHeight = height / 2;
  const int coefficients[6] = {yOffset_, yCoefficient_, vToR_, vToG_, uToG_, uToB_};
  tbb::parallel_for(tbb::blocked_range<int>(0, height, 32), [&](const tbb::blocked_range<int>& rows) {
    std::vector<std::int32_t> scratch(static_cast<std::size_t>(3 * chromaSpacing(width) + 2 * (chromaWidth + 2)));
    std::int32_t* chroma = scratch.data();
    std::int32_t* u = chroma + 3 * chromaSpacing(width) + 1;
    std::int32_t* v = u + chromaWidth + 2;
    for (int y = rows.begin(); y != rows.end(); ++y) {
      const ChromaRows source = chromaRowsFor(y, chromaBetweenRows_, chromaHeight);
      const std::uint8_t* u0 = frame->data[1] + static_cast<std::ptrdiff_t>(source.first) * frame->linesize[1];
      const std::uint8_t* v0 = frame->data[2] + static_cast<std::ptrdiff_t>(source.first) * frame->linesize[2];
      if (source.averaged) {
        const std::uint8_t* u1 = u0 + frame->linesize[1];
        const std::uint8_t* v1 = v0 + frame->linesize[2];
        for (int k = 0; k < chromaWidth; ++k) {
          u[k] = 2 * (u0[k] + u1[k]);
          v[k] = 2 * (v0[k] + v1[k]);
        }
      } else {
        for (int k = 0; k < chromaWidth; ++k) {
          u[k] = 4 * u0[k];
          v[k] = 4 * v0[k];
        }
      }
      u[-1] = u[0];
      v[-1] = v[0];
      u[chromaWidth] = u[chromaWidth - 1];
      v[chromaWidth] = v[chromaWidth - 1];
      convertRow(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0], u, v, width,
                 chromaBetweenColumns_, coefficients, chroma,
                 reinterpret_cast<std::uint32_t*>(destination.data() + static_cast<std::size_t>(y) * destination.bytesPerRow()));
    }
  });
}

int YUV420ToBGRAConverter::reductionFactor(int width, int height, int outputWidth, int outputHeight) {
  if (outputWidth <= 0 || outputHeight <= 0) return 0;
  const int factor = width / outputWidth;
  // The sizes the player asks for: both sides divided by one whole factor, rounded down to even.
  if (factor < 2 || height / outputHeight != factor) return 0;
  if (width - outputWidth * factor >= 2 * factor || height - outputHeight * factor >= 2 * factor) return 0;
  return factor;
}

bool YUV420ToBGRAConverter::reducesByThreeHalves(int width, int height, int outputWidth, int outputHeight) {
  // Each side two thirds as long, rounded down to even.
  const auto side = [](int in, int out) { return out >= 2 && 3 * out <= 2 * in && 2 * in - 3 * out < 6; };
  return side(width, outputWidth) && side(height, outputHeight);
}

void YUV420ToBGRAConverter::convertThreeHalves(const AVFrame* frame, PixelBuffer& destination) const {
  const int width = destination.width();
  const int coefficients[6] = {yOffset_, yCoefficient_, vToR_, vToG_, uToG_, uToB_};
  tbb::parallel_for(tbb::blocked_range<int>(0, destination.height(), 8), [&](const tbb::blocked_range<int>& rows) {
    std::vector<std::int32_t> sums(static_cast<std::size_t>(frame->width));
    std::vector<std::int32_t> chroma(static_cast<std::size_t>(3 * chromaSpacing(width)));
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(width));
    for (int y = rows.begin(); y != rows.end(); ++y) {
      reduceRowThreeHalves(frame, y, width, coefficients, sums.data(), luma.data(), chroma.data(),
                           reinterpret_cast<std::uint32_t*>(destination.data() + static_cast<std::size_t>(y) * destination.bytesPerRow()));
    }
  });
}

void YUV420ToBGRAConverter::convertReduced(const AVFrame* frame, int factor, PixelBuffer& destination) const {
  const int width = destination.width();
  const int coefficients[6] = {yOffset_, yCoefficient_, vToR_, vToG_, uToG_, uToB_};
  tbb::parallel_for(tbb::blocked_range<int>(0, destination.height(), 8), [&](const tbb::blocked_range<int>& rows) {
    std::vector<std::int32_t> sums(static_cast<std::size_t>(width) * factor + frame->width);
    std::vector<std::int32_t> chroma(static_cast<std::size_t>(3 * chromaSpacing(width)));
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(width));
    for (int y = rows.begin(); y != rows.end(); ++y) {
      reduceRow(frame, y, factor, width, coefficients, sums.data(), luma.data(), chroma.data(),
                reinterpret_cast<std::uint32_t*>(destination.data() + static_cast<std::size_t>(y) * destination.bytesPerRow()));
    }
  });
}

}  // namespace qm::media
