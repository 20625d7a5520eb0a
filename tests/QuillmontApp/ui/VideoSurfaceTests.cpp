// The video surface: the player's frame fitted on black.

#include <gtest/gtest.h>

#include <QImage>

#include "QuillmontApp/fakes/FakePlayer.hpp"
#include "QuillmontApp/ui/VideoSurface.hpp"

namespace qm {
namespace {

TEST(VideoSurface, FitsThePictureCentredKeepingItsShape) {
  struct Case {
    QSizeF picture;
    QRectF area;
    QRectF fitted;
  };
  const Case cases[] = {
      {{1024, 1024}, {0, 0, 1600, 900}, {350, 0, 900, 900}},
      {{200, 100}, {0, 0, 400, 400}, {0, 100, 400, 200}},
      {{64, 64}, {10, 20, 64, 64}, {10, 20, 64, 64}},
      {{0, 64}, {0, 0, 100, 100}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(VideoSurface::fittedRect(c.picture, c.area), c.fitted);
}

TEST(VideoSurface, PaintsTheCurrentFrameOnBlackAndRepaintsOnANewOne) {
  fakes::FakePlayer player;
  VideoSurface surface(player);
  surface.resize(300, 100);
  // No frame: black.
  QImage shot = surface.grab().toImage();
  EXPECT_EQ(shot.pixelColor(150, 50), QColor(Qt::black));

  auto frame = std::make_shared<PlayerFrame>();
  frame->pixels = PixelBuffer(PixelFormat::BGRA8, 40, 40);
  const float red[4] = {1, 0, 0, 1};
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) frame->pixels.writeRGBA(x, y, red);
  player.showFrame(frame);
  shot = surface.grab().toImage();
  EXPECT_EQ(shot.pixelColor(150, 50), QColor(Qt::red));  // the middle: the picture
  EXPECT_EQ(shot.pixelColor(60, 50), QColor(Qt::black));  // beside it: black bars
  EXPECT_EQ(shot.pixelColor(240, 50), QColor(Qt::black));

  player.showFrame(nullptr);
  shot = surface.grab().toImage();
  EXPECT_EQ(shot.pixelColor(150, 50), QColor(Qt::black));
}

}  // namespace
}  // namespace qm
