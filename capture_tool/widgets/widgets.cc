/*
 * Provides the controls of the capture tool: clickable, selectable and pressable widgets, icon and
 * colour buttons, a row of function buttons and a level slider. The clickable base records the
 * time and place of a left press and turns a quick release nearby into a click signal; derived
 * widgets wrap those two steps with their own look states and repaint. Icons come from one shared
 * cache of recoloured pixmaps, and the row of function buttons registers the resources before it
 * creates a button. The slider keeps a list of level positions and snaps its handle to one of them
 * on release.
 */
#include "capture_tool/widgets/widgets.h"

#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

#include "capture_tool/common/capture_image.h"
#include "capture_tool/common/language_manager.h"

// Q_INIT_RESOURCE has to be used in a function outside of namespaces; it makes sure the resources
// are registered even when they are linked from a static library.
static void initWidgetQrc() { Q_INIT_RESOURCE(capture_widgets); }
void initCaptureWidgetResources() { initWidgetQrc(); }

namespace {
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }
float pointGap(const QPoint& a, const QPoint& b) {
  const double dx = a.x() - b.x(), dy = a.y() - b.y();
  return float(std::sqrt(dx * dx + dy * dy));
}
}  // namespace

// --- YWidget

void YWidget::resizeScaled(int w, int h) { resize(scaledSize(w, h)); }
void YWidget::setFixedSizeScaled(int w, int h) { setFixedSize(scaledSize(w, h)); }
void YWidget::setFixedHeightScaled(int h) { setFixedHeight(scaled(h)); }

// --- ClickableWidget

ClickableWidget::ClickableWidget(QWidget* parent) : YWidget(parent) {
  // Without tracking, move events come just while a button is held, so mouseMoved and the tooltip
  // that follows the mouse would stay silent on hover.
  setAttribute(Qt::WA_MouseTracking);
  setAttribute(Qt::WA_Hover);
}

bool ClickableWidget::isClick(qint64 elapsed, const QPoint& press, const QPoint& release) {
  return pointGap(press, release) <= 8.0f && elapsed <= 250;
}

// Reads and clears the flag, so one click changes a state once.
bool ClickableWidget::takeClicked() {
  const bool was = clicked_;
  clicked_ = false;
  return was;
}

bool ClickableWidget::event(QEvent* e) {
  // Handles the tooltip with a fixed place; one that follows the mouse is shown by mouseMoveEvent.
  // Returning true keeps the default handling from running as well.
  if (e->type() == QEvent::ToolTip && tooltip_ && !tooltipFollows_) {
    QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), *tooltip_, nullptr, QRect(), 3000);
    return true;
  }
  return YWidget::event(e);
}

void ClickableWidget::pressStep(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  pressTime_ = nowMs();
  pressPos_ = e->pos();
  // Drops a click that was not taken, which would otherwise count for the next release.
  clicked_ = false;
}

void ClickableWidget::releaseStep(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  if (isClick(nowMs() - pressTime_, pressPos_, e->pos())) {
    // Directly connected slots run before clicked_ is set and before the derived widget leaves its
    // pressed state.
    emit mouseClicked();
    clicked_ = true;
  }
}

void ClickableWidget::mousePressEvent(QMouseEvent* e) { pressStep(e); }
void ClickableWidget::mouseReleaseEvent(QMouseEvent* e) { releaseStep(e); }

void ClickableWidget::mouseMoveEvent(QMouseEvent* e) {
  if (tooltip_ && tooltipFollows_) QToolTip::showText(e->globalPos(), *tooltip_, nullptr, QRect(), 3000);
  emit mouseMoved();
}

void ClickableWidget::enterEvent(QEvent*) {
  mouseOutside_ = false;
  update();
}

void ClickableWidget::leaveEvent(QEvent*) {
  mouseOutside_ = true;
  update();
}

// --- SelectableWidget

void SelectableWidget::select() { state_ = Selected; update(); }
void SelectableWidget::unselect() { state_ = Normal; update(); }
void SelectableWidget::disable() { state_ = Disabled; update(); }
// Ends in Normal even if the widget was selected before it was disabled.
void SelectableWidget::enable() { state_ = Normal; update(); }

void SelectableWidget::mousePressEvent(QMouseEvent* e) {
  if (state_ == Disabled || e->button() != Qt::LeftButton) return;
  pressStep(e);
  // Saved before the state changes, so a release that is no click can put it back.
  stateBeforePress_ = state_;
  state_ = Pressed;
  update();
}

void SelectableWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (state_ == Disabled || e->button() != Qt::LeftButton) return;
  releaseStep(e);
  // Runs after the mouseClicked slots and overwrites a state they set on this widget. A click
  // selects and does not toggle; a long press or a drag away restores the old state.
  state_ = takeClicked() ? Selected : stateBeforePress_;
  update();
}

void SelectableWidget::paintSelectable(const QPixmap& normal, const QPixmap& active, const QBrush& normalBrush,
                                       const QBrush& activeBrush, const QPixmap& disabled) {
  const QPixmap* pixmap = &normal;
  const QBrush* brush = &normalBrush;
  if (state_ == Pressed || state_ == Selected) {
    pixmap = &active;
    brush = &activeBrush;
  } else if (state_ == Disabled) {
    pixmap = &disabled;
  }
  // Hovering gives the active look even to an unselected widget; a disabled one keeps its own
  // pixmap on the normal brush.
  if (state_ != Disabled && hovered()) {
    pixmap = &active;
    brush = &activeBrush;
  }
  QPainter painter(this);
  painter.fillRect(rect(), *brush);
  painter.drawPixmap(width() / 2 - pixmap->width() / 2, height() / 2 - pixmap->height() / 2, *pixmap);
}

// --- ConcreteSelectableWidget

ConcreteSelectableWidget::ConcreteSelectableWidget(const QString& iconName, QWidget* parent, const QSize& size,
                                                   const QSize& iconSize, const QColor& normalBg,
                                                   const QColor& activeBg, const QString& normalColor,
                                                   const QString& activeColor, const QString& disabledColor)
    : SelectableWidget(parent), iconSize_(scaledSize(iconSize.width(), iconSize.height())), size_(size),
      normalBg_(normalBg), activeBg_(activeBg), colors_{normalColor, activeColor, disabledColor} {
  setFixedSizeScaled(size);
  icon_ = IconCache::instance()->icon(iconName, iconSize_, colors_[0], colors_[1], colors_[2]);
}

void ConcreteSelectableWidget::setIcon(const QString& iconName) {
  icon_ = IconCache::instance()->icon(iconName, iconSize_, colors_[0], colors_[1], colors_[2]);
  update();
}

void ConcreteSelectableWidget::paintEvent(QPaintEvent*) {
  // The cache stores its pixmaps for the Off state; asked for On, QIcon falls back to the Off
  // pixmap of the same mode.
  paintSelectable(icon_.pixmap(iconSize_, QIcon::Normal, QIcon::On), icon_.pixmap(iconSize_, QIcon::Active, QIcon::On),
                  QBrush(normalBg_), QBrush(activeBg_), icon_.pixmap(iconSize_, QIcon::Disabled, QIcon::On));
}

// --- PressableWidget / YButton

void PressableWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  pressStep(e);
  pressed_ = true;
  update();
}

void PressableWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  releaseStep(e);
  pressed_ = false;
  update();
}

YButton::YButton(const QString& iconName, QWidget* parent, const QSize& size, const QSize& iconSize,
                 const QColor& normalBg, const QColor& activeBg, const QString& normalColor,
                 const QString& activeColor)
    : PressableIconWidget(parent, size, normalBg, activeBg) {
  iconSize_ = scaledSize(iconSize.width(), iconSize.height());
  icon_ = IconCache::instance()->icon(iconName, iconSize_, normalColor, activeColor, QString());
  setFixedSizeScaled(size);
  connect(this, &ClickableWidget::mouseClicked, this, &YButton::onMouseClick);
}

void YButton::onMouseClick() { qDebug() << "PressableWidget::onMouseClick"; }


void YButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QBrush(background(), Qt::SolidPattern));
  painter.drawPixmap(width() / 2 - iconSize_.width() / 2, height() / 2 - iconSize_.height() / 2, iconPixmap());
}

// --- YButtonWithIcon

YButtonWithIcon::YButtonWithIcon(const QString& iconName, QWidget* parent, const QSize& size, const QString& text,
                                 const QColor& normalBg, const QColor& activeBg, const QString& normalColor,
                                 const QString& activeColor)
    : PressableIconWidget(parent, size, normalBg, activeBg), text_(text) {
  const int side = size.height() - 2 * verticalPadding_;
  iconSize_ = QSize(side, side);
  icon_ = IconCache::instance()->icon(iconName, QSize(32, 32), normalColor, activeColor, QString());
  resizeScaled(size);
}


void YButtonWithIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), background());
  painter.drawPixmap(QPoint(leftPadding_, verticalPadding_), iconPixmap());
  painter.setFont(font_);
  painter.setPen(textColor_);
  const int fontHeight = QFontMetrics(font_).height();
  // drawText wants the baseline: for a height of 40 and a font height of 16 it is 20 + (8 - 4) =
  // 24.
  painter.drawText(QPoint(leftPadding_ + iconSize_.width() + spacing_, size_.height() / 2 + (fontHeight / 2 - 4)),
                   text_);
}

