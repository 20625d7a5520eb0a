#include "VAZAdovidiv/ResidualFlowAnalysisSteps.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "VADCore/NumberText.hpp"

namespace qm {

namespace {

// Beyond this the temporal window is wider than any movie; the weights are still exact.
constexpr std::int64_t kMaxTemporalRadius = std::int64_t{1} << 20;
// Values of one node block smoothed together (their paths stay in cache).
constexpr std::size_t kValueBlock = 64;

std::string gibText(std::uint64_t bytes) {
  return fixedText(static_cast<double>(bytes) / static_cast<double>(std::uint64_t{1} << 30), 1) + " GiB";
}

// The Gaussian over time: w(d) for d = 0...R (symmetric), and cumulative sums of it.
struct TemporalKernel {
  std::int64_t radius = 1;
  std::vector<double> weights;     // w(0) ... w(R)
  std::vector<double> cumulative;  // cumulative[k] = w(0) + ... + w(k)
  double normalizer = 0.0;         // the sum over d = -R ... R

  explicit TemporalKernel(double sigma) {
    if (!(sigma >= 1.0)) sigma = 1.0;  // NaN and values below 1
    radius = truncClamped(3.0 * sigma, 1, kMaxTemporalRadius, 1);
    weights.resize(static_cast<std::size_t>(radius) + 1);
    cumulative.resize(weights.size());
    double sum = 0.0;
    for (std::int64_t d = 0; d <= radius; ++d) {
      const double dd = static_cast<double>(d);
      weights[static_cast<std::size_t>(d)] = std::exp(-(dd * dd) / (2.0 * sigma * sigma));
      sum += weights[static_cast<std::size_t>(d)];
      cumulative[static_cast<std::size_t>(d)] = sum;
    }
    normalizer = 2.0 * sum - weights[0];
  }

