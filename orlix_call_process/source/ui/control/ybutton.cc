/*
 * Draws icon buttons from five prepared pictures, one for each combination of checked and hovered
 * plus one for disabled. An init method builds the pictures at device resolution and sets the
 * sizes through beginInit(); afterwards enter, leave and enable calls only change flags and the
 * icon size, and paintEvent() picks the picture through paintStateNow(). Three timers serve the
 * swinging animation and the signal for a cursor that stays. A text label and a push button with
 * table-based texts complete the set.
 */
#include "orlix_call_process/source/ui/control/ybutton.h"

#include <QCursor>
#include <QGraphicsDropShadowEffect>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>

#include <cmath>

#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

// Stays at global scope because Q_INIT_RESOURCE does not work inside a namespace.
static void initButtonIconResources() { Q_INIT_RESOURCE(callicons); }

namespace rora_call {
namespace {

QString textOf(int id) { return QString::fromStdWString(LocalizedTextTable::text(id)); }

QPixmap transparentPixmap(QSize size) {
  QPixmap out(size);
  out.fill(Qt::transparent);
  return out;
}

void smoothHints(QPainter& painter) {
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
}

// Used for target boxes and for cutting the middle out of a source: 20 x 20 in 48 x 48 gives (14,
// 14, 20, 20). An inner size larger than the outer one gives a negative offset.
QRect centred(QSize inner, QSize outer) {
  return QRect(QPoint((outer.width() - inner.width()) / 2, (outer.height() - inner.height()) / 2), inner);
}

QPixmap scaledTo(const QPixmap& p, QSize size) {
  if (p.isNull()) return QPixmap();
  return p.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QSize grown(QSize s) { return s * ybutton_pixmaps::kHoverFactor; }

// Ring widths are in icon units; the pictures may have any resolution.
double ringWidthFor(const QPixmap& p, double ringWidth, QSize size) {
  // Guards the division. A picture 96 pixels wide shown at 48 with ring width 2 needs a ring of 4,
  // which is 2 again once the picture is scaled down.
  if (size.width() == 0) return 0;
  return p.width() * ringWidth / size.width();
}

const char* const kStyleSheet =
    "QAbstractButton{     background-color: rgba(0, 0, 0, 0);}QToolTip{    background-color: rgb(255,255,255);    "
    "color: rgb(0,0,0);}";

}  // namespace

namespace ybutton_pixmaps {

// Cuts the crop from the middle of the source and stretches it over the whole canvas. A crop of 48
// from a 96-pixel source starts at (24, 24).
QPixmap makeCenteredPixmap(const QPixmap& source, QSize crop, QSize canvas) {
  QPixmap out = transparentPixmap(canvas);
  QPainter painter(&out);
  smoothHints(painter);
  painter.drawPixmap(out.rect(), source, centred(crop, source.size()));
  return out;
}

// Source, crop and canvas grow by the same factor, so the same part of the picture is shown, only
// with more pixels.
QPixmap makeZoomedPixmap(const QPixmap& source, QSize crop, QSize canvas) {
  const QPixmap zoomed = scaledTo(source, grown(source.size()));
  return makeCenteredPixmap(zoomed, grown(crop), grown(canvas));
}

QPixmap makeDiscPixmap(const QPixmap& source, QSize crop, const QColor& fill, const QColor& outline, QSize canvas,
                       QSize icon) {
  QPixmap out = transparentPixmap(canvas);
  QPainter painter(&out);
  smoothHints(painter);
  painter.setBrush(fill);
  painter.setPen(QPen(outline, 0.2));
  // The inset of one pixel keeps the smoothed edge inside the canvas: 40 x 40 holds a disc of 38 x
  // 38.
  painter.drawEllipse(QRect(1, 1, canvas.width() - 2, canvas.height() - 2));
  painter.drawPixmap(centred(icon, canvas), source, centred(crop, source.size()));
  return out;
}

QPixmap makeFadedPixmap(const QPixmap& p) {
  QPixmap out = transparentPixmap(p.size());
  QPainter painter(&out);
  smoothHints(painter);
  painter.setOpacity(0.4);
  painter.drawPixmap(0, 0, p);
  return out;
}

// The copy only provides a pixmap of the same size; fill() overwrites its content before the
// picture is drawn on top.
QPixmap makeBackedPixmap(const QPixmap& p, const QColor& colour) {
  QPixmap out = p.copy();
  out.fill(colour);
  QPainter painter(&out);
  smoothHints(painter);
  painter.drawPixmap(out.rect(), p);
  return out;
}

// The clip is an ellipse over the full area, so a picture that is not square gets an oval outline.
QPixmap makeRoundClippedPixmap(const QPixmap& p) {
  QPixmap out = p.copy();
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(out.rect());
  painter.setClipPath(circle, Qt::IntersectClip);
  painter.drawPixmap(out.rect(), p);
  return out;
}

// Draws into the caller's pixmap. Width 0 must return early, because Qt would still draw a
// one-pixel line with such a pen.
void drawRing(QPixmap& p, const QColor& colour, double width) {
  if (width == 0 || p.isNull()) return;
  QPainter painter(&p);
  painter.setRenderHint(QPainter::Antialiasing);
  // Source mode replaces the rim's pixels, alpha included, instead of blending, so a translucent
  // ring colour makes the rim itself translucent.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.setPen(QPen(colour, width));
  const int a = static_cast<int>(width * 0.5);
  // Angles are in sixteenths of a degree, so 5760 is the full circle. The rectangle is inset by
  // half the pen width, as the stroke lies on both sides of its path.
  painter.drawArc(QRect(a, a, static_cast<int>(p.width() - width + 1), static_cast<int>(p.height() - width + 1)), 0,
                  5760);
}

}  // namespace ybutton_pixmaps

using namespace ybutton_pixmaps;

// The label is an optional companion that setButtonEnabled() enables and disables along with the
// button. The shadow starts switched off and appears on hover.
YButton::YButton(QWidget* parent, QWidget* label) : QAbstractButton(parent), label_(label) {
  initButtonIconResources();
  waitTimer_ = new QTimer(this);
  animateTimer_ = new QTimer(this);
  stillInTimer_ = new QTimer(this);
  connect(waitTimer_, &QTimer::timeout, this, &YButton::waitToAnimate);
  connect(animateTimer_, &QTimer::timeout, this, &YButton::animate);
  connect(stillInTimer_, &QTimer::timeout, this, &YButton::checkStillIn);
  shadow_ = new QGraphicsDropShadowEffect(this);
  shadow_->setBlurRadius(6.0);
  shadow_->setOffset(2.0, 2.0);
  shadow_->setEnabled(false);
  setGraphicsEffect(shadow_);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setStyleSheet(kStyleSheet);
}

// Does nothing for the init variants that set shadowOnHover_ to false, so their shadow stays off.
void YButton::setShadowShown(bool shown) {
  if (shadowOnHover_) shadow_->setEnabled(shown);
}

// Unlike a plain setEnabled(), this also carries the label along and ends the hover. The hover has
// to be undone here because leaveEvent() leaves shadow and icon size alone while the button is
// disabled. The signal is emitted on each call, even when the state did not change.
void YButton::setButtonEnabled(bool enabled) {
  if (label_) label_->setEnabled(enabled);
  if (!enabled) {
    hovered_ = false;
    setShadowShown(false);
    if (growOnHover_) setIconSize(normalIconSize_);
    stillInTimer_->stop();
  }
  QWidget::setEnabled(enabled);
  emit changeEnableState(enabled);
}

// With showOnEnter the text appears at once from enterEvent(); otherwise event() shows it when Qt
// asks for a tooltip. The id -1 means no text from the table.
void YButton::setToolTipTextId(int textId, bool showOnEnter) {
  toolTipTextId_ = textId;
  toolTipOnEnter_ = showOnEnter;
}

// Ends the hover without a leave event; hoverOut() is emitted even if the button was not hovered.
void YButton::resetHover() {
  hovered_ = false;
  if (isEnabled() && growOnHover_) setIconSize(normalIconSize_);
  emit hoverOut();
  stillInTimer_->stop();
}

// waitTimer_ keeps repeating, so the button alternates between 600 ms of rest and 600 ms of
// swinging, starting with rest.
void YButton::startWaitToAnimate() {
  animating_ = true;
  waitTimer_->start(600);
  animDirection_ = 1;
  animPhase_ = 0;
}

// animDirection_ tells which part begins: 1 starts the swing, -1 ends it, and the sign flips each
// time. Setting the phase to 0 brings the icon upright for the rest and keeps the value from
// growing on and on.
void YButton::waitToAnimate() {
  if (animDirection_ == 1) {
    animateTimer_->start(40);
  } else {
    animateTimer_->stop();
    animPhase_ = 0;
    repaint();
  }
  animDirection_ = -animDirection_;
}

void YButton::animate() {
  // A quarter turn per tick makes the sine in paintEvent() run through 1, 0, -1, 0, so the icon
  // tilts to 15, 0, -15 and 0 degrees, one cycle in four ticks of 40 ms.
  animPhase_ = static_cast<float>(static_cast<double>(animPhase_) + M_PI / 2);
  repaint();
}

// Reports once for each stay, as the timer stops after the signal. If the cursor is outside, the
// timer runs on until leaveEvent(), resetHover() or disabling stops it.
void YButton::checkStillIn() {
  if (rect().contains(mapFromGlobal(QCursor::pos()))) {
    emit hoverInForAwhile();
    stillInTimer_->stop();
  }
}

// Common start of the init methods, which leaves the button checked. setCheckable() must come
// first, since a button that is not checkable ignores setChecked(). The widget takes the hover
// size from the start, so the icon can grow inside it without moving the layout around it.
void YButton::beginInit(QSize normal, QSize hover) {
  setCheckable(true);
  setChecked(true);
  growOnHover_ = true;
  normalIconSize_ = normal;
  hoverIconSize_ = hover;
  setIconSize(normal);
  setFixedSize(hover);
}

// The slots follow paintStateNow(). An empty unchecked picture is replaced by the checked one, so
// both states look alike. Both pictures use the checked one's size as their canvas.
void YButton::initIcon(const QPixmap& checked, QSize size, const QPixmap& unchecked, int flag) {
  (void)flag;
  beginInit(size, grown(size));
  // The device pixel ratio is read once, at init; the pictures are not rebuilt if it changes
  // later.
  const QSize s = size * devicePixelRatioF();
  const QSize canvas = checked.size();
  const QPixmap& second = unchecked.width() == 0 ? checked : unchecked;
  statePixmaps_[0] = makeCenteredPixmap(checked, s, canvas);
  statePixmaps_[4] = makeFadedPixmap(statePixmaps_[0]);
  statePixmaps_[2] = makeZoomedPixmap(checked, s, canvas);
  statePixmaps_[1] = makeCenteredPixmap(second, s, canvas);
  statePixmaps_[3] = makeZoomedPixmap(second, s, canvas);
}

// Checked and unchecked share their pictures here. The colour is kept in discColor_ because
// paintEvent() draws the disc again during the animation. The hover picture is scaled from the
// original rather than from the normal one, which keeps it sharp.
void YButton::initDiscIcon(const QPixmap& image, const QColor& colour, int w, int h) {
  discColor_ = colour;
  const QSize normal(w, h);
  beginInit(normal, grown(normal));
  const qreal r = devicePixelRatioF();
  const QSize n = normal * r, hv = hoverIconSize_ * r;
  const QPixmap a = scaledTo(image, n), b = scaledTo(image, hv);
  statePixmaps_[0] = statePixmaps_[1] = makeDiscPixmap(a, a.size(), colour, colour, n, n);
  statePixmaps_[4] = makeFadedPixmap(statePixmaps_[0]);
  statePixmaps_[2] = statePixmaps_[3] = makeDiscPixmap(b, b.size(), colour, colour, hv, hv);
}

void YButton::initCheckableDiscIcon(const QPixmap& unchecked, const QColor& uncheckedFill, const QPixmap& checked,
                                    const QColor& checkedFill, int w, int h, const QColor& outline) {
  const QSize normal(w, h);
  beginInit(normal, grown(normal));
  const qreal r = devicePixelRatioF();
  const QSize n = normal * r, hv = hoverIconSize_ * r;
  auto disc = [&](const QPixmap& image, const QColor& fill, QSize canvas, QSize icon) {
    const QPixmap scaled = scaledTo(image, canvas);
    return makeDiscPixmap(scaled, scaled.size(), fill, outline, canvas, icon);
  };
  statePixmaps_[1] = disc(unchecked, uncheckedFill, n, n);
  statePixmaps_[0] = disc(checked, checkedFill, n, n);
  statePixmaps_[4] = makeFadedPixmap(statePixmaps_[0]);
  // In the hover state the icon box is larger than its canvas, so the picture zooms within the
  // disc and what reaches past the canvas is cut off.
  statePixmaps_[3] = disc(unchecked, uncheckedFill, hv, grown(hv));
  statePixmaps_[2] = disc(checked, checkedFill, hv, grown(hv));
}

// Crops count in the source pictures' own pixels and are not multiplied by the pixel ratio, while
// canvas and icon sizes are. On hover the canvas grows but the icon box keeps its size, so the
// disc grows around the picture. paintEvent() stretches the pictures to the icon size, so a
// checkedCanvas other than size changes the scale of the checked one.
void YButton::initCheckableDiscIconEx(const QPixmap& checked, const QColor& checkedFill, QSize checkedCrop,
                                      QSize checkedCanvas, QSize checkedIcon, const QPixmap& unchecked,
                                      const QColor& uncheckedFill, QSize uncheckedCrop, QSize size,
                                      QSize uncheckedIcon) {
  beginInit(size, grown(size));
  const qreal r = devicePixelRatioF();
  const QColor outline(255, 255, 255, 50);
  const QSize n = size * r, hv = hoverIconSize_ * r;
  statePixmaps_[1] = makeDiscPixmap(unchecked, uncheckedCrop, uncheckedFill, outline, n, uncheckedIcon * r);
  statePixmaps_[0] =
      makeDiscPixmap(checked, checkedCrop, checkedFill, outline, checkedCanvas * r, checkedIcon * r);
  statePixmaps_[4] = makeFadedPixmap(statePixmaps_[0]);
  statePixmaps_[3] = makeDiscPixmap(unchecked, uncheckedCrop, uncheckedFill, outline, hv, uncheckedIcon * r);
  statePixmaps_[2] = makeDiscPixmap(checked, checkedCrop, checkedFill, outline, hv, checkedIcon * r);
}

void YButton::initRoundIcon(QPixmap& checked, const QPixmap& unchecked, const QPixmap& hover,
                            const QPixmap& disabled, QSize size, double ringWidth) {
  (void)hover;
  beginInit(size, grown(size));
  // The ring goes into the caller's picture before scaling, so that the normal and the hover
  // picture both carry it.
  drawRing(checked, QColor(66, 66, 66, 25), ringWidthFor(checked, ringWidth, size));
  const qreal r = devicePixelRatioF();
  const QSize n = size * r, hv = hoverIconSize_ * r;
  statePixmaps_[0] = scaledTo(checked, n);
  statePixmaps_[1] = scaledTo(unchecked, n);
  statePixmaps_[2] = scaledTo(checked, hv);
  statePixmaps_[3] = scaledTo(unchecked, hv);
  statePixmaps_[4] = scaledTo(disabled, n);
}

// Normal and hover size are equal and the shadow is off, so hovering shows only through the
// separate hover pictures. Both checked pictures are changed in place by the ring.
void YButton::initRoundIconAlpha(QPixmap& checked, const QPixmap& unchecked, QPixmap& checkedHover,
                                 const QPixmap& uncheckedHover, const QPixmap& disabled, QSize size,
                                 double ringWidth) {
  beginInit(size, size);
  shadowOnHover_ = false;
  const QColor ring(255, 255, 255, 50);
  drawRing(checked, ring, ringWidthFor(checked, ringWidth, size));
  drawRing(checkedHover, ring, ringWidthFor(checkedHover, ringWidth, size));
  const QSize n = size * devicePixelRatioF();
  statePixmaps_[0] = scaledTo(checked, n);
  statePixmaps_[1] = scaledTo(unchecked, n);
  statePixmaps_[2] = scaledTo(checkedHover, n);
  statePixmaps_[3] = scaledTo(uncheckedHover, n);
  statePixmaps_[4] = scaledTo(disabled, n);
}

void YButton::initCheckableIcon(const QIcon& checked, const QIcon& unchecked, const QIcon& disabled, QSize size) {
  beginInit(size, size);
  shadowOnHover_ = false;
  const QSize n = size * devicePixelRatioF();
  const QColor backing(255, 255, 255, 50);
  statePixmaps_[0] = checked.pixmap(n, QIcon::Normal, QIcon::Off);
  statePixmaps_[2] = makeBackedPixmap(statePixmaps_[0], backing);
  // Without an unchecked icon, this state is the checked picture on a pale backing, and its hover
  // picture gets the backing twice: empty areas go from about 20 to about 35 percent white.
  statePixmaps_[1] = unchecked.isNull() ? makeBackedPixmap(statePixmaps_[0], backing)
                                        : unchecked.pixmap(n, QIcon::Normal, QIcon::Off);
  statePixmaps_[3] = makeBackedPixmap(statePixmaps_[1], backing);
  statePixmaps_[4] = disabled.pixmap(n, QIcon::Normal, QIcon::Off);
}

// Differs from initCheckableIcon() in its backing, an opaque grey cut to a circle. Without an
// unchecked icon, the unchecked, unchecked hover and checked hover states share one picture.
void YButton::initCheckableIcon2(const QIcon& checked, const QIcon& unchecked, const QIcon& disabled, QSize size) {
  beginInit(size, size);
  shadowOnHover_ = false;
  const QSize n = size * devicePixelRatioF();
  auto backed = [](const QPixmap& p) { return makeRoundClippedPixmap(makeBackedPixmap(p, QColor(100, 100, 100))); };
  statePixmaps_[0] = checked.pixmap(n, QIcon::Normal, QIcon::Off);
  statePixmaps_[2] = backed(statePixmaps_[0]);
  if (unchecked.isNull()) {
    statePixmaps_[1] = statePixmaps_[3] = statePixmaps_[2];
  } else {
    statePixmaps_[1] = unchecked.pixmap(n, QIcon::Normal, QIcon::Off);
    statePixmaps_[3] = backed(statePixmaps_[1]);
  }
  statePixmaps_[4] = makeRoundClippedPixmap(disabled.pixmap(n, QIcon::Normal, QIcon::Off));
}

void YButton::initRoundIcon(const QString& checked, const QString& unchecked, const QString& hover,
                            const QString& disabled, QSize size, double ringWidth) {
  // The ring is drawn into this local pixmap, because the other overload needs a picture it can
  // change.
  QPixmap checkedPicture(checked);
  initRoundIcon(checkedPicture, QPixmap(unchecked), QPixmap(hover), QPixmap(disabled), size, ringWidth);
}

void YButton::initCheckableRoundIcon(const QString& checked, const QColor& checkedFill, QSize checkedCrop,
                                     QSize checkedCanvas, QSize checkedIcon, const QString& unchecked,
                                     const QColor& uncheckedFill, QSize uncheckedCrop, QSize size,
                                     QSize uncheckedIcon) {
  initCheckableDiscIconEx(QPixmap(checked), checkedFill, checkedCrop, checkedCanvas, checkedIcon, QPixmap(unchecked),
                          uncheckedFill, uncheckedCrop, size, uncheckedIcon);
}

// Gives the slot in statePixmaps_: 0 checked, 1 unchecked, 2 checked and hovered, 3 unchecked and
// hovered, 4 disabled. Disabled is tested first, so it wins over the other two flags. The init
// methods must fill the slots in this order.
int YButton::paintStateNow() const {
  if (!isEnabled()) return 4;
  if (isChecked()) return hovered_ ? 2 : 0;
  return hovered_ ? 3 : 1;
}

// Returning true keeps the base class from showing its own tooltip as well. The text is looked up
// at the moment it is shown, so it follows the current language.
bool YButton::event(QEvent* event) {
  if (toolTipTextId_ != -1 && event->type() == QEvent::ToolTip && !toolTipOnEnter_) {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), textOf(toolTipTextId_), nullptr, QRect());
    return true;
  }
  return QAbstractButton::event(event);
}

