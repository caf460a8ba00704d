// Base of the kit's clickable widgets: turns mouse events into click, hover, leave and hold
// signals, keeps a hover state for painting and shows a tooltip from the language table.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>

namespace kestro_native {

class KitTimer;

class ClickableWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ClickableWidget(QWidget* parent = nullptr);
  ~ClickableWidget() override;

  void setToolTipId(int textId) { toolTipTextId = textId; }
  // Test seam: the tool tip's text id (read by the widgets' tests).
  int toolTipId() const { return toolTipTextId; }
  // Timings of the hold detection; the system timer unless set.
  // Test seam: a manual clock for the hold detection.
  void setKitTimer(KitTimer* timer);
  int hover() const { return hoverState; }

  static QByteArray readSvgFile(const QString& path);
  static QByteArray tintedSvgData(const QString& path, const QColor& color);
  static QPixmap tintedSvg(const QString& path, const QSize& size, const QString& colorText);
  static QString colorHex(const QColor& color);
  // Every fill attribute of the SVG text rewritten to `colorText`; empty when it is no XML.
  static QByteArray recolorSvg(const QByteArray& svg, const QString& colorText);

 signals:
  void mouseClicked();
  void mouseHovered();
  void mouseLeft();
  void mouseHolding();

 protected:
  bool event(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;

  int hoverState = 1;
  int toolTipTextId = 0;
  bool pressed = false;

 private:
  void stopHold();
  void startHold();
  void holdTick(unsigned generation);

  KitTimer* timer_;
  bool holding = false;
  unsigned holdGeneration = 0;
};

QString elideText(const QString& text, const QFont& font, int width, Qt::TextElideMode mode);
// A tool tip that shows `text` as typed: tool tips guess their format, so the escaped text goes
// into an explicit rich text (a bare escape would show "&amp;" for a name without "<").
QString plainToolTip(const QString& text);
QString groupText(const QString& text, int n);

}  // namespace kestro_native
