#include "ZIRUzadided/FisheyeERPFrameRendererError.hpp"

#include <utility>

namespace qm {

namespace {

std::string describe(FisheyeERPFrameRendererError::Kind kind, const std::string& path) {
  switch (kind) {
    case FisheyeERPFrameRendererError::Kind::imageLoadFailed: return "Could not load image at " + path;
    case FisheyeERPFrameRendererError::Kind::imageWriteFailed: return "Could not write image at " + path;
  }
  return path;
}

}  // namespace

FisheyeERPFrameRendererError::FisheyeERPFrameRendererError(Kind kind, std::string path, std::string reason)
    : std::runtime_error(describe(kind, path)), kind_(kind), path_(std::move(path)), reason_(std::move(reason)) {}

FisheyeERPFrameRendererError FisheyeERPFrameRendererError::imageLoadFailed(std::string path, std::string reason) {
  return FisheyeERPFrameRendererError(Kind::imageLoadFailed, std::move(path), std::move(reason));
}

FisheyeERPFrameRendererError FisheyeERPFrameRendererError::imageWriteFailed(std::string path, std::string reason) {
  return FisheyeERPFrameRendererError(Kind::imageWriteFailed, std::move(path), std::move(reason));
}

}  // namespace qm
