#include "ZIRUzadided/FisheyeERPImageRendererError.hpp"

namespace qm {

namespace {

const char* describe(FisheyeERPImageRendererError::Kind kind) {
  switch (kind) {
    case FisheyeERPImageRendererError::Kind::kernelCreationFailed: return "Could not create fisheye ERP image kernel";
    case FisheyeERPImageRendererError::Kind::renderFailed: return "Could not render fisheye ERP image";
  }
  return "Could not render fisheye ERP image";
}

}  // namespace

FisheyeERPImageRendererError::FisheyeERPImageRendererError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

}  // namespace qm