// --- YPushButton

void YPushButton::mouseReleaseEvent(QMouseEvent* e) {
  // A selectable button stays selected after a click; otherwise it springs back to Normal, and a
  // left release that is no click restores the state from before the press.
  if (selectable_) {
    SelectableWidget::mouseReleaseEvent(e);
    return;
  }
  if (state_ == Disabled) return;
  releaseStep(e);
  if (e->button() == Qt::LeftButton) state_ = takeClicked() ? Normal : stateBeforePress_;
  update();
}

// --- YPushButtonColorToolbar

YPushButtonColorToolbar::YPushButtonColorToolbar(const QColor& color, int level, const QSize& discSize,
                                                 const QSize& size, const QColor& disabledColor, QWidget* parent)
    : YPushButton(parent), color_(color), level_(level), disabledColor_(disabledColor), discSize_(discSize) {
  setFixedSizeScaled(size);
}

void YPushButtonColorToolbar::setColor(const QColor& color) {
  color_ = color;
  update();
}

void YPushButtonColorToolbar::setLevel(int level) {
  level_ = level;
  update();
}

// Share of the disc's diameter that the dot takes; levels other than 1 and 2 get the smallest. On
// a 20 px disc the dots are 5, 10 and 15 px wide.
double YPushButtonColorToolbar::dotFactor(int level) { return level == 2 ? 0.75 : level == 1 ? 0.5 : 0.25; }

void YPushButtonColorToolbar::paintEvent(QPaintEvent* e) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Pressed and selected buttons are black, and so is a hovered one, unless it is disabled, which
  // stays dark grey.
  const bool dark = state_ != Pressed && state_ != Selected && (state_ == Disabled || !hovered());
  painter.fillRect(e->rect(), QColor(dark ? "#222222" : "#000000"));
  const int x = (width() - discSize_.width()) / 2, y = (height() - discSize_.height()) / 2;
  painter.setPen(Qt::NoPen);
  painter.setBrush(state_ == Disabled ? disabledColor_ : QColor(Qt::white));
  painter.drawEllipse(QRect(QPoint(x, y), discSize_));
  const double f = dotFactor(level_);
  const QSize dot(int(discSize_.width() * f), int(discSize_.height() * f));
  // A disabled button paints dot and disc in the same colour, so the dot does not stand out.
  painter.setBrush(state_ == Disabled ? disabledColor_ : color_);
  painter.drawEllipse(QRect(QPoint(x + (discSize_.width() - dot.width()) / 2, y + (discSize_.height() - dot.height()) / 2), dot));
}

// --- YColorButton

void YColorButton::paintEvent(QPaintEvent* e) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRect area = e->rect();
  if (hovered()) painter.fillRect(area, QColor("#eaeff7"));
  painter.setPen(Qt::NoPen);
  painter.setBrush(color_);
  painter.drawEllipse(area.adjusted(inset_, inset_, -inset_, -inset_));
}

// --- HorizontalFunctionButtonsGroup

namespace {
struct FunctionButtonEntry {
  const char* icon;
  const char* key;
  const char* normal;
  const char* active;
};
// Indexed by the numeric value of FunctionButtonType, so the order of the rows must match that
// enum.
const FunctionButtonEntry kFunctionButtons[6] = {
    {":/icons/light-cancel-icon.svg", "EXIT", "#ffffff", "#0068ff"},
    {":/icons/light-forward-icon.svg", "FORWARD", "#ffffff", "#0068ff"},
    {":/icons/light-truyenfile-icon.svg", "SEND2ME", "#ffffff", "#0068ff"},
    {":/icons/light-save-icon.svg", "SAVE", "#ffffff", "#0068ff"},
    {":/icons/light-copy-icon.svg", "COPY", "#ffffff", "#0068ff"},
    {":/icons/light-done-icon.svg", "DONE", "#00b64d", "#00b64d"},
};
}  // namespace

