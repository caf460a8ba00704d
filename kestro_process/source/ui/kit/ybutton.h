// Icon buttons of the meeting window: YButton paints a tinted SVG centred on a background colour
// with an active and a hovered look; YSvgButton shows its icons in a child SVG widget and paints a
// rectangular or round face; YButtonGroup is the bar's split button with a device-menu arrow.
#pragma once

#include "kestro_process/source/ui/kit/clickablewidget.h"

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QSize>
#include <QString>

class QSvgWidget;

namespace kestro_native {

class YButton : public ClickableWidget {
  Q_OBJECT

 public:
  explicit YButton(const QString& svgPath, QWidget* parent = nullptr);

  void setIconColor(const QColor& color);
  void setActiveIconColor(const QColor& color);
  void setBackgroundColor(const QColor& color);
  void setHoverBackgroundColor(const QColor& color);
  void setButtonSize(const QSize& size);
  void setIconSize(const QSize& size);
  void setActive();
  void setNormal();

  // Test seam: the state shown, and how many times the Normal icon was built (a same-colour call
  // builds nothing); read by the button tests.
  int state() const { return displayState; }
  int normalBuildCount() const { return normalBuilds; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

  void rebuildMode(QIcon::Mode mode, const QColor& color);

  int displayState = 0;
  QIcon icon;
  QColor iconColor;
  QColor activeIconColor;
  QColor backgroundColor;
  QColor hoverBackgroundColor;
  QSize iconSize;
  QString iconPath;

 private:
  int normalBuilds = 0;
};

class YSvgButton : public YButton {
  Q_OBJECT

 public:
  explicit YSvgButton(QWidget* parent = nullptr);

  void setIcon(const QString& path);
  void setTintedIcon(const QString& path, const QColor& color);
  void setHoverIcon(const QString& path);
  void setTintedHoverIcon(const QString& path, const QColor& color);
  void setSelectedIcon(const QString& path);
  void setTintedSelectedIcon(const QString& path, const QColor& color);
  void setActiveIcon(const QString& path);
  void setActiveHoverIcon(const QString& path);
  void setActiveSelectedIcon(const QString& path);
  void setBackgroundColor(const QColor& color);
  void setHoverBackgroundColor(const QColor& color);
  void setRound(bool round);
  void setButtonSize(const QSize& size);
  void setButtonSize(int w, int h) { setButtonSize(QSize(w, h)); }
  void setIconSize(const QSize& size);
  void setIconSize(int w, int h) { setIconSize(QSize(w, h)); }
  void setActive();
  void setInactive();
  void resetState();
  // Before the first icon: the icon is drawn once into a picture and copied on each paint (for
  // buttons painted again with every frame of a video beneath them).
  void setIconPicture(bool on) { iconPicture = on; }

  // Test seam: the icon shown (0 none yet, 1 normal, 2 hover, 3 selected), its picture and its
  // widget (read by the button and bar tests).
  int shownIconKind() const { return shownKind; }
  QByteArray shownIconData() const { return shownData; }
  QSvgWidget* iconWidget() const { return svgWidget; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void showIconKind(int kind, bool force);
  void loadIconData(const QByteArray& data);
  void centreIcon();

  QSvgWidget* svgWidget = nullptr;
  QByteArray normalIcon, hoverIcon, selectedIcon;
  QByteArray activeIcon, activeHoverIcon, activeSelectedIcon;
  QByteArray shownData;
  int shownKind = 0;
  QColor faceColor;
  QColor faceHoverColor;
  QSize svgSize;
  bool active = false;
  bool round = false;
  bool iconPicture = false;
};

class YButtonGroup : public YButton {
  Q_OBJECT

 public:
  explicit YButtonGroup(QWidget* parent = nullptr);

  void setIconSize(int width, int height);
  void setFirstIcon(const QString& path);
  void setSecondIcon(const QString& path);
  void showFirstIcon();
  void showSecondIcon();
  void setSubButtonToolTip(int textId);
  void resetSubButton();

  // Test seam: the arrow, the icon, whether the arrow is hovered and the icon shown (0 none yet,
  // 1 the first icon, 2 the second); read by the button and bar tests.
  YSvgButton* arrow() const { return subButton; }
  QSvgWidget* groupIcon() const { return iconWidget; }
  bool arrowHovered() const { return subButtonHovered; }
  int shownIcon() const { return shown; }

 signals:
  void clickSubButton();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void ensureIconWidget();

  QSvgWidget* iconWidget = nullptr;
  YSvgButton* subButton = nullptr;
  QSize groupIconSize;
  QByteArray firstIconData;
  QByteArray secondIconData;
  bool subButtonHovered = false;
  int shown = 0;
};

// A plain-text label that elides its text to its width.
class YTextLabel : public QLabel {
  Q_OBJECT

 public:
  explicit YTextLabel(QWidget* parent = nullptr);

  void setText(const QString& text);
  QString fullText() const { return full; }
  void setElideMode(int mode) { elideMode = mode; }
  void setElideEnabled(bool enabled);
  void refresh();

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void relayout(int width);

  QString full;
  int elideMode = Qt::ElideRight;
  bool elideEnabled = true;
};

}  // namespace kestro_native
