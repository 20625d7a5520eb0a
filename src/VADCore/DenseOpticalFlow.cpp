#include "VADCore/DenseOpticalFlow.hpp"

#include <cstring>
#include <stdexcept>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace qm {

FlowField DenseOpticalFlow::compute(const std::uint8_t* from, std::size_t fromStride, const std::uint8_t* to,
                                    std::size_t toStride, int width, int height) {
  if (width < minSide || height < minSide) {
    throw std::invalid_argument("optical flow needs pictures of at least 16 x 16 pixels");
  }
  if (from == nullptr || to == nullptr) throw std::invalid_argument("optical flow needs two pictures");
  const cv::Mat a(height, width, CV_8UC1, const_cast<std::uint8_t*>(from), fromStride);
  const cv::Mat b(height, width, CV_8UC1, const_cast<std::uint8_t*>(to), toStride);
  cv::Mat flow;
  auto dis = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM);
  dis->calc(a, b, flow);

  FlowField field;
  field.width = width;
  field.height = height;
  field.vectors.resize(std::size_t(width) * std::size_t(height) * 2);
  for (int y = 0; y < height; ++y) {
    std::memcpy(field.vectors.data() + std::size_t(y) * std::size_t(width) * 2, flow.ptr<float>(y),
                std::size_t(width) * 2 * sizeof(float));
  }
  return field;
}

std::vector<std::uint8_t> DenseOpticalFlow::luma(const PixelBuffer& picture) {
  if (picture.empty() || picture.format() != PixelFormat::BGRA8) {
    throw std::invalid_argument("optical flow needs 8-bit BGRA pictures");
  }
  const cv::Mat view(picture.height(), picture.width(), CV_8UC4, const_cast<std::uint8_t*>(picture.data()),
                     picture.bytesPerRow());
  std::vector<std::uint8_t> grey(std::size_t(picture.width()) * std::size_t(picture.height()));
  cv::Mat out(picture.height(), picture.width(), CV_8UC1, grey.data());
  cv::cvtColor(view, out, cv::COLOR_BGRA2GRAY);
  return grey;
}

FlowField DenseOpticalFlow::compute(const PixelBuffer& from, const PixelBuffer& to) {
  if (from.width() != to.width() || from.height() != to.height()) {
    throw std::invalid_argument("optical flow needs two pictures of the same size");
  }
  const auto a = luma(from);
  const auto b = luma(to);
  return compute(a.data(), std::size_t(from.width()), b.data(), std::size_t(to.width()), from.width(), from.height());
}

}  // namespace qm
