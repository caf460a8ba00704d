/*
 * Buttons keep their look in two fields, displayState and the inherited hoverState, and work out
 * what to draw from them at paint time, so most state changes just set a field and call update().
 * YButton picks a pixmap from a QIcon that its colour and size setters fill. YSvgButton keeps SVG
 * bytes per state and swaps them in a child widget from inside its paintEvent. YButtonGroup hosts
 * a YSvgButton as its arrow and watches it through an event filter, so that only one of the two is
 * highlighted. YTextLabel keeps the full text apart from the shown one and elides it again on each
 * resize.
 */
#include "kestro_process/source/ui/kit/ybutton.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QSvgRenderer>
#include <QSvgWidget>

#include <cmath>

namespace kestro_native {

namespace {

// An SVG icon drawn once into a picture at the screen's pixel ratio and copied on each paint,
// until its size, the pixel ratio or the document (a load, an animation step) change.
class PictureSvgWidget : public QSvgWidget {
 public:
  explicit PictureSvgWidget(QWidget* parent) : QSvgWidget(parent) {
    // The renderer signals a new document or an animation step here. The size and the ratio stay
    // the same then, so without this the old picture would go on being copied.
    connect(renderer(), &QSvgRenderer::repaintNeeded, this, [this] { valid_ = false; });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QSize logical = size();
    if (logical.isEmpty()) return;
    const qreal ratio = devicePixelRatioF();
    if (!valid_ || drawnSize_ != logical || drawnRatio_ != ratio) {
      // Rounded up so that a fractional ratio does not cut the last row or column: 15 wide at 1.25
      // gives 18.75, so 19 pixels.
      const QSize pixels(static_cast<int>(std::ceil(logical.width() * ratio)),
                         static_cast<int>(std::ceil(logical.height() * ratio)));
      if (picture_.size() != pixels) picture_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
      // A failed allocation leaves valid_ and the drawn size as they were and paints nothing.
      if (picture_.isNull()) return;
      picture_.setDevicePixelRatio(ratio);
      // The image is reused while its pixel size stays the same, so the previous icon has to be
      // erased first.
      picture_.fill(Qt::transparent);
      {
        QPainter painter(&picture_);
        // The widget's rectangle, as the widget's own paint fills it.
        renderer()->render(&painter, QRectF(QPointF(0, 0), QSizeF(logical)));
      }
      // Recorded only after the drawing is done, as the key that the next paint compares with.
      drawnSize_ = logical;
      drawnRatio_ = ratio;
      valid_ = true;
    }
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), picture_);
  }

 private:
  QImage picture_;
  QSize drawnSize_;
  qreal drawnRatio_ = 0;
  bool valid_ = false;
};

}  // namespace

YButton::YButton(const QString& svgPath, QWidget* parent) : ClickableWidget(parent), iconPath(svgPath) {
  setCursor(Qt::PointingHandCursor);
}

// Builds the pixmap of one mode once path, size and colour are all known, and returns quietly
// until then. The setters can therefore come in any order: a colour set before the size is built
// later by setIconSize.
void YButton::rebuildMode(QIcon::Mode mode, const QColor& color) {
  if (iconPath.isEmpty() || !iconSize.isValid() || !color.isValid()) return;
  if (mode == QIcon::Normal) ++normalBuilds;
  icon.addPixmap(ClickableWidget::tintedSvg(iconPath, iconSize, ClickableWidget::colorHex(color)), mode);
}

void YButton::setIconColor(const QColor& color) {
  if (color == iconColor) return;
  iconColor = color;
  rebuildMode(QIcon::Normal, iconColor);
}

void YButton::setActiveIconColor(const QColor& color) {
  if (color == activeIconColor) return;
  activeIconColor = color;
  rebuildMode(QIcon::Active, activeIconColor);
  update();
}

void YButton::setBackgroundColor(const QColor& color) {
  if (color != backgroundColor) backgroundColor = color;
}

void YButton::setHoverBackgroundColor(const QColor& color) {
  if (color != hoverBackgroundColor) hoverBackgroundColor = color;
}

void YButton::setButtonSize(const QSize& size) { setFixedSize(size); }

void YButton::setIconSize(const QSize& size) {
  iconSize = size;
  // A QIcon keeps pixmaps of several sizes side by side, so it is emptied before both modes are
  // rebuilt at the new size.
  icon = QIcon();
  rebuildMode(QIcon::Normal, iconColor);
  rebuildMode(QIcon::Active, activeIconColor);
  update();
}

