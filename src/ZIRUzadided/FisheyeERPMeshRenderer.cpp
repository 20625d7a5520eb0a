#include "ZIRUzadided/FisheyeERPMeshRenderer.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

#include "VADCore/VectorizedLoop.hpp"
#include "ZIRUzadided/FisheyeERPRemapKernel.hpp"
#include "ZIRUzadided/FisheyeERPRemapParameters.hpp"

namespace qm {

namespace {

using K = FisheyeERPRemapKernel;
using P = FisheyeERPRemapParameters;

// The positions of the nodes along one side of `count` pixels: every `cell`-th pixel and the
// last one.
std::vector<int> nodePositions(int count, int cell) {
  std::vector<int> nodes;
  for (std::int64_t i = 0; i < count - 1; i += cell) nodes.push_back(static_cast<int>(i));
  nodes.push_back(count - 1);
  return nodes;
}

struct Node {
  float x, y;
  bool valid;
};

// The exact source positions at the nodes.
struct Mesh {
  std::vector<int> columns, rows;
  std::vector<Node> nodes;            // rows.size() x columns.size()
  std::vector<std::uint8_t> outside;  // (rows.size() - 1) x (columns.size() - 1)

  const Node& at(std::size_t column, std::size_t row) const { return nodes[row * columns.size() + column]; }

  Mesh(const P& p, int outW, int outH, int cell) : columns(nodePositions(outW, cell)), rows(nodePositions(outH, cell)) {
    nodes.resize(columns.size() * rows.size());
    // An equirectangular output without alignment looks along directions made of a sine and
    // cosine per column and per row: the same values from the tables, computed once.
    const bool tables = p[P::fisheyeOutput] <= 0.5f && p[P::alignmentEnabled] <= 0.5f;
    std::vector<float> columnSinCos, rowSinCos;
    if (tables) K::equirectangularTables(p, columnSinCos, rowSinCos);
    const K::Quat q = K::normalizedCorrection(p);
    tbb::parallel_for(std::size_t{0}, rows.size(), [&](std::size_t r) {
      for (std::size_t c = 0; c < columns.size(); ++c) {
        K::SourcePosition s;
        if (tables) {
          const auto column = static_cast<std::size_t>(columns[c]), row = static_cast<std::size_t>(rows[r]);
          const float sinYaw = columnSinCos[2 * column], cosYaw = columnSinCos[2 * column + 1];
          const float sinPitch = rowSinCos[2 * row], cosPitch = rowSinCos[2 * row + 1];
          s = K::lensPosition(p, q, {cosPitch * sinYaw, sinPitch, cosPitch * cosYaw}, rows[r]);
        } else {
          s = K::sourcePosition(p, columns[c], rows[r]);
        }
        nodes[r * columns.size() + c] = {s.x, s.y, s.valid};
      }
    });
    markOutside();
  }

  // A cell is outside the picture when no node of it or of the cells around it has a picture.
  // The picture's edge can end in a narrow tip (where the picture circle meets the frame) that
  // passes between a cell's corners; its end is within a cell of a node with a picture.
  void markOutside() {
    const std::size_t cellColumns = columns.size() - 1, cellRows = rows.size() - 1;
    outside.assign(cellColumns * cellRows, 0);
    for (std::size_t r = 0; r < cellRows; ++r) {
      for (std::size_t c = 0; c < cellColumns; ++c) {
        bool any = false;
        for (std::size_t nr = r > 0 ? r - 1 : 0; nr <= std::min(r + 2, rows.size() - 1) && !any; ++nr) {
          for (std::size_t nc = c > 0 ? c - 1 : 0; nc <= std::min(c + 2, columns.size() - 1) && !any; ++nc) {
            any = at(nc, nr).valid;
          }
        }
        outside[r * cellColumns + c] = any ? 0 : 1;
      }
    }
  }
};

// One output row's source positions and which of its pixels have a picture.
struct RowPositions {
  std::vector<float> x, y;
  std::vector<std::uint32_t> valid;  // all ones or zero
  std::vector<std::int32_t> at, weightX, weightY;  // the sample points of the positions
  std::vector<std::uint32_t> words;                // the row's pixels before they are copied out

