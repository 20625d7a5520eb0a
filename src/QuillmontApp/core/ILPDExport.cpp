#include "QuillmontApp/core/ILPDExport.hpp"

#include <cmath>

namespace qm {
namespace {

using V = JSONNumberAwareValue;
constexpr double pi = 3.141592653589793;

struct Quat {
  double w, x, y, z;
};

Quat multiply(const Quat& a, const Quat& b) {
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

}  // namespace

const ILPDExport::LensProfile ILPDExport::LensProfile::equidistant180{180.0, 0.78612,
                                                                     {-0.21386, 0.15846, 1.47007, 0.0, 0.0}};
const ILPDExport::LensProfile ILPDExport::LensProfile::rawKB{207.682869121, 0.59566,
                                                            {0.04548, -0.20726, 1.19754, 0.0, 0.0}};

std::array<double, 4> ILPDExport::quaternionXYZW(double yawDeg, double pitchDeg, double rollDeg) {
  const double a = yawDeg * pi / 360, b = pitchDeg * pi / 360, c = rollDeg * pi / 360;
  const Quat qy{std::cos(a), 0, std::sin(a), 0};
  const Quat qx{std::cos(b), std::sin(b), 0, 0};
  const Quat qz{std::cos(c), 0, 0, std::sin(c)};
  const Quat q = multiply(multiply(qy, qx), qz);
  return {q.x, q.y, q.z, q.w};
}

std::vector<std::array<double, 3>> ILPDExport::maskControlPoints() {
  std::vector<std::array<double, 3>> points;
  points.reserve(64);
  for (int i = 0; i < 64; ++i) {
    const double t = (i * 5.625 - 180) * pi / 180;
    points.push_back({0.984807753012208 * std::cos(t), 0.984807753012208 * std::sin(t), -0.1736481776669303});
  }
  return points;
}

JSONNumberAwareValue ILPDExport::vec(const std::vector<double>& values) {
  V::Array out;
  for (double v : values) out.push_back(V::number(v));
  return V::array(std::move(out));
}

JSONNumberAwareValue ILPDExport::ivec(const std::vector<std::int64_t>& values) {
  V::Array out;
  for (auto v : values) out.push_back(V::integer(v));
  return V::array(std::move(out));
}

JSONNumberAwareValue ILPDExport::maskData(const std::string& view) {
  V::Array points;
  for (const auto& p : maskControlPoints()) points.push_back(vec({p[0], p[1], p[2]}));
  return V::object({
      {"name", V::string("174_fov_circular")},
      {"controlPointInterpolation", V::string("cubicHermite")},
      {"edgeWidth", V::integer(5)},
      {"edgeTreatment", V::string("linear")},
      {"defaultCalibration", V::string("default")},
      {"leftMapToRight", V::string("standAlone")},
      {"FOVHeight", V::integer(180)},
      {"FOVWidth", V::integer(180)},
      {"isForVisionOS", V::boolean(true)},
      {"maskColor", ivec({1, 1, 1})},
      {"maskViewParameters", V::object({{"viewDescription", V::string(view)},
                                        {"controlPoints", V::array(std::move(points))},
                                        {"controlPointsOffsets", V::object({})}})},
  });
}

JSONNumberAwareValue ILPDExport::view(const std::string& name, std::int64_t eyePixels, const LensProfile& profile,
                                      const std::array<double, 4>& quat, const std::array<double, 3>& translation,
                                      double fovScale) {
  const double f = (profile.focalScale * double(eyePixels)) * fovScale;
  const double c = double(eyePixels) * 0.5;
  const auto& k = profile.distortionCoefficients;
  return V::object({
      {"viewDescription", V::string(name)},
      {"processingParameters", V::object({})},
      {"lensOcclusionData", V::object({})},
      {"imageSize", ivec({eyePixels, eyePixels})},
      {"opticalData", V::object({{"aperture", V::number(0.0)},
                                 {"Fov", V::object({{"horizontal", V::number(profile.fovDeg)},
                                                    {"vertical", V::number(profile.fovDeg)}})}})},
      {"intrinsics", V::object({{"fx", V::number(f)},
                                {"fy", V::number(f)},
                                {"skew", V::number(0.0)},
                                {"centerX", V::number(c)},
                                {"centerY", V::number(c)},
                                {"distortions", vec({k[0], k[1], k[2], k[3], k[4]})},
                                {"model", V::string("radial2ProjectionOffsetTangential2")}})},
      {"extrinsics", V::array({V::object({{"model", V::string("dualRectification")},
                                          {"quat", vec({quat[0], quat[1], quat[2], quat[3]})},
                                          {"translation", vec({translation[0], translation[1], translation[2]})}})})},
      {"maskData", maskData(name)},
  });
}

JSONNumberAwareValue ILPDExport::document(std::int64_t eyePixels, const LensProfile& profile,
                                          const std::array<double, 4>& rightQuat, double rightFovScale,
                                          const std::string& uuid) {
  return V::object({
      {"generator", V::string("Apple Immersive Calibration Service")},
      {"generatorVersion", ivec({generatorVersion[0], generatorVersion[1], generatorVersion[2]})},
      {"formatVersion", ivec({0, 1, 0})},
      {"ambientCalTemp", V::number(0.0)},
      {"cameraID", V::string("vad")},
      {"uuid", V::string(uuid)},
      {"captureDevice",
       V::object({{"calStationName", V::string("QMT-Generator")},
                  {"views", V::array({view("left", eyePixels, profile, {0.0, 0.0, 0.0, 1.0}, {0.0, 0.0, 0.0}, 1.0),
                                      view("right", eyePixels, profile, rightQuat, {0.0, 63.5, 0.0},
                                           rightFovScale)})}})},
  });
}

std::string ILPDExport::fileText(std::int64_t eyePixels, const LensProfile& profile, const RightEyeAlignment& right,
                                 const std::string& uuid) {
  const auto quat = quaternionXYZW(right.yawDeg, right.pitchDeg, right.rollDeg);
  return document(eyePixels, profile, quat, right.fovScale, uuid).serialized(0) + "\n";
}

}  // namespace qm
