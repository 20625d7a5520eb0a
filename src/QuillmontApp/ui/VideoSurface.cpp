#include "QuillmontApp/ui/VideoSurface.hpp"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <bit>

#include "QuillmontApp/model/Player.hpp"

namespace qm {

// Bytes B, G, R, A are Qt's 32-bit 0xAARRGGBB on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "frames are drawn as QImage::Format_RGB32");

VideoSurface::VideoSurface(Player& player, QWidget* parent) : QWidget(parent), player_(player) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  connect(&player_, &Player::frameChanged, this, qOverload<>(&QWidget::update));
}

QRectF VideoSurface::fittedRect(const QSizeF& pictureSize, const QRectF& area) {
  if (pictureSize.width() <= 0 || pictureSize.height() <= 0) return {};
  const double scale = std::min(area.width() / pictureSize.width(), area.height() / pictureSize.height());
  const QSizeF size = pictureSize * scale;
  return {area.x() + (area.width() - size.width()) * 0.5, area.y() + (area.height() - size.height()) * 0.5,
          size.width(), size.height()};
}

void VideoSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  // Holding the frame keeps its pixels alive while the image borrows them.
  const auto frame = player_.currentFrame();
  if (!frame || frame->pixels.empty() || frame->pixels.format() != PixelFormat::BGRA8) return;
  const PixelBuffer& pixels = frame->pixels;
  // The alpha is opaque: RGB32 draws without blending.
  const QImage image(pixels.data(), pixels.width(), pixels.height(), static_cast<qsizetype>(pixels.bytesPerRow()),
                     QImage::Format_RGB32);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(fittedRect(QSizeF(image.size()), QRectF(rect())), image);
}

}  // namespace qm
