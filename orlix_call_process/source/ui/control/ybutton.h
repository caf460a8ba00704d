// Buttons of the call windows. YButton is a painted icon button with one prepared picture per
// paint state (checked or not, hovered or not, disabled); it grows its icon and shows a drop
// shadow while hovered, reports a hover that rests for a second, shows a localised tooltip and
// can run the attention wobble of the accept buttons. YButtonLabel is the white caption under a
// call button; QPushButtonEx is a plain push button with a localised tooltip.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QMap>
#include <QPixmap>
#include <QPushButton>
#include <QSize>

class QGraphicsDropShadowEffect;
class QTimer;

namespace rora_call {

// Builders of the prepared pictures. Each returns a new picture; antialiasing and smooth pixmap
// transformation are on wherever a painter is used.
namespace ybutton_pixmaps {

// Hover growth of the icon (single precision, as the toolkit's size scaling takes it).
constexpr float kHoverFactor = 1.1f;

// The rectangle of size `crop` centred in `source`, stretched over a transparent canvas.
QPixmap makeCenteredPixmap(const QPixmap& source, QSize crop, QSize canvas);
// makeCenteredPixmap at 1.1 times the resolution of the source, the crop and the canvas.
QPixmap makeZoomedPixmap(const QPixmap& source, QSize crop, QSize canvas);
// A disc of `fill` outlined in `outline` over the canvas, with the centred `crop` of the source
// drawn into the rectangle of `icon` centred in the canvas (cut at the canvas edge).
QPixmap makeDiscPixmap(const QPixmap& source, QSize crop, const QColor& fill, const QColor& outline, QSize canvas,
                       QSize icon);
// The picture at opacity 0.4.
QPixmap makeFadedPixmap(const QPixmap& p);
// The picture drawn over a background of `colour`.
QPixmap makeBackedPixmap(const QPixmap& p, const QColor& colour);
// The picture clipped to the ellipse inscribed in its rectangle.
QPixmap makeRoundClippedPixmap(const QPixmap& p);
// Paints a ring of `colour` and pen width `width` into `p` itself; a width of 0 draws nothing.
void drawRing(QPixmap& p, const QColor& colour, double width);

}  // namespace ybutton_pixmaps

class YButton : public QAbstractButton {
  Q_OBJECT
 public:
  // `label` (may be null) is enabled and disabled together with the button.
  explicit YButton(QWidget* parent, QWidget* label = nullptr);

  void setButtonEnabled(bool enabled);
  void setButtonDisabled(bool disabled) { setButtonEnabled(!disabled); }
  // -1 = no tooltip. With `showOnEnter` the tooltip shows as soon as the mouse enters.
  void setToolTipTextId(int textId, bool showOnEnter);
  // Ends the hover state without a leave event; a shown shadow stays on.
  void resetHover();
  // Starts the wobble; it runs until the button is destroyed.
  void startWaitToAnimate();

  // Image initialisers. Each makes the button checkable and checked and prepares the pictures of
  // the five paint states at the device pixel ratio of the moment.
  // `unchecked` of width 0 uses `checked` for both check states; `flag` has no effect.
  void initIcon(const QPixmap& checked, QSize size, const QPixmap& unchecked, int flag);
  // One picture on a disc of `colour`; also the colour of the disc under the wobble.
  void initDiscIcon(const QPixmap& image, const QColor& colour, int w, int h);
  void initCheckableDiscIcon(const QPixmap& unchecked, const QColor& uncheckedFill, const QPixmap& checked,
                             const QColor& checkedFill, int w, int h, const QColor& outline);
  // Pictures used unscaled, each cropped to its own crop size; `size` is the normal icon size.
  void initCheckableDiscIconEx(const QPixmap& checked, const QColor& checkedFill, QSize checkedCrop,
                               QSize checkedCanvas, QSize checkedIcon, const QPixmap& unchecked,
                               const QColor& uncheckedFill, QSize uncheckedCrop, QSize size, QSize uncheckedIcon);
  // Draws a grey ring of `ringWidth` icon units into the caller's `checked` picture first.
  // `hover` is accepted but not drawn.
  void initRoundIcon(QPixmap& checked, const QPixmap& unchecked, const QPixmap& hover, const QPixmap& disabled,
                     QSize size, double ringWidth);
  // Draws a light ring into `checked` and `checkedHover`; no growth and no shadow.
  void initRoundIconAlpha(QPixmap& checked, const QPixmap& unchecked, QPixmap& checkedHover,
                          const QPixmap& uncheckedHover, const QPixmap& disabled, QSize size, double ringWidth);
  // Icons rendered at the icon size; hovered pictures are backed in a light grey. A null
  // `unchecked` uses the backed checked picture. No growth and no shadow.
  void initCheckableIcon(const QIcon& checked, const QIcon& unchecked, const QIcon& disabled, QSize size);
  // As initCheckableIcon on a dark grey backing, backed and disabled pictures clipped to a circle.
  void initCheckableIcon2(const QIcon& checked, const QIcon& unchecked, const QIcon& disabled, QSize size);