void YButton::setActive() {
  displayState = 2;
  update();
}

void YButton::setNormal() {
  displayState = 0;
  update();
}

void YButton::mousePressEvent(QMouseEvent* e) { ClickableWidget::mousePressEvent(e); }
void YButton::mouseReleaseEvent(QMouseEvent* e) { ClickableWidget::mouseReleaseEvent(e); }

void YButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QPixmap pixmap = iconSize.isValid() ? icon.pixmap(iconSize, QIcon::Normal) : QPixmap();
  QColor background = backgroundColor;
  // States 1 and 2 share the active look, and each part falls back on its own: without an active
  // pixmap the normal one stays, without a valid hover colour the plain background stays.
  if (displayState == 1 || displayState == 2) {
    const QPixmap activePixmap = iconSize.isValid() ? icon.pixmap(iconSize, QIcon::Active) : QPixmap();
    if (!activePixmap.isNull()) pixmap = activePixmap;
    if (hoverBackgroundColor.isValid()) background = hoverBackgroundColor;
  }
  // hoverState 0 means the pointer is over the button. It is tested last, so hovering wins over
  // displayState.
  if (hoverState == 0) {
    if (iconSize.isValid()) pixmap = icon.pixmap(iconSize, QIcon::Active);
    background = hoverBackgroundColor;
  }
  painter.fillRect(rect(), background);
  if (!pixmap.isNull()) {
    painter.drawPixmap(width() / 2 - pixmap.width() / 2, height() / 2 - pixmap.height() / 2, pixmap);
  }
}

// The empty path makes rebuildMode return at once, so the inherited QIcon stays empty and the
// icons come from the child SVG widget alone.
YSvgButton::YSvgButton(QWidget* parent) : YButton(QString(), parent) {}

void YSvgButton::setIcon(const QString& path) {
  normalIcon = ClickableWidget::readSvgFile(path);
  // Only the first icon is loaded at once. A later call just stores the bytes, which appear at the
  // next load of the normal icon, for example on return from hover or through setActive or
  // setInactive.
  if (shownKind == 0) {
    loadIconData(active ? activeIcon : normalIcon);
    shownKind = 1;
  }
}

void YSvgButton::setTintedIcon(const QString& path, const QColor& color) {
  normalIcon = ClickableWidget::tintedSvgData(path, color);
  if (shownKind == 0) {
    loadIconData(active ? activeIcon : normalIcon);
    shownKind = 1;
  }
}

void YSvgButton::setHoverIcon(const QString& path) { hoverIcon = ClickableWidget::readSvgFile(path); }
void YSvgButton::setTintedHoverIcon(const QString& path, const QColor& color) {
  hoverIcon = ClickableWidget::tintedSvgData(path, color);
}
void YSvgButton::setSelectedIcon(const QString& path) { selectedIcon = ClickableWidget::readSvgFile(path); }
void YSvgButton::setTintedSelectedIcon(const QString& path, const QColor& color) {
  selectedIcon = ClickableWidget::tintedSvgData(path, color);
}
void YSvgButton::setActiveIcon(const QString& path) { activeIcon = ClickableWidget::readSvgFile(path); }
void YSvgButton::setActiveHoverIcon(const QString& path) { activeHoverIcon = ClickableWidget::readSvgFile(path); }
void YSvgButton::setActiveSelectedIcon(const QString& path) {
  activeSelectedIcon = ClickableWidget::readSvgFile(path);
}
// Hides the YButton setter, which is not virtual, and fills a separate field. A call through a
// YButton pointer sets backgroundColor instead, which this class's paintEvent does not read.
void YSvgButton::setBackgroundColor(const QColor& color) { faceColor = color; }
void YSvgButton::setHoverBackgroundColor(const QColor& color) { faceHoverColor = color; }

void YSvgButton::setRound(bool on) {
  round = on;
  update();
}

void YSvgButton::setButtonSize(const QSize& size) { setFixedSize(size); }

void YSvgButton::setIconSize(const QSize& size) {
  svgSize = size;
  if (svgWidget) {
    svgWidget->setFixedSize(size);
    centreIcon();
  }
}

