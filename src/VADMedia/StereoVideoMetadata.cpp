#include "VADMedia/StereoVideoMetadata.hpp"

#include <initializer_list>
#include <string_view>

namespace qm {

namespace {

using ByteVector = std::vector<std::uint8_t>;

void appendU32(ByteVector& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// A box of the given type around the content bytes.
ByteVector box(const char (&type)[5], std::initializer_list<const ByteVector*> parts) {
  std::size_t size = 8;
  for (const ByteVector* p : parts) size += p->size();
  ByteVector out;
  out.reserve(size);
  appendU32(out, static_cast<std::uint32_t>(size));
  out.insert(out.end(), type, type + 4);
  for (const ByteVector* p : parts) out.insert(out.end(), p->begin(), p->end());
  return out;
}

// A full box (version 0, flags 0) whose content is one 32-bit value.
ByteVector fullBoxU32(const char (&type)[5], std::uint32_t value) {
  ByteVector content;
  appendU32(content, 0);
  appendU32(content, value);
  return box(type, {&content});
}

}  // namespace

bool StereoVideoMetadata::empty() const {
  return !hasLeftStereoEyeView && !hasRightStereoEyeView && !stereoCameraBaselineMicrometres &&
         !horizontalFieldOfViewThousandthsDeg && !projection && !viewPacking;
}

std::vector<std::string> StereoVideoMetadata::sampleEntryBoxes() const {
  std::vector<std::string> out;
  auto emit = [&out](const ByteVector& b) { out.emplace_back(b.begin(), b.end()); };
  if (viewPacking == StereoVideoViewPacking::sideBySide) {
    // stereo_mode 2: left eye in the left half.
    ByteVector content;
    appendU32(content, 0);
    content.push_back(2);
    emit(box("st3d", {&content}));
  }
  if (projection == StereoVideoProjection::halfEquirectangular) {
    // svhd: version/flags, then the metadata source as a NUL-terminated string.
    ByteVector svhdContent;
    appendU32(svhdContent, 0);
    for (char c : std::string_view("Quillmont")) svhdContent.push_back(static_cast<std::uint8_t>(c));
    svhdContent.push_back(0);
    const ByteVector svhd = box("svhd", {&svhdContent});
    ByteVector pose(16, 0);  // version/flags, then yaw, pitch and roll 0 (16.16 fixed point)
    const ByteVector prhd = box("prhd", {&pose});
    // Bounds cropped from the top, bottom, left and right edges as 0.32 fixed-point fractions.
    ByteVector bounds;
    appendU32(bounds, 0);
    appendU32(bounds, 0);
    appendU32(bounds, 0);
    appendU32(bounds, 0x40000000u);
    appendU32(bounds, 0x40000000u);
    const ByteVector equi = box("equi", {&bounds});
    const ByteVector proj = box("proj", {&prhd, &equi});
    emit(box("sv3d", {&svhd, &proj}));
  }

  ByteVector children;
  auto add = [&children](const ByteVector& b) { children.insert(children.end(), b.begin(), b.end()); };
  if (hasLeftStereoEyeView || hasRightStereoEyeView || heroEye) {
    // 'stri': version/flags, then one byte: reserved(4) eye_views_reversed(1)
    // has_additional_views(1) has_right_eye_view(1) has_left_eye_view(1).
    ByteVector stri;
    appendU32(stri, 0);
    stri.push_back(static_cast<std::uint8_t>((hasRightStereoEyeView ? 2 : 0) | (hasLeftStereoEyeView ? 1 : 0)));
    const ByteVector striBox = box("stri", {&stri});
    ByteVector heroBox;
    if (heroEye) {
      ByteVector hero;
      appendU32(hero, 0);
      hero.push_back(static_cast<std::uint8_t>(*heroEye));
      heroBox = box("hero", {&hero});
    }
    add(box("eyes", {&striBox, &heroBox}));
  }
  if (stereoCameraBaselineMicrometres) {
    const ByteVector blin = fullBoxU32("blin", *stereoCameraBaselineMicrometres);
    add(box("cams", {&blin}));
  }
  if (projection) {
    const ByteVector prji = fullBoxU32("prji", static_cast<std::uint32_t>(*projection));
    add(box("proj", {&prji}));
  }
  if (viewPacking) {
    const ByteVector pkin = fullBoxU32("pkin", static_cast<std::uint32_t>(*viewPacking));
    add(box("pack", {&pkin}));
  }
  if (!children.empty()) {
    const ByteVector vexu = box("vexu", {&children});
    out.emplace_back(vexu.begin(), vexu.end());
  }
  if (horizontalFieldOfViewThousandthsDeg) {
    ByteVector fov;
    appendU32(fov, *horizontalFieldOfViewThousandthsDeg);
    const ByteVector hfov = box("hfov", {&fov});
    out.emplace_back(hfov.begin(), hfov.end());
  }
  return out;
}

}  // namespace qm