void YButton::enterEvent(QEvent* event) {
  // Set even while disabled, so a button enabled under the cursor paints its hover picture without
  // a new enter event.
  hovered_ = true;
  if (isEnabled()) {
    setShadowShown(true);
    if (growOnHover_) setIconSize(hoverIconSize_);
    emit hoverIn();
    stillInTimer_->start(1000);
    if (toolTipOnEnter_ && toolTipTextId_ != -1)
      QToolTip::showText(mapToGlobal(QPoint(35, 35)), textOf(toolTipTextId_), nullptr, QRect());
  }
  QAbstractButton::enterEvent(event);
}

// hoverOut() is emitted for a disabled button too, although hoverIn() is not, so a receiver must
// accept one without the other.
void YButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  if (isEnabled()) {
    setShadowShown(false);
    if (growOnHover_) setIconSize(normalIconSize_);
  }
  QAbstractButton::leaveEvent(event);
  emit hoverOut();
  stillInTimer_->stop();
}

// The origin moves to the widget's centre, so the icon is placed and turned around its middle: an
// icon of 40 in a widget of 48 covers (-20, -20, 40, 40) from (24, 24). The picture is stretched
// to the current icon size, which is how hovering enlarges it. A state without a picture draws
// nothing.
void YButton::paintEvent(QPaintEvent*) {
  paintState_ = paintStateNow();
  const QPixmap pixmap = statePixmaps_.value(paintState_);
  const int iw = iconSize().width(), ih = iconSize().height();
  QPainter painter(this);
  if (animating_) {
    smoothHints(painter);
    painter.setBrush(QBrush(discColor_, Qt::SolidPattern));
    painter.setPen(QPen(discColor_, 1.0));
    painter.translate(width() / 2, height() / 2);
    // The disc is drawn before the rotation, so only the picture on it swings.
    painter.drawEllipse(QRect(-(iw - 2) / 2, -(ih - 2) / 2, iw - 2, ih - 2));
    painter.rotate(15 * std::sin(animPhase_));
  } else {
    painter.translate(width() / 2, height() / 2);
  }
  if (!pixmap.isNull()) painter.drawPixmap(QRect(-iw / 2, -ih / 2, iw, ih), pixmap);
}

YButtonLabel::YButtonLabel(int textId, QWidget* parent) : QLabel(parent), textId_(textId) {
  QFont f = font();
  f.setPixelSize(14);
  f.setFamily("Roboto");
  setFont(f);
  setStyleSheet("QLabel{color:white;} QLabel::disabled{color:rgba(255,255,255,50);}");
  setAlignment(Qt::AlignCenter);
  setText(textOf(textId_));
  // This form of connect is resolved by name at run time: a parent without updateLanguageSignal()
  // still compiles, but Qt only logs a warning and the label keeps its first text. Without a
  // parent, nothing is connected.
  if (parent) connect(parent, SIGNAL(updateLanguageSignal()), this, SLOT(updateLanguage()));
}

void YButtonLabel::updateLanguage() { setText(textOf(textId_)); }

QPushButtonEx::QPushButtonEx(QWidget* parent) : QPushButton(parent) { initButtonIconResources(); }

// With the id -1, the button's ordinary Qt tooltip is used.
bool QPushButtonEx::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && toolTipTextId_ != -1) {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), textOf(toolTipTextId_), nullptr, QRect());
    return true;
  }
  return QPushButton::event(event);
}

}  // namespace rora_call