  double w(std::int64_t d) const { return weights[static_cast<std::size_t>(d < 0 ? -d : d)]; }
  // w(from) + ... + w(R) for 0 <= from; 0 past R.
  double tailFrom(std::int64_t from) const {
    if (from > radius) return 0.0;
    return cumulative[static_cast<std::size_t>(radius)] - (from > 0 ? cumulative[static_cast<std::size_t>(from - 1)] : 0.0);
  }
};

// Smooths the paths of one block of values of one eye in place of `smoothed`:
// s(f) = sum over d = -R...R of p(clamp(f + d, 0, F - 1)) w(d) / normalizer. The terms that
// fall past either end all repeat the end value, so they are summed as one tail weight.
void smoothPaths(const std::vector<double>& path, std::size_t frames, std::size_t block, const TemporalKernel& kernel,
                 std::vector<double>& smoothed) {
  const auto F = static_cast<std::int64_t>(frames);
  const std::int64_t R = kernel.radius;
  smoothed.assign(frames * block, 0.0);
  for (std::int64_t f = 0; f < F; ++f) {
    double* out = smoothed.data() + static_cast<std::size_t>(f) * block;
    const std::int64_t lo = std::max<std::int64_t>(0, f - R);
    const std::int64_t hi = std::min<std::int64_t>(F - 1, f + R);
    for (std::int64_t j = lo; j <= hi; ++j) {
      const double weight = kernel.w(j - f);
      const double* p = path.data() + static_cast<std::size_t>(j) * block;
      for (std::size_t v = 0; v < block; ++v) out[v] += p[v] * weight;
    }
    if (f - R < 0) {  // d = -R ... -f - 1 all read p(0)
      const double weight = kernel.tailFrom(f + 1);
      for (std::size_t v = 0; v < block; ++v) out[v] += path[v] * weight;
    }
    if (f + R > F - 1) {  // d = F - f ... R all read p(F - 1)
      const double weight = kernel.tailFrom(F - f);
      const double* p = path.data() + static_cast<std::size_t>(F - 1) * block;
      for (std::size_t v = 0; v < block; ++v) out[v] += p[v] * weight;
    }
    for (std::size_t v = 0; v < block; ++v) out[v] /= kernel.normalizer;
  }
}

float valueOf(const std::vector<float>& entry, std::size_t index) { return index < entry.size() ? entry[index] : 0.0f; }

}  // namespace

std::uint64_t residualFlowListBytes(std::int64_t frames, int eyeCount, int gridSize) {
  if (frames <= 0 || eyeCount <= 0 || gridSize <= 0) return 0;
  const std::uint64_t perFrame = std::uint64_t(eyeCount) * std::uint64_t(gridSize) * std::uint64_t(gridSize) * 2 * sizeof(float);
  if (std::uint64_t(frames) > std::numeric_limits<std::uint64_t>::max() / perFrame)
    return std::numeric_limits<std::uint64_t>::max();
  return std::uint64_t(frames) * perFrame;
}

void checkResidualMemoryBudget(std::int64_t frames, int eyeCount, int gridSize) {
  const std::uint64_t bytes = residualFlowListBytes(frames, eyeCount, gridSize);
  if (bytes <= kResidualAnalysisMemoryBudgetBytes) return;
  throw std::length_error("The residual motion analysis of " + std::to_string(frames) + " frames with " +
                          std::to_string(eyeCount) + (eyeCount == 1 ? " eye" : " eyes") + " and a " +
                          std::to_string(gridSize) + " x " + std::to_string(gridSize) + " grid needs " +
                          gibText(bytes) + " of memory, more than its budget of " +
                          gibText(kResidualAnalysisMemoryBudgetBytes) + "; use a smaller grid or a shorter movie");
}

std::optional<std::vector<std::uint8_t>> residualEyeImage(const PixelBuffer& picture, int eye, int eyeCount,
                                                          int flowScale) {
  if (picture.empty() || picture.format() != PixelFormat::BGRA8 || eyeCount < 1 || eye < 0 || eye >= eyeCount ||
      flowScale < DenseOpticalFlow::minSide)
    return std::nullopt;
  const int eyeWidth = picture.width() / eyeCount;
  const int height = picture.height();
  if (eyeWidth < 1 || height < 1) return std::nullopt;
  try {
    const cv::Mat frame(height, picture.width(), CV_8UC4, const_cast<std::uint8_t*>(picture.data()),
                        picture.bytesPerRow());
    const cv::Mat eyeView = frame(cv::Rect(eye * eyeWidth, 0, eyeWidth, height));
    cv::Mat grey;
    cv::cvtColor(eyeView, grey, cv::COLOR_BGRA2GRAY);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(flowScale) * static_cast<std::size_t>(flowScale));
    cv::Mat scaled(flowScale, flowScale, CV_8UC1, out.data());
    cv::resize(grey, scaled, scaled.size(), 0, 0, cv::INTER_AREA);
    return out;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
}

void accumulateFlow(const FlowField& flow, int grid, float scaleUpX, float scaleUpY, std::vector<float>& into) {
  if (grid < 1) return;
  const auto G = static_cast<std::size_t>(grid);
  into.assign(G * G * 2, 0.0f);
  const int fw = flow.width, fh = flow.height;
  if (fw < 1 || fh < 1 || flow.vectors.size() < std::size_t(fw) * std::size_t(fh) * 2) return;
  std::vector<std::vector<float>> xs(G * G), ys(G * G);
  for (int y = 0; y < fh; y += 2) {
    const auto row = std::min<std::size_t>(std::size_t(y) * G / std::size_t(fh), G - 1);
    for (int x = 0; x < fw; x += 2) {
      const auto column = std::min<std::size_t>(std::size_t(x) * G / std::size_t(fw), G - 1);
      xs[row * G + column].push_back(flow.dx(x, y));
      ys[row * G + column].push_back(flow.dy(x, y));
    }
  }
  auto median = [](std::vector<float>& values) {
    if (values.empty()) return 0.0f;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
  };
  for (std::size_t node = 0; node < G * G; ++node) {
    into[node * 2] = median(xs[node]) * scaleUpX;
    into[node * 2 + 1] = median(ys[node]) * scaleUpY;
  }
}

void accumulateFlow(const std::vector<std::uint8_t>& previous, const std::vector<std::uint8_t>& current, int side,
                    int grid, float scaleUpX, float scaleUpY, std::vector<float>& into) {
  const std::size_t pixels = static_cast<std::size_t>(std::max(side, 0)) * static_cast<std::size_t>(std::max(side, 0));
  if (previous.size() != pixels || current.size() != pixels) return;
  FlowField flow;
  try {
    flow = DenseOpticalFlow::compute(previous.data(), std::size_t(side), current.data(), std::size_t(side), side, side);
  } catch (const std::exception&) {
    return;  // no measurement: the frame's flow stays zero
  }
  accumulateFlow(flow, grid, scaleUpX, scaleUpY, into);
}

void appendFrameFlows(const PixelBuffer& picture, const ResidualFlowWarpOptions& options,
                      std::vector<ResidualEyeFlowState>& eyes) {
  const int E = options.eyeCount, G = options.gridSize, S = options.flowScale;
  if (E < 1 || G < 1 || S < 1 || eyes.size() < static_cast<std::size_t>(E))
    throw std::invalid_argument("appendFrameFlows needs one state per eye and positive sizes");
  const float scaleUpX = static_cast<float>(picture.width() / E) / static_cast<float>(S);
  const float scaleUpY = static_cast<float>(picture.height()) / static_cast<float>(S);
  const std::size_t values = static_cast<std::size_t>(G) * static_cast<std::size_t>(G) * 2;
  for (int e = 0; e < E; ++e) {
    ResidualEyeFlowState& eye = eyes[static_cast<std::size_t>(e)];
    std::vector<float> entry(values, 0.0f);
    auto image = residualEyeImage(picture, e, E, S);
    if (image) {
      if (eye.previousImage) accumulateFlow(*eye.previousImage, *image, S, G, scaleUpX, scaleUpY, entry);
      eye.previousImage = std::move(image);
    }
    eye.flows.push_back(std::move(entry));
  }
}

ResidualBuildResult buildResidual(const ResidualGridLists& perEyeFlows, int eyeCount, int grid,
                                  const ResidualFlowWarpOptions& options) {
  ResidualBuildResult result;
  if (grid < 1) return result;
  const std::size_t values = static_cast<std::size_t>(grid) * static_cast<std::size_t>(grid) * 2;
  for (const auto& eyeFlows : perEyeFlows)
    result.residual.emplace_back(eyeFlows.size(), std::vector<float>(values, 0.0f));

  const TemporalKernel kernel(options.smoothingSigmaFrames);
  const double bound = options.maxResidualPixels >= 0.0 ? options.maxResidualPixels : 0.0;
  double sumOfSquares = 0.0;
  std::uint64_t count = 0;
  const std::size_t eyes = std::min(perEyeFlows.size(), static_cast<std::size_t>(std::max(eyeCount, 0)));
  std::vector<double> path, smoothed;
  for (std::size_t e = 0; e < eyes; ++e) {
    const auto& flows = perEyeFlows[e];
    const std::size_t frames = flows.size();
    if (frames == 0) continue;
    for (std::size_t first = 0; first < values; first += kValueBlock) {
      const std::size_t block = std::min(kValueBlock, values - first);
      // Path: the running sum of each value over the eye's entries.
      path.assign(frames * block, 0.0);
      for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t v = 0; v < block; ++v)
          path[f * block + v] = (f > 0 ? path[(f - 1) * block + v] : 0.0) + double(valueOf(flows[f], first + v));
      smoothPaths(path, frames, block, kernel, smoothed);
      for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t v = 0; v < block; ++v) {
          const double r = path[f * block + v] - smoothed[f * block + v];
          sumOfSquares += r * r;
          ++count;
          result.residual[e][f][first + v] = static_cast<float>(std::clamp(r, -bound, bound));
        }
    }
  }
  result.rawRMS = count > 0 ? std::sqrt(sumOfSquares / static_cast<double>(count)) : 0.0;

  const auto& gate = options.cameraMotionGate;
  for (auto& eyeGrids : result.residual)
    for (std::size_t f = 0; f < eyeGrids.size(); ++f) {
      if (!gate.empty()) {
        const double g = gate[std::min(f, gate.size() - 1)];
        if (g < 1.0) {
          const auto factor = static_cast<float>(g < 0.0 ? 0.0 : g);
          for (float& v : eyeGrids[f]) v *= factor;
        }
      }
      eyeGrids[f] = spatiallySmoothGrid(eyeGrids[f], grid, 2);
    }
  return result;
}

std::vector<float> spatiallySmoothGrid(const std::vector<float>& grid, int gridSize, int iterations) {
  if (gridSize < 1) return grid;
  const auto G = static_cast<std::size_t>(gridSize);
  if (grid.size() < G * G * 2) return grid;
  std::vector<float> current = grid, next(grid.size());
  for (int i = 0; i < std::max(iterations, 1); ++i) {
    for (std::size_t r = 0; r < G; ++r)
      for (std::size_t c = 0; c < G; ++c) {
        float sx = 0.0f, sy = 0.0f;
        int n = 0;
        for (std::size_t rr = r > 0 ? r - 1 : 0; rr <= std::min(r + 1, G - 1); ++rr)
          for (std::size_t cc = c > 0 ? c - 1 : 0; cc <= std::min(c + 1, G - 1); ++cc) {
            sx += current[(rr * G + cc) * 2];
            sy += current[(rr * G + cc) * 2 + 1];
            ++n;
          }
        next[(r * G + c) * 2] = sx / static_cast<float>(n);
        next[(r * G + c) * 2 + 1] = sy / static_cast<float>(n);
      }
    std::copy(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(G * G * 2), current.begin());
  }
  return current;
}

}  // namespace qm
