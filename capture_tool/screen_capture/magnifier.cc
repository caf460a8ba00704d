/*
 * Draws a zoom box beside the pointer: a header with icon and coordinates above an enlarged piece
 * of the image with a cross-hair. setPosition supplies the point and draw picks one of four
 * corners around it, remembering the choice for the next call.
 */
#include "capture_tool/screen_capture/magnifier.h"

#include <QFont>
#include <QPainter>

#include "capture_tool/common/capture_image.h"
#include "capture_tool/widgets/widgets.h"

// The tool's images live in a static library: register them before the first use.
static void initScreenCaptureQrc() { Q_INIT_RESOURCE(screen_capture); }

namespace {
// `dx` and `dy` give the direction of the gap, `ox` and `oy` the shift in whole box sizes.
struct CornerOffsets {
  int dx, dy, ox, oy;
};
// Clockwise from the upper left. At (100,50) corner 2 puts the box's top left at (116,66); corner
// 0 also subtracts the box size.
constexpr CornerOffsets kCorners[4] = {{-1, -1, -1, -1}, {1, -1, 0, -1}, {1, 1, 0, 0}, {-1, 1, -1, 0}};
constexpr int kGap = 16;
const QColor kHeaderColor("#2b2b2b");
const QColor kFrameColor("#0068ff");
}  // namespace

Magnifier::Magnifier() : iconPath_(":/icons/zoom-in.svg"), offset_(kGap), corner_(-1), x_(0), y_(0) {
  static const bool registered = (initScreenCaptureQrc(), true);
  (void)registered;
  icon_ = IconCache::instance()
              ->icon(iconPath_, QSize(24, 24), QString("#ffffff"), QString("#0068ff"), QString())
              .pixmap(QSize(24, 24), QIcon::Normal, QIcon::Off);
}

void Magnifier::setPosition(int x, int y) {
  x_ = x;
  y_ = y;
}

std::optional<QRect> Magnifier::boxForCorner(int corner, QPoint position, int width, int height) {
  if (corner < 0 || corner > 3) return std::nullopt;
  const CornerOffsets& c = kCorners[corner];
  const QRect box(c.dx * kGap + c.ox * kBoxWidth + position.x(), c.dy * kGap + c.oy * kBoxHeight + position.y(),
                  kBoxWidth, kBoxHeight);
  if (box.left() < 1 || box.top() < 1 || box.right() >= width || box.bottom() >= height) return std::nullopt;
  return box;
}

void Magnifier::draw(QPainter* painter, const QPixmap* image, QRect selection) {
  if (!painter || !image) return;
  const int width = image->width();
  const int height = image->height();
  const QPoint position(x_, y_);
  std::optional<QRect> chosen;
  // The last corner is kept while it fits and clears the selection, so the box doesn't jump about
  // as the pointer moves.
  if (corner_ != -1) {
    auto box = boxForCorner(corner_, position, width, height);
    if (box && !rectsOverlap(*box, selection)) chosen = box;
  }
  if (!chosen) {
    std::optional<QRect> fallback;
    int fallbackCorner = -1;
    for (int c = 0; c < 4; ++c) {
      auto box = boxForCorner(c, position, width, height);
      if (!box) continue;
      if (!rectsOverlap(*box, selection)) {
        chosen = box;
        corner_ = c;
        break;
      }
      // Overwritten on each pass: if every fitting corner overlaps the selection, the
      // highest-numbered one wins. If none fits, nothing is drawn.
      fallback = box;
      fallbackCorner = c;
    }
    if (!chosen && fallback) {
      chosen = fallback;
      corner_ = fallbackCorner;
    }
  }
  box_ = chosen;
  if (!box_) return;
  const QRect box = *box_;

  // Cut to the image, as QPixmap::copy leaves pixels outside it uninitialised. Away from the
  // borders 32 pixels become 128, and the fast transformation keeps each one a sharp 4 x 4 block.
  const QRect square = QRect(x_ - 16, y_ - 16, 32, 32).intersected(image->rect());
  const QPixmap zoom = image->copy(square).scaled(128, 128, Qt::KeepAspectRatio, Qt::FastTransformation);

  const QRect header(box.left(), box.top(), box.width(), kHeaderHeight);
  painter->fillRect(header, kHeaderColor);
  painter->drawPixmap(header.left() + 6, header.top() + 6, icon_);

  QFont font;
  font.setPixelSize(14);
  painter->setFont(font);
  painter->setPen(Qt::white);
  painter->drawText(QPoint(header.left() + 36, box.top() + 23),
                    "(" + QString::number(x_) + "," + QString::number(y_) + ")");

  const QRect zoomRect(box.left(), box.top() + kHeaderHeight, box.width(), box.height() - kHeaderHeight);
  painter->drawPixmap(zoomRect, zoom);
  painter->setPen(QPen(kFrameColor));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(zoomRect);
  // The square starts 16 pixels before the position, so away from the borders the lines cross at
  // the pointer's pixel.
  const int midX = zoomRect.left() + zoomRect.width() / 2;
  const int midY = zoomRect.top() + zoomRect.height() / 2;
  painter->drawLine(midX, zoomRect.top(), midX, zoomRect.bottom());
  painter->drawLine(zoomRect.left(), midY, zoomRect.right(), midY);
}