  explicit RowPositions(int width)
      : x(static_cast<std::size_t>(width)),
        y(x.size()),
        valid(x.size()),
        at(x.size()),
        weightX(x.size()),
        weightY(x.size()),
        words(x.size()) {}
};

// Fills `row` with the source positions of output row `y`: interpolated in a cell whose four
// corners have a picture, none in a cell whose four corners have none, worked out exactly for
// each pixel of a cell across the edge of the picture.
void rowPositions(const P& p, const Mesh& mesh, int cellSize, int y, RowPositions& row) {
  const std::size_t r = std::min(static_cast<std::size_t>(y / cellSize), mesh.rows.size() - 2);
  const float fy = static_cast<float>(y - mesh.rows[r]) / static_cast<float>(mesh.rows[r + 1] - mesh.rows[r]);
  const std::size_t cells = mesh.columns.size() - 1;
  for (std::size_t c = 0; c < cells; ++c) {
    const int x0 = mesh.columns[c];
    // The last cell also holds the last column.
    const int x1 = c + 1 == cells ? mesh.columns[c + 1] + 1 : mesh.columns[c + 1];
    const Node& a = mesh.at(c, r);
    const Node& b = mesh.at(c + 1, r);
    const Node& d = mesh.at(c, r + 1);
    const Node& e = mesh.at(c + 1, r + 1);
    if (a.valid && b.valid && d.valid && e.valid) {
      const float leftX = a.x + (d.x - a.x) * fy, leftY = a.y + (d.y - a.y) * fy;
      const float rightX = b.x + (e.x - b.x) * fy, rightY = b.y + (e.y - b.y) * fy;
      const float span = static_cast<float>(mesh.columns[c + 1] - x0);
      const float stepX = (rightX - leftX) / span, stepY = (rightY - leftY) / span;
      for (int x = x0; x < x1; ++x) {
        const auto k = static_cast<float>(x - x0);
        const auto i = static_cast<std::size_t>(x);
        row.x[i] = leftX + stepX * k;
        row.y[i] = leftY + stepY * k;
        row.valid[i] = ~0u;
      }
    } else if (mesh.outside[r * cells + c] != 0) {
      // No picture at any node of the cell or of the cells around it.
      for (int x = x0; x < x1; ++x) {
        const auto i = static_cast<std::size_t>(x);
        row.x[i] = row.y[i] = 0.0f;
        row.valid[i] = 0u;
      }
    } else {
      for (int x = x0; x < x1; ++x) {
        const K::SourcePosition s = K::sourcePosition(p, x, y);
        const auto i = static_cast<std::size_t>(x);
        row.x[i] = s.valid ? s.x : 0.0f;
        row.y[i] = s.valid ? s.y : 0.0f;
        row.valid[i] = s.valid ? ~0u : 0u;
      }
    }
  }
}

// Where each position samples the source: the word index of its top-left pixel and its
// weights towards the right and the lower pixels, in 1/128 steps. Positions are clamped to
// [0, maxX] x [0, maxY], which every interpolated position is up to float rounding (a blend
// of corners inside the frame), so that the four reads always stay inside the picture. No
// array overlaps another; the loop runs eight positions at a time where the processor has
// AVX2.
QM_VECTORIZED_LOOP void samplePoints(int stride, float maxX, float maxY, const float* __restrict xs,
                                     const float* __restrict ys, int count, std::int32_t* __restrict at,
                                     std::int32_t* __restrict weightX, std::int32_t* __restrict weightY) {
  for (int i = 0; i < count; ++i) {
    const float x = xs[i] > 0.0f ? xs[i] : 0.0f;
    const float y = ys[i] > 0.0f ? ys[i] : 0.0f;
    const float sx = x < maxX ? x : maxX;
    const float sy = y < maxY ? y : maxY;
    // Non-negative, so truncation is the floor.
    const int x0 = static_cast<int>(sx);
    const int y0 = static_cast<int>(sy);
    at[i] = y0 * stride + x0;
    weightX[i] = static_cast<int>((sx - static_cast<float>(x0)) * 128.0f + 0.5f);
    weightY[i] = static_cast<int>((sy - static_cast<float>(y0)) * 128.0f + 0.5f);
  }
}

// The bilinear blend at each sample point as an opaque 'BGRA' word, black where the row has no
// picture. Each source row's two pixels are one 64-bit read; the channels are blended in
// 16-bit lanes, down the picture and then across, rounded at each step.
void sampleRow(const std::uint32_t* pixels, int stride, const std::int32_t* at, const std::int32_t* weightX,
               const std::int32_t* weightY, const std::uint32_t* valid, int count, std::uint32_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(64);
  const __m128i full = _mm_set1_epi16(128);
  for (int i = 0; i < count; ++i) {
    const std::uint32_t* topLeft = pixels + at[i];
    const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(topLeft)), zero);
    const __m128i bottom =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(topLeft + stride)), zero);
    // Down: top (128 - wy) + bottom wy, at most 255 x 128 + 64 in each lane.
    const __m128i wy = _mm_set1_epi16(static_cast<short>(weightY[i]));
    const __m128i down = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(top, _mm_sub_epi16(full, wy)), _mm_mullo_epi16(bottom, wy)), half),
        7);
    // Across: the left pixel's four lanes and the right pixel's four.
    const __m128i wx = _mm_set1_epi16(static_cast<short>(weightX[i]));
    const __m128i across = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(down, _mm_sub_epi16(full, wx)),
                                    _mm_mullo_epi16(_mm_srli_si128(down, 8), wx)),
                      half),
        7);
    const auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(across, zero)));
    out[i] = (word & valid[i]) | 0xff000000u;  // opaque; black without a picture
  }
}

