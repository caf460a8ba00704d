/*
 * Shows a picture cut to a circle, or a disc with initials while _pixmap is null. A picture
 * arrives through setPixmap() or from an AvatarLoader thread; either way makeRoundPixmap() turns
 * it into a round canvas fitted to the widget, and paintEvent() draws the result. At most one load
 * counts as current: startLoad() drops the one before it. Sizes are taken when a picture or border
 * is set, so the widget should have its final size before that.
 */
#include "orlix_call_process/source/ui/control/yavatar.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdlib>
#include <memory>

#include "orlix_call_process/source/ui/control/avatarloader.h"

namespace {

// Scaled down smoothly with the aspect kept when larger than the box, never enlarged.
QPixmap fitWithin(const QPixmap& canvas, int width, int height) {
  if (width <= 0 || height <= 0) return QPixmap();
  // A 200 x 200 canvas in a 48 x 48 box becomes 48 x 48, while a 40 x 40 one is returned as it is.
  if (canvas.width() <= width && canvas.height() <= height) return canvas;
  return canvas.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

YAvatar::YAvatar(QWidget* parent) : QLabel(parent) {}

YAvatar::~YAvatar() { stopLoad(); }

// Only the connections to this avatar are cut; the loader's own finished-to-deleteLater connection
// remains and frees it. The call does not wait for the thread.
void YAvatar::stopLoad() {
  if (!_loader) return;
  // The loader ends on its own thread and frees itself once finished.
  QObject::disconnect(_loader, nullptr, this, nullptr);
  _loader->quit();
  _loader = nullptr;
}

void YAvatar::setInitials(const QString& initials) {
  _initials = initials;
  update();
}

void YAvatar::setPlaceholderColours(const QColor& start, const QColor& end) {
  _discStart = start;
  _discEnd = end;
  update();
}

// Hides QLabel::setPixmap(), which is not virtual: a call through a QLabel pointer would store a
// picture that paintEvent() never draws.
void YAvatar::setPixmap(const QPixmap& pixmap) {
  makeRoundPixmap(pixmap);
  update();
}

// The address is compared with the last one set, also by setAvatarUrl(), so repeating an address
// starts no second load, even if the first one failed.
void YAvatar::loadAvatarIfChanged(const std::string& url) {
  if (url == _url) return;
  _url = url;
  startLoad();
}

// For a 100 x 100 widget and width 4, the ring runs along (2, 2, 96, 96), the middle of its
// stroke, and the picture fills (3.8, 3.8, 92.4, 92.4). The extra 0.2 on each side tucks the
// picture under the ring so that no seam shows. A resize needs a new call.
void YAvatar::setBorder(double width, const QColor& colour) {
  const double w = width;
  const double W = this->width();
  const double H = height();
  _borderWidth = w;
  _hasBorder = true;
  _pen = QPen(colour);
  _pen.setWidth(static_cast<int>(w));
  _ringRect = QRectF(w * 0.5, w * 0.5, W - w, H - w);
  _pictureRect = QRectF(w - 0.2, w - 0.2, W - 2 * w + 0.4, H - 2 * w + 0.4);
  update();
}

void YAvatar::receivePixmapAvatar(QPixmap pixmap) {
  makeRoundPixmap(pixmap);
  update();
}

void YAvatar::startLoad() {
  // A load for an address given up: its result would be another picture than this one.
  stopLoad();
  auto* loader = new AvatarLoader(nullptr, _url);
  _loader = loader;
  _loaderFinished = false;
  // Freed once finished whatever becomes of the avatar (a connection with the avatar as its
  // context would go with the avatar and leave the loader behind).
  connect(loader, &QThread::finished, loader, &QObject::deleteLater);
  // Shared by both handlers below, so the finished handler can tell whether a picture came.
  auto delivered = std::make_shared<bool>(false);
  connect(
      loader, &AvatarLoader::returnPixmapAvatar, this,
      [this, delivered](QPixmap pixmap) {
        *delivered = true;
        receivePixmapAvatar(pixmap);
      },
      Qt::QueuedConnection);
  connect(
      loader, &QThread::finished, this,
      [this, loader, delivered]() {
        // A finish that was already queued when another load took over must not clear the newer
        // picture.
        if (_loader != loader) return;
        _loaderFinished = true;
        // A load that failed or was refused sends nothing (see AvatarLoader): this address has no
        // picture, so the disc with the initials shows again rather than the last picture.
        if (!*delivered && !_pixmap.isNull()) {
          _pixmap = QPixmap();
          update();
        }
      },
      Qt::QueuedConnection);
  loader->start();
}

// The canvas is a square as wide as the picture. A 100 x 140 picture loses 20 rows at the top and
// bottom; a 140 x 100 one is drawn 20 pixels down, with translucent white above and below it.
QPixmap YAvatar::roundCanvas(const QPixmap& p) {
  const int side = p.width();
  const int oy = std::abs(p.height() - side) / 2;
  QPixmap canvas(side, side);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addEllipse(QRectF(0, 0, side, side));
  painter.setClipPath(clip);
  painter.fillRect(QRect(0, 0, side, side), QColor(255, 255, 255, 153));
  if (p.height() > side)
    painter.drawPixmap(QRect(0, 0, side, side), p, QRect(0, oy, side, p.height() - 2 * oy));
  else
    painter.drawPixmap(0, oy, p);
  // Without a border of its own the avatar gets a thin white ring, 2 pixels for a side of 90.
  // Below 45 the width truncates to 0, which Qt draws as a one-pixel line.
  if (!_hasBorder) {
    _borderWidth = side / 45.0;
    const double w = _borderWidth;
    painter.setClipping(false);
    painter.setPen(QPen(QColor(255, 255, 255, 200), static_cast<int>(side / 45.0)));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(w / 2, w / 2, side - w, side - w));
  }
  return canvas;
}

// A null picture clears the old one, which brings the initials back. With a border the box is the
// inner area: 100 wide with border 4 leaves 92.
void YAvatar::makeRoundPixmap(const QPixmap& p) {
  if (p.isNull() || p.width() <= 0) {
    _pixmap = QPixmap();
    return;
  }
  const QPixmap canvas = roundCanvas(p);
  if (_hasBorder)
    _pixmap = fitWithin(canvas, static_cast<int>(width() - 2 * _borderWidth),
                        static_cast<int>(height() - 2 * _borderWidth));
  else
    _pixmap = fitWithin(canvas, width(), height());
}

void YAvatar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (_pixmap.isNull()) {
    const bool coloured = _discStart.isValid() && _discEnd.isValid();
    painter.setPen(Qt::NoPen);
    if (coloured) {
      QLinearGradient gradient(QPointF(width(), 0), QPointF(0, height()));
      gradient.setColorAt(0, _discStart);
      gradient.setColorAt(1, _discEnd);
      painter.setBrush(gradient);
    } else {
      painter.setBrush(QColor(220, 220, 220));
    }
    painter.drawEllipse(_hasBorder ? _pictureRect : QRectF(rect()));
    if (_hasBorder) {
      painter.setBrush(Qt::NoBrush);
      painter.setPen(_pen);
      painter.drawEllipse(_ringRect);
    }
    QFont font("Segoe UI");
    // Integer division comes first: a height of 48 gives 9 * 2 = 18 pixels.
    font.setPixelSize(coloured ? (height() / 5) * 2 : 18);
    font.setWeight(63);
    painter.setFont(font);
    painter.setPen(coloured ? QColor(Qt::white) : QColor("#222222"));
    painter.drawText(rect(), Qt::AlignCenter, _initials);
    return;
  }
  if (_hasBorder) {
    painter.drawPixmap(_pictureRect, _pixmap, QRectF(_pixmap.rect()));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(_pen);
    painter.drawEllipse(_ringRect);
    return;
  }
  // Stretches the stored picture over the widget, so one smaller than the widget is enlarged here.
  painter.drawPixmap(rect(), _pixmap);
}