// Switches to the second set of three icons and leaves displayState alone, unlike
// YButton::setActive, which sets displayState to 2.
void YSvgButton::setActive() {
  active = true;
  // Forced, because the kind stays the same while the bytes behind it change with the set.
  showIconKind(shownKind == 0 ? 1 : shownKind, true);
  update();
}

void YSvgButton::setInactive() {
  active = false;
  showIconKind(shownKind == 0 ? 1 : shownKind, true);
  update();
}

// Drops the pressed and hovered looks without waiting for a Leave event; the next paint then asks
// for kind 1.
void YSvgButton::resetState() {
  displayState = 0;
  hoverState = 1;
  update();
}

// Shows the icon of a kind from the current set, falling back to the normal one when that kind has
// no bytes. shownKind records what was really shown, not what was asked for.
void YSvgButton::showIconKind(int kind, bool force) {
  if (kind == shownKind && !force) return;
  const QByteArray& hover = active ? activeHoverIcon : hoverIcon;
  const QByteArray& selected = active ? activeSelectedIcon : selectedIcon;
  const QByteArray& normal = active ? activeIcon : normalIcon;
  if (kind == 2 && !hover.isEmpty()) {
    loadIconData(hover);
    shownKind = 2;
    return;
  }
  if (kind == 3 && !selected.isEmpty()) {
    loadIconData(selected);
    shownKind = 3;
    return;
  }
  // With no hover icon, each paint under the pointer asks for kind 2 and ends here with shownKind
  // already 1, so nothing is loaded again. Loading every time would request a new repaint from
  // within each paint.
  if (force || (shownKind != 1 && !normal.isEmpty())) loadIconData(normal);
  shownKind = 1;
}

// Creates the child on first use, which is when iconPicture is read; changing that flag afterwards
// has no effect. Empty data keeps the icon already loaded.
void YSvgButton::loadIconData(const QByteArray& data) {
  if (!svgWidget) {
    svgWidget = iconPicture ? new PictureSvgWidget(this) : new QSvgWidget(this);
    if (svgSize.isValid()) svgWidget->setFixedSize(svgSize);
    svgWidget->installEventFilter(this);
    // Mouse events pass through to the button beneath, which handles hovering and clicks.
    svgWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
    centreIcon();
    // A child created after its parent became visible stays hidden until shown explicitly.
    svgWidget->show();
  }
  if (!data.isEmpty()) {
    svgWidget->load(data);
    shownData = data;
  }
}

void YSvgButton::centreIcon() {
  if (!svgWidget) return;
  // A 12 by 6 icon in a 38 by 38 button lands at (13, 16).
  svgWidget->move((width() - svgWidget->width()) / 2, (height() - svgWidget->height()) / 2);
}

void YSvgButton::resizeEvent(QResizeEvent* e) {
  YButton::resizeEvent(e);
  centreIcon();
}

void YSvgButton::paintEvent(QPaintEvent*) {
  QColor face = faceColor;
  int kind = 1;
  if (displayState == 2) {
    kind = 3;
    if (faceHoverColor.isValid()) face = faceHoverColor;
  } else if (displayState == 1) {
    kind = 2;
    if (faceHoverColor.isValid()) face = faceHoverColor;
  }
  // Hovering also overrides the selected icon: with displayState 2 and the pointer over the
  // button, kind goes from 3 to 2.
  if (hoverState == 0) {
    if (faceHoverColor.isValid()) face = faceHoverColor;
    kind = 2;
  }
  QPainter painter(this);
  // A clear face draws nothing.
  if (face.isValid() && face.alpha() > 0) {
    if (round) {
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(face);
      painter.drawEllipse(rect());
    } else {
      painter.fillRect(rect(), face);
    }
  }
  // Painting ends before showIconKind, which can create the child widget or load a new document
  // into it.
  painter.end();
  showIconKind(kind, false);
}

YButtonGroup::YButtonGroup(QWidget* parent) : YButton(QString(), parent) {
  setFixedSize(80, 44);
  subButton = new YSvgButton(this);
  subButton->setRound(true);
  subButton->setButtonSize(38, 38);
  subButton->setIconSize(12, 6);
  subButton->setBackgroundColor(Qt::transparent);
  subButton->setHoverBackgroundColor(QColor("#474747"));
  subButton->setIcon(":/icon/resources/svg/arrow.svg");
  // Needs both sizes fixed above: x is 80 - 38 - 3 = 39 and y is (44 - 38) / 2 = 3.
  subButton->move(width() - subButton->width() - 3, (height() - subButton->height()) / 2);
  subButton->installEventFilter(this);
  connect(subButton, &ClickableWidget::mouseClicked, this, [this] {
    emit clickSubButton();
    // The qualified call sets displayState to 2, giving the arrow its selected look;
    // YSvgButton::setActive would swap the icon set instead. It runs after the signal, so it also
    // overrides a reset made directly in a connected slot.
    subButton->YButton::setActive();
  });
}

