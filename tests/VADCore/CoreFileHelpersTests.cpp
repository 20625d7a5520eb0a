#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "VADCore/DenseOpticalFlow.hpp"
#include "VADCore/ImageFile.hpp"
#include "testkit/TemporaryDirectory.hpp"

namespace qm {
namespace {

PixelBuffer texture(int w, int h, int shiftX, int shiftY) {
  PixelBuffer p(PixelFormat::BGRA8, w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double u = x - shiftX, v = y - shiftY;
      const double value = 128 + 60 * std::sin(u * 0.21) * std::cos(v * 0.17) + 50 * std::sin((u + v) * 0.05);
      auto* px = p.row(y) + 4 * x;
      px[0] = px[1] = px[2] = static_cast<std::uint8_t>(std::lround(value));
      px[3] = 255;
    }
  }
  return p;
}

TEST(ImageFile, PngRoundTripIsExactAndAtomic) {
  testkit::TemporaryDirectory dir;
  PixelBuffer p(PixelFormat::BGRA8, 5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      auto* px = p.row(y) + 4 * x;
      px[0] = std::uint8_t(x * 40);
      px[1] = std::uint8_t(y * 90);
      px[2] = 7;
      px[3] = std::uint8_t(255 - x);
    }
  const auto path = dir.path() / "a.png";
  ImageFile::writePNG(path, p);
  const auto back = ImageFile::read(path);
  ASSERT_EQ(back.width(), 5);
  ASSERT_EQ(back.height(), 3);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(0, std::memcmp(back.row(y), p.row(y), 20));

  // A failed write (an empty picture) keeps the earlier file.
  EXPECT_THROW(ImageFile::writePNG(path, PixelBuffer()), ImageFileError);
  EXPECT_EQ(ImageFile::read(path).width(), 5);
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(ImageFile, GreySixteenBitAndJpegOrientationAreTakenAsStored) {
  testkit::TemporaryDirectory dir;
  cv::Mat grey16(4, 6, CV_16UC1, cv::Scalar(65535));
  grey16.at<std::uint16_t>(1, 2) = 257 * 10;
  cv::imwrite((dir.path() / "g16.png").string(), grey16);
  const auto g = ImageFile::read(dir.path() / "g16.png");
  EXPECT_EQ(g.row(1)[4 * 2], 10);
  EXPECT_EQ(g.row(1)[4 * 2 + 3], 255);
  EXPECT_EQ(g.row(0)[0], 255);

  // A JPEG with an EXIF orientation of 6 (turn 90°) keeps its stored 8 x 4 size.
  cv::Mat colour(4, 8, CV_8UC3, cv::Scalar(10, 20, 30));
  std::vector<unsigned char> jpeg;
  cv::imencode(".jpg", colour, jpeg);
  static const unsigned char exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,
                                       'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                                       0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
  std::vector<unsigned char> tagged(jpeg.begin(), jpeg.begin() + 2);
  tagged.insert(tagged.end(), std::begin(exif), std::end(exif));
  tagged.insert(tagged.end(), jpeg.begin() + 2, jpeg.end());
  std::ofstream(dir.path() / "o.jpg", std::ios::binary).write(reinterpret_cast<const char*>(tagged.data()),
                                                              std::streamsize(tagged.size()));
  const auto j = ImageFile::read(dir.path() / "o.jpg");
  EXPECT_EQ(j.width(), 8);
  EXPECT_EQ(j.height(), 4);
}

TEST(ImageFile, RefusesMissingDamagedAndOversizedFilesBeforeDecoding) {
  testkit::TemporaryDirectory dir;
  EXPECT_THROW(ImageFile::read(dir.path() / "missing.png"), ImageFileError);
  std::ofstream(dir.path() / "text.png") << "not a picture";
  EXPECT_THROW(ImageFile::read(dir.path() / "text.png"), ImageFileError);
  // A PNG header that declares 100000 x 100000 pixels is refused from its header alone.
  const unsigned char huge[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0};
  std::ofstream(dir.path() / "huge.png", std::ios::binary).write(reinterpret_cast<const char*>(huge), sizeof huge);
  try {
    ImageFile::read(dir.path() / "huge.png");
    FAIL();
  } catch (const ImageFileError& e) {
    EXPECT_NE(std::string(e.what()).find("100000 x 100000"), std::string::npos);
  }
}

TEST(DenseOpticalFlow, MeasuresAKnownShiftInPixels) {
  const auto a = texture(128, 96, 0, 0);
  const auto b = texture(128, 96, 3, -2);  // content moves right 3 and up 2
  const auto flow = DenseOpticalFlow::compute(a, b);
  ASSERT_EQ(flow.width, 128);
  double sx = 0, sy = 0;
  int n = 0;
  for (int y = 24; y < 72; ++y)
    for (int x = 32; x < 96; ++x) {
      sx += flow.dx(x, y);
      sy += flow.dy(x, y);
      ++n;
    }
  EXPECT_NEAR(sx / n, 3.0, 0.2);
  EXPECT_NEAR(sy / n, -2.0, 0.2);
  EXPECT_THROW(DenseOpticalFlow::compute(a, texture(64, 96, 0, 0)), std::invalid_argument);
  EXPECT_THROW(DenseOpticalFlow::compute(texture(8, 8, 0, 0), texture(8, 8, 0, 0)), std::invalid_argument);
}

}  // namespace
}  // namespace qm

#include <sys/stat.h>

#include "VADCore/PrivateTemporaryFolder.hpp"

namespace qm {
namespace {

TEST(PrivateTemporaryFolder, IsOneFolderPerProcessOnlyItsOwnerCanEnter) {
  const auto& folder = privateTemporaryFolder();
  EXPECT_EQ(&folder, &privateTemporaryFolder());
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace qm

#include "VADCore/FileIdentity.hpp"

namespace qm {
namespace {

TEST(FileIdentity, CatchesLinksAndSpellingsOfOneFile) {
  testkit::TemporaryDirectory dir;
  const auto clip = dir.file("clip.vad");
  std::ofstream(clip) << "x";
  std::filesystem::create_directory(dir.file("sub"));
  std::filesystem::create_symlink(clip, dir.file("link.vad"));
  std::filesystem::create_hard_link(clip, dir.file("hard.vad"));
  std::ofstream(dir.file("other.vad")) << "y";
  EXPECT_TRUE(refersToSameFile(clip, clip));
  EXPECT_TRUE(refersToSameFile(clip, dir.file("link.vad")));
  EXPECT_TRUE(refersToSameFile(clip, dir.file("hard.vad")));
  EXPECT_TRUE(refersToSameFile(clip, dir.path() / "sub" / ".." / "clip.vad"));
  EXPECT_FALSE(refersToSameFile(clip, dir.file("other.vad")));
  EXPECT_FALSE(refersToSameFile(clip, dir.file("new.mov")));
  EXPECT_TRUE(refersToSameFile(dir.file("new.mov"), dir.path() / "sub" / ".." / "new.mov"));
}

}  // namespace
}  // namespace qm
