/*
 * Paints a label from a stored picture while nothing it depends on has changed. A paint that finds
 * the picture outdated draws the label directly and queues refreshPicture, which renders the
 * widget into a new pixmap through the same paintEvent. The changes Key does not hold, such as
 * font or palette, are reported through stale_.
 */
#include "orlix_call_process/source/ui/control/overlaylabel.h"

#include <QEvent>
#include <QMetaObject>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOption>

OverlayLabel::OverlayLabel(QWidget* parent) : QLabel(parent) {
  // The label paints its background itself, so that the picture holds it too.
  setAttribute(Qt::WA_NoSystemBackground);
}

void OverlayLabel::paintBackground() {
  if (!autoFillBackground() && !testAttribute(Qt::WA_StyledBackground)) return;
  QPainter painter(this);
  if (autoFillBackground()) painter.fillRect(rect(), palette().brush(backgroundRole()));
  if (testAttribute(Qt::WA_StyledBackground)) {
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
  }
}

OverlayLabel::Key OverlayLabel::currentKey() const {
  return Key{text(), size(), devicePixelRatioF(), alignment(), margin(), indent()};
}

void OverlayLabel::paintEvent(QPaintEvent* event) {
  // While drawing_ is set, render() is calling in from refreshPicture and needs the real content,
  // not the old picture.
  if (drawing_ || stale_ || !(currentKey() == pictureKey_)) {
    paintBackground();
    QLabel::paintEvent(event);
    // A widget cannot render itself while it paints: the picture is made once this paint is done.
    if (!drawing_ && !refreshQueued_) {
      // Several paints may come before the queued call runs; the flag keeps them to one refresh.
      refreshQueued_ = true;
      QMetaObject::invokeMethod(this, &OverlayLabel::refreshPicture, Qt::QueuedConnection);
    }
    return;
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
}

void OverlayLabel::refreshPicture() {
  refreshQueued_ = false;
  const Key key = currentKey();
  // An empty label stays stale, so a later paint asks for the picture again.
  if (key.size.isEmpty()) return;
  // Sized in device pixels to stay sharp: 200x40 at ratio 1.5 makes a 300x60 pixmap.
  QPixmap picture(key.size * key.ratio);
  picture.setDevicePixelRatio(key.ratio);
  picture.fill(Qt::transparent);
  drawing_ = true;
  // Empty flags leave out the window background and child widgets; the label's background comes
  // from paintBackground.
  render(&picture, QPoint(), QRegion(), RenderFlags());
  drawing_ = false;
  picture_ = picture;
  pictureKey_ = key;
  stale_ = false;
  ++layouts_;
}

void OverlayLabel::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
    case QEvent::LanguageChange:
    case QEvent::LayoutDirectionChange:
      stale_ = true;
      break;
    default:
      break;
  }
  QLabel::changeEvent(event);
}

void OverlayLabel::resizeEvent(QResizeEvent* event) {
  stale_ = true;
  QLabel::resizeEvent(event);
}