// The largest float below `limit`.
float below(float limit) { return std::nextafter(limit, 0.0f); }

constexpr std::uint32_t kBlack = 0xff000000u;

}  // namespace

FisheyeERPMeshRenderer::FisheyeERPMeshRenderer(int cellSize) : cellSize_(cellSize) {
  if (cellSize < 1) throw std::invalid_argument("FisheyeERPMeshRenderer: a cell is at least one pixel");
}

FisheyeERPPixelRenderReport FisheyeERPMeshRenderer::renderBGRA(const PixelBuffer& source, PixelBuffer& destination,
                                                               int destinationX, int destinationY,
                                                               const FisheyeERPPixelRenderOptions& options,
                                                               const StabilizationQuaternion& correction) const {
  FisheyeERPPixelRendererError::checkRequest(source, destination, destinationX, destinationY, options,
                                             "FisheyeERPMeshRenderer");
  const int outW = options.effectiveOutputWidth();
  const int outH = options.effectiveOutputHeight();

  if (source.width() < 2 || source.height() < 2) {
    // No position is strictly inside a picture one pixel wide or high: all black.
    for (int y = 0; y < outH; ++y) {
      auto* row = destination.row(destinationY + y) + static_cast<std::size_t>(destinationX) * 4;
      for (int x = 0; x < outW; ++x) std::memcpy(row + static_cast<std::size_t>(x) * 4, &kBlack, 4);
    }
    return {1.0};
  }
  const PixelBuffer aligned = source.pixelAligned() ? source : source.alignedCopy();
  // Every read index of the source fits an int.
  if (aligned.byteCount() / 4 >= static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw std::invalid_argument("FisheyeERPMeshRenderer: the source picture is too large");
  const auto* pixels = reinterpret_cast<const std::uint32_t*>(aligned.data());
  const auto stride = static_cast<int>(aligned.bytesPerRow() / 4);
  // Interpolated positions stay below the last column and row, as the exact ones do.
  const float maxX = below(static_cast<float>(source.width() - 1));
  const float maxY = below(static_cast<float>(source.height() - 1));

  const P p = P::make(source.width(), source.height(), destinationX, destinationY, options, correction);
  const Mesh mesh(p, outW, outH, cellSize_);
  const std::uint64_t invalid = tbb::parallel_reduce(
      tbb::blocked_range<int>(0, outH), std::uint64_t{0},
      [&](const tbb::blocked_range<int>& rows, std::uint64_t count) {
        RowPositions row(outW);
        for (int y = rows.begin(); y != rows.end(); ++y) {
          rowPositions(p, mesh, cellSize_, y, row);
          samplePoints(stride, maxX, maxY, row.x.data(), row.y.data(), outW, row.at.data(), row.weightX.data(),
                       row.weightY.data());
          sampleRow(pixels, stride, row.at.data(), row.weightX.data(), row.weightY.data(), row.valid.data(), outW,
                    row.words.data());
          std::memcpy(destination.row(destinationY + y) + static_cast<std::size_t>(destinationX) * 4, row.words.data(),
                      static_cast<std::size_t>(outW) * 4);
          for (const std::uint32_t v : row.valid) count += v == 0 ? 1 : 0;
        }
        return count;
      },
      std::plus<>());
  return {static_cast<double>(invalid) / (static_cast<double>(outW) * static_cast<double>(outH))};
}

}  // namespace qm
