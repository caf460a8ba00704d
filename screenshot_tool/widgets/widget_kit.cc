#include "screenshot_tool/widgets/widget_kit.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QTransform>

static void initKitQrc() { Q_INIT_RESOURCE(screenshot_widgets); }

namespace shot {

void ensureKitResources() {
  static const bool done = (initKitQrc(), true);
  (void)done;
}

void setStyleProperty(QWidget* widget, const QString& name, const QVariant& value, bool useParent) {
  if (!widget) return;
  widget->setProperty(name.toUtf8().constData(), value);
  QWidget* source = widget;
  if (useParent) {
    source = widget->parentWidget();
    if (!source) return;
  }
  QStyle* style = source->style();
  style->unpolish(widget);
  style->polish(widget);
}

void applyStyleSheet(QApplication* app) {
  ensureKitResources();
  QFile file(":/Styles/Styles/x100/Generic.css");
  if (!file.open(QIODevice::ReadOnly)) return;
  app->setStyleSheet(QString::fromUtf8(file.readAll()));
  file.close();
}

QFont makeFont(int pixelSize, int flags) {
  QFont font;
  if (flags & 8) {
    font.setFamily("Segoe UI Semibold");
  } else {
    font.setFamily("Segoe UI");
    if (flags & 1) font.setWeight(75);
    if (flags & 2) font.setItalic(true);
    if (flags & 4) font.setUnderline(true);
  }
  font.setPixelSize(pixelSize);
  return font;
}

CustomPushButton::CustomPushButton(QWidget* parent, const QString& normalImage, const QString& hoverImage,
                                   const QString& disabledImage, int iconWidth, int iconHeight, bool vertical,
                                   bool defaultSelected)
    : QPushButton(parent),
      current_(normalImage),
      hover_(hoverImage),
      disabled_(disabledImage),
      label_(new QLabel(this)),
      iconWidth_(iconWidth),
      iconHeight_(iconHeight),
      vertical_(vertical),
      defaultSelected_(defaultSelected) {
  ensureKitResources();
  setObjectName("CustomPushButton");
  setWindowFlag(Qt::FramelessWindowHint);
  setFocusPolicy(Qt::NoFocus);
  label_->setObjectName("TransWg");
  label_->setAttribute(Qt::WA_TranslucentBackground);
  // The pointer over the icon is over the button: the label takes no mouse events, so the button
  // stays the hovered widget and shows its hover background there too.
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  layoutIcon();
  setButtonStyleSheet(!defaultSelected_);
  normal_ = current_;
}

void CustomPushButton::layoutIcon() {
  if (vertical_) {
    setFixedSize(34, iconHeight_ + 16);
  } else {
    setFixedSize(iconWidth_ + 16, 34);
  }
  label_->setFixedSize(iconWidth_, iconHeight_);
  label_->move((width() - iconWidth_) / 2, (height() - iconHeight_) / 2);
}

void CustomPushButton::showCurrent() { label_->setPixmap(QPixmap(current_)); }

void CustomPushButton::setButtonStyleSheet(bool NorHov) {
  setStyleProperty(this, "State", NorHov ? "HasHover" : "AlwaysHover");
  showCurrent();
}

void CustomPushButton::setDefaultIcon(bool b) {
  defaultSelected_ = b;
  setButtonStyleSheet(!b);
}

void CustomPushButton::setEnableMode(bool b) {
  current_ = b ? normal_ : disabled_;
  setButtonStyleSheet(true);
  setEnabled(b);
}

void CustomPushButton::onConHoverImage(bool b) {
  current_ = b ? hover_ : normal_;
  setStyleProperty(this, "State", b ? "NoHover" : "HasHover");
  showCurrent();
}

void CustomPushButton::onChangeIcon(const QString& normalImage, const QString& hoverImage,
                                    const QString& disabledImage, int w, int h) {
  setButtonStyleSheet(true);
  current_ = normalImage;
  normal_ = normalImage;
  hover_ = hoverImage;
  disabled_ = disabledImage;
  iconWidth_ = w;
  iconHeight_ = h;
  layoutIcon();
}

ColorFrame::ColorFrame(QWidget* parent, const QString& color, bool large, int width)
    : QFrame(parent), color_(color), large_(large), width_(width) {
  setObjectName("ColorFrame");
  if (large_) {
    setFixedSize(36, 34);
  } else {
    setFixedSize(26, 26);
  }
  setProperty("isEnableHover", true);
}

void ColorFrame::setIcoColor(const QString& color) {
  color_ = color;
  update();
}

void ColorFrame::setIcoWidth(int width) {
  width_ = width;
  update();
}

void ColorFrame::setEnableHover(bool enable) {
  enableHover_ = enable;
  setStyleProperty(this, "isEnableHover", enable);
}

int ColorFrame::dotDiameter(int width) {
  switch (width) {
    case 6:
      return 12;
    case 10:
      return 16;
    default:
      return 8;
  }
}

// The frame takes its own presses and releases, as a button does: passed on, they would reach the bar
// or menu behind it, which treats a press on its background as leaving the current tool.
void ColorFrame::mousePressEvent(QMouseEvent* event) {
  setEnableHover(false);
  QFrame::mousePressEvent(event);
  event->accept();
}

void ColorFrame::mouseReleaseEvent(QMouseEvent* event) {
  emit clicked(true);
  QFrame::mouseReleaseEvent(event);
  event->accept();
}

void ColorFrame::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor colour(color_);
  if (!large_) {
    painter.setPen(colour);
    painter.setBrush(QBrush(colour, Qt::SolidPattern));
    painter.drawEllipse(QRect(4, 4, 18, 18));
    return;
  }
  painter.setOpacity(0.85);
  painter.setPen(Qt::white);
  painter.setBrush(QBrush(Qt::white, Qt::SolidPattern));
  painter.drawEllipse(QRect(8, 7, 20, 20));
  painter.setOpacity(1.0);
  const int d = dotDiameter(width_);
  painter.setPen(colour);
  painter.setBrush(QBrush(colour, Qt::SolidPattern));
  painter.drawEllipse(QRect((18 - d) / 2 + 9, (18 - d) / 2 + 8, d, d));
}

SepLabel::SepLabel(QWidget* parent) : QLabel(parent) {
  setObjectName("TransWg");
  QPixmap picture(23, 1);
  picture.fill(Qt::transparent);
  {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(0.5);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(0, 0, 23, 0);
  }
  setPixmap(picture);
  setFixedSize(23, 1);
}

void SepLabel::makeVertical() {
  setPixmap(pixmap(Qt::ReturnByValue).transformed(QTransform().rotate(90)));
  setFixedSize(1, 23);
}

DragLabel::DragLabel(QWidget* parent, const QString& image) : QLabel(parent) {
  ensureKitResources();
  setObjectName("TransWg");
  setFixedSize(35, 3);
  setPixmap(QPixmap(image));
  setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
}

void DragLabel::enterEvent(QEvent* event) {
  QApplication::setOverrideCursor(Qt::SizeAllCursor);
  QLabel::enterEvent(event);
}

void DragLabel::leaveEvent(QEvent* event) {
  QApplication::restoreOverrideCursor();
  QLabel::leaveEvent(event);
}

}  // namespace shot