HorizontalFunctionButtonsGroup::HorizontalFunctionButtonsGroup(
    const QList<FunctionButtonsGroup::FunctionButtonType>& kinds, QWidget* parent)
    : YWidget(parent), layout_(new QHBoxLayout(this)) {
  // Must run before the first YButton is made, whose icon path points into the resources.
  initCaptureWidgetResources();
  setBackgroundColor(this, QColor("#222222"));
  addDropShadow(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  int count = 0;
  // Going through the kinds and not the list fixes the order on screen to the table's, and a kind
  // listed twice yields one button.
  for (int kind = 0; kind < 6; ++kind) {
    if (!kinds.contains(FunctionButtonsGroup::FunctionButtonType(kind))) continue;
    const FunctionButtonEntry& entry = kFunctionButtons[kind];
    auto* button = new YButton(entry.icon, this, QSize(45, 45), QSize(45, 45), QColor("#222222"),
                               QColor("#000000"), entry.normal, entry.active);
    if (kind == FunctionButtonsGroup::Done) button->setToolTipFollowsMouse(true);
    layout_->addWidget(button);
    button->setToolTipText(LanguageManager::getText(entry.key));
    connect(button, &ClickableWidget::mouseMoved, this, &HorizontalFunctionButtonsGroup::mouseMovedOnButtonEvent);
    // kind is captured by value because the loop variable is gone when the click arrives.
    connect(button, &ClickableWidget::mouseClicked, this,
            [this, kind] { emit clickedEvent(FunctionButtonsGroup::FunctionButtonType(kind)); });
    buttons_[kind] = button;
    ++count;
  }
  resizeScaled(45 * count, 45);
}

HorizontalFunctionButtonsGroup::~HorizontalFunctionButtonsGroup() {
  for (YButton* button : buttons_) {
    // Kinds that were not asked for have no button.
    if (button) button->deleteLater();
  }
}

// Right-aligns the group with the selection, 4 px below it. If that leaves the screen, it goes
// above a selection shorter than five group heights, otherwise inside the lower edge, 53 px
// further left. With height 45 on a 1080 px screen, a selection from 900 to 1050 would need 1099;
// its height 151 is below 225, so the bottom becomes 896.
QRect HorizontalFunctionButtonsGroup::placeBeside(const QRect& selection, const QSize& screen) {
  const int w = width(), h = height();
  int x = selection.right() - w;
  int bottom = selection.bottom() + h + 4;
  if (bottom > screen.height()) {
    if (selection.height() < 5 * h) {
      bottom = selection.top() - 4;
    } else {
      bottom = selection.bottom() - 4;
      x -= 53;
    }
  }
  if (x < 0) x = 4;
  move(x, bottom - h);
  return QRect(x, bottom - h, w, h);
}

// --- YSliderv2

YSliderv2::YSliderv2(const QString& handleImage, int spare, int levelCount, int level, int width, int height,
                     int handleDiameter, int margin, const QColor& dotColor, QWidget* parent)
    : YWidget(parent), handleDiameter_(handleDiameter), handleRadius_(handleDiameter / 2), margin_(margin),
      spare_(spare), levelCount_(std::max(2, levelCount)), level_(level), dotColor_(dotColor) {
  setMouseTracking(true);
  resizeScaled(width, height);
  handleImage_ = QPixmap(handleImage).scaled(handleDiameter, handleDiameter, Qt::KeepAspectRatio,
                                             Qt::SmoothTransformation);
  maxDotRadius_ = handleRadius_ - 6;
  // Taken after resizeScaled, since the track depends on the real width. With width 200, handle
  // radius 10, margin 5 and three levels, the track runs from 15 to 185 and the levels sit at 15,
  // 100 and 185.
  trackLeft_ = handleRadius_ + margin_;
  trackRight_ = this->width() - trackLeft_;
  trackLength_ = this->width() - 2 * trackLeft_;
  // levelCount_ is at least 2, so the divisor cannot be 0.
  step_ = double(trackLength_) / (levelCount_ - 1);
  for (int i = 0; i < levelCount_; ++i) levelX_ << trackLeft_ + i * step_;
}

void YSliderv2::setColor(const QColor& color) {
  dotColor_ = color;
  update();
}

void YSliderv2::setTooltips(const QStringList& texts) { tooltips_ = texts; }

int YSliderv2::nearestLevel(bool moving) const {
  // A short tap skips the current level, so it moves the handle on even when the current level is
  // nearest. With levels at 15, 100 and 185 and level 1 set, a tap at 110 compares 95 with 75 and
  // picks level 2.
  const bool tap = !moving && releaseTime_ - pressTime_ <= 200 && pointGap(pressPos_, releasePos_) <= 8.0f;
  int best = width() + 1, found = -1;
  for (int i = 0; i < levelX_.size(); ++i) {
    if (tap && i == level_) continue;
    const int d = int(std::fabs(handleX_ - levelX_[i]));
    if (d < best) {
      best = d;
      found = i;
    }
  }
  return found;
}

void YSliderv2::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const int x = e->pos().x();
  if (x < trackLeft_ || x > trackRight_) return;
  handleX_ = x;
  dragging_ = true;
  pressPos_ = e->pos();
  pressTime_ = nowMs();
  update();
}