  // The same initialisers from resource paths, each picture loaded at its own size.
  void initRoundIcon(const QString& checked, const QString& unchecked, const QString& hover,
                     const QString& disabled, QSize size, double ringWidth);
  void initCheckableRoundIcon(const QString& checked, const QColor& checkedFill, QSize checkedCrop,
                              QSize checkedCanvas, QSize checkedIcon, const QString& unchecked,
                              const QColor& uncheckedFill, QSize uncheckedCrop, QSize size, QSize uncheckedIcon);

  // Read by tests: the tooltip, hover and wobble state, the sizes and the disc colour.
  int toolTipTextId() const { return toolTipTextId_; }
  bool isAnimating() const { return animating_; }
  bool isHovered() const { return hovered_; }
  bool growsOnHover() const { return growOnHover_; }
  bool shadowOnHover() const { return shadowOnHover_; }
  QSize normalIconSize() const { return normalIconSize_; }
  QSize hoverIconSize() const { return hoverIconSize_; }
  QColor discColor() const { return discColor_; }
  float animPhase() const { return animPhase_; }
  int animDirection() const { return animDirection_; }
  // The paint state the button would paint now (0..4) and the one chosen by the last paint.
  int paintStateNow() const;
  int paintState() const { return paintState_; }
  // The prepared picture of a paint state (null when there is none).
  QPixmap statePixmap(int state) const { return statePixmaps_.value(state); }
  // Read by tests: the shadow and the three timers.
  QGraphicsDropShadowEffect* shadow() const { return shadow_; }
  const QTimer* waitTimer() const { return waitTimer_; }
  const QTimer* animateTimer() const { return animateTimer_; }
  const QTimer* stillInTimer() const { return stillInTimer_; }

 signals:
  void hoverIn();
  void hoverOut();
  void hoverInForAwhile();
  void changeEnableState(bool enabled);

 protected:
  bool event(QEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private slots:
  void waitToAnimate();
  void animate();
  void checkStillIn();

 private:
  // Checkable and checked, growth on, icon size `normal` and fixed size `hover`.
  void beginInit(QSize normal, QSize hover);
  void setShadowShown(bool shown);

  QWidget* label_;
  bool growOnHover_ = false;
  bool animating_ = false;
  QMap<int, QPixmap> statePixmaps_;
  int paintState_ = 0;
  QSize hoverIconSize_;
  QSize normalIconSize_;
  QTimer* waitTimer_;
  QTimer* animateTimer_;
  QTimer* stillInTimer_;
  bool shadowOnHover_ = true;
  int animDirection_ = 1;
  float animPhase_ = 0;
  QColor discColor_ = Qt::transparent;
  int toolTipTextId_ = -1;
  bool toolTipOnEnter_ = false;
  bool hovered_ = false;
  QGraphicsDropShadowEffect* shadow_;
};

// The white caption under a call button. The parent must declare the signal
// updateLanguageSignal(), on which the caption takes its text again.
class YButtonLabel : public QLabel {
  Q_OBJECT
 public:
  YButtonLabel(int textId, QWidget* parent);

 public slots:
  void updateLanguage();

 private:
  int textId_;
};

class QPushButtonEx : public QPushButton {
 public:
  explicit QPushButtonEx(QWidget* parent);
  // -1 = no tooltip.
  void setToolTipTextId(int textId) { toolTipTextId_ = textId; }

 protected:
  bool event(QEvent* event) override;

 private:
  int toolTipTextId_ = -1;
};

}  // namespace rora_call