void YButtonGroup::setIconSize(int width, int height) {
  groupIconSize = QSize(width, height);
  if (iconWidget) iconWidget->setFixedSize(groupIconSize);
}

void YButtonGroup::setFirstIcon(const QString& path) { firstIconData = ClickableWidget::readSvgFile(path); }
void YButtonGroup::setSecondIcon(const QString& path) { secondIconData = ClickableWidget::readSvgFile(path); }

void YButtonGroup::ensureIconWidget() {
  if (iconWidget) return;
  iconWidget = new QSvgWidget(this);
  iconWidget->setFixedSize(groupIconSize.isValid() ? groupIconSize : QSize(20, 20));
  iconWidget->installEventFilter(this);
  iconWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
  iconWidget->move(12, (height() - iconWidget->height()) / 2);
}

void YButtonGroup::showFirstIcon() {
  if (iconWidget) {
    iconWidget->setFixedSize(groupIconSize);
    // setIconSize resizes the widget without moving it, so it is centred again here; a height of
    // 20 in the 44 high bar gives y 12.
    iconWidget->move(12, (height() - iconWidget->height()) / 2);
  }
  ensureIconWidget();
  // Without stored bytes the previous icon and shown stay unchanged.
  if (!firstIconData.isEmpty()) {
    iconWidget->load(firstIconData);
    iconWidget->show();
    shown = 1;
  }
}

void YButtonGroup::showSecondIcon() {
  ensureIconWidget();
  if (!secondIconData.isEmpty()) {
    iconWidget->load(secondIconData);
    iconWidget->show();
    shown = 2;
  }
}

void YButtonGroup::setSubButtonToolTip(int textId) { subButton->setToolTipId(textId); }

void YButtonGroup::resetSubButton() {
  subButton->setNormal();
  subButton->resetState();
  // Cleared by hand so the group can highlight again even if no Leave event arrived from the
  // arrow.
  subButtonHovered = false;
  update();
}

bool YButtonGroup::eventFilter(QObject* watched, QEvent* event) {
  if (watched == subButton) {
    if (event->type() == QEvent::Enter) {
      subButtonHovered = true;
      update();
    } else if (event->type() == QEvent::Leave) {
      subButtonHovered = false;
      update();
    }
  }
  // Events are only observed; returning false lets them go on to their target.
  return false;
}

void YButtonGroup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The bar lights up only while the pointer is over it but not over the arrow, which paints its
  // own round face.
  const QColor fill = (hoverState == 0 && !subButtonHovered) ? QColor("#474747") : QColor(Qt::transparent);
  QPen pen(QColor(255, 255, 255, 25), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
  painter.setPen(pen);
  QPainterPath path;
  // The inset of 2 leaves room for the outer half of the 1.5 pen. At 80 by 44 the path is 76 by
  // 40, so radius 20 makes fully round ends.
  path.addRoundedRect(QRectF(2, 2, width() - 4, height() - 4), 20, 20, Qt::AbsoluteSize);
  painter.drawPath(path);
  painter.fillPath(path, fill);
}

YTextLabel::YTextLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

// QLabel::text() returns the elided string, so the whole text is kept in full for later widths.
void YTextLabel::setText(const QString& text) {
  full = text;
  relayout(width());
}

void YTextLabel::setElideEnabled(bool enabled) {
  elideEnabled = enabled;
  relayout(width());
}

// Needed after setElideMode, which only stores the mode.
void YTextLabel::refresh() { relayout(width()); }

void YTextLabel::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  relayout(e->size().width());
}

// Always starts from full, so a label that grows gets its cut text back. The qualified
// QLabel::setText avoids calling this class's setText, which would come back here without end.
void YTextLabel::relayout(int w) {
  if (elideEnabled && !full.isEmpty()) {
    QLabel::setText(fontMetrics().elidedText(full, static_cast<Qt::TextElideMode>(elideMode), w));
  } else {
    QLabel::setText(full);
  }
}

}  // namespace kestro_native