void YSliderv2::mouseMoveEvent(QMouseEvent* e) {
  if (dragging_) {
    handleX_ = std::max(trackLeft_, std::min(trackRight_, e->pos().x()));
    const int nearest = nearestLevel(true);
    // Announces the level the handle would snap to, again at each move while it differs; level_
    // itself changes on release.
    if (nearest != level_) emit levelOnMoving(nearest);
    update();
  }
  emit mouseMoved();
}

void YSliderv2::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  dragging_ = false;
  handleX_ = std::max(trackLeft_, std::min(trackRight_, e->pos().x()));
  // nearestLevel(false) reads the release time and place to tell a tap from a drag, so they are
  // set first.
  releaseTime_ = nowMs();
  releasePos_ = e->pos();
  const int previous = level_;
  const int nearest = nearestLevel(false);
  if (nearest >= 0) level_ = nearest;
  if (level_ != previous) emit levelChanged(level_);
  // There may be fewer tooltips than levels; a level without one shows nothing.
  if (level_ < tooltips_.size()) {
    QToolTip::showText(e->globalPos() + QPoint(0, 4), tooltips_[level_], nullptr, QRect(), 3000);
  }
  update();
}

void YSliderv2::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int h = height();
  const QPen saved = painter.pen();
  painter.setPen(QPen(QColor("#d7d7d7"), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawLine(trackLeft_, h / 2, trackRight_, h / 2);
  painter.setPen(QPen(QColor("#eeeeee"), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawLine(trackLeft_, h / 2 + 1, trackRight_, h / 2 + 1);
  for (double lx : levelX_) {
    const int x = int(lx);
    // The dots grow from minDotRadius_ at the left end to maxDotRadius_ at the right. Doubling
    // after the cut to int keeps the diameter even. Round caps turn the single points drawn below
    // into discs, the white one 2 px wider all round.
    const int d = 2 * int(double(x - trackLeft_) / trackLength_ * (maxDotRadius_ - minDotRadius_) + minDotRadius_);
    painter.setPen(QPen(Qt::white, d + 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawPoint(QPointF(x, h / 2 + 0.5));
    painter.setPen(QPen(QColor("#d7d7d7"), d, Qt::SolidLine, Qt::RoundCap));
    painter.drawPoint(QPointF(x, h / 2 + 0.5));
  }
  painter.setPen(saved);
  // Outside a drag the handle follows level_; the pixmap and the dot below both use this position.
  if (!dragging_) handleX_ = int(levelX_.value(level_));
  painter.drawPixmap(handleX_ - handleRadius_, h / 2 - handleRadius_, handleImage_);
  const int dot =
      2 * int(double(maxDotRadius_ - minDotRadius_) * (handleX_ - trackLeft_) / trackLength_ + minDotRadius_);
  painter.setPen(QPen(dotColor_, dot, Qt::SolidLine, Qt::RoundCap));
  painter.drawPoint(handleX_, h / 2);
}

// --- IconCache

IconCache* IconCache::instance() {
  // Never deleted, so its pixmaps are not destroyed during static destruction, when the
  // application object may be gone already.
  static IconCache* cache = new IconCache();
  return cache;
}

QString IconCache::key(const QString& path, const QSize& size, const QString& normal, const QString& active,
                       const QString& disabled) {
  return path + "s" + QString::number(size.width()) + "x" + QString::number(size.height()) + "_" + normal + active +
         disabled;
}

QIcon IconCache::icon(const QString& path, const QSize& size, const QString& normal, const QString& active,
                      const QString& disabled) {
  const QString k = key(path, size, normal, active, disabled);
  auto found = icons_.constFind(k);
  if (found != icons_.constEnd()) return *found;
  const QPixmap normalPixmap = recoloredSvgPixmap(path, size, normal);
  QIcon made(normalPixmap);
  made.addPixmap(recoloredSvgPixmap(path, size, active), QIcon::Active, QIcon::Off);
  made.addPixmap(normalPixmap, QIcon::Normal, QIcon::Off);
  // Without a disabled colour no pixmap is added, and Qt derives the disabled look from the normal
  // one.
  if (!disabled.isEmpty()) made.addPixmap(recoloredSvgPixmap(path, size, disabled), QIcon::Disabled, QIcon::Off);
  icons_.insert(k, made);
  return made;
}

QIcon IconCache::icon(const QString& path, const QSize& size, const QColor& normal, const QColor& active,
                      const QColor& disabled) {
  return icon(path, size, colorToHex(normal), colorToHex(active), colorToHex(disabled));
}
