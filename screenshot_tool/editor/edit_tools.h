// The vertical edit tool bar beside a selection and its three sub-menus (pen tools, shapes, colour and size).
// They only emit choices; the overlay wires them to the drawing engine and the selection label.
#pragma once

#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QSlider>
#include <QVector>
#include <QWidget>

#include "screenshot_tool/editor/modes.h"
#include "screenshot_tool/widgets/widget_kit.h"

namespace shot {

// ":/image/res/" + name + ".png"; empty for an empty name.
QString shotImage(const QString& name);

class EditTools : public QFrame {
  Q_OBJECT
 public:
  explicit EditTools(QWidget* overlay);

  // Read by tests: the bar's height, its sub-menu and last tools, and its buttons (EditToolsTest, the overlay
  // tests).
  int barHeight() const { return barHeight_; }
  Modes openSubMenu() const { return openSubMenu_; }
  Modes lastPenMode() const { return lastPenMode_; }
  Modes lastShapeMode() const { return lastShapeMode_; }
  CustomPushButton* textButton() const { return text_; }
  CustomPushButton* penGroupButton() const { return penGroup_; }
  CustomPushButton* shapeGroupButton() const { return shapeGroup_; }
  CustomPushButton* undoButton() const { return undo_; }
  CustomPushButton* redoButton() const { return redo_; }
  ColorFrame* colorButton() const { return color_; }

 signals:
  void mode(shot::Modes m);
  void cursor(QCursor c);
  void setPos(int x, int y);
  void setHideSubMenus();
  void setShowSubMenus(shot::Modes m);
  void inEditMenu(bool in);

 public slots:
  void undoPix();
  void redoPix();
  void penTools();
  void drawAPolygon();
  void drawAText();
  void colorSize();
  void onEnableUndo(bool b);
  void onEnableRedo(bool b);
  void selectTool(shot::Modes m);
  void collapseRedo();
  void clearOpenSubMenu() { openSubMenu_ = None; }
  void setColorHover(bool b) { color_->setEnableHover(b); }
  void setColorIcon(const QString& color) { color_->setIcoColor(color); }
  void setIcoWidth(int width) { color_->setIcoWidth(width); }
  void showAt(int x, int y);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;

 private:
  void resizeBar(int height);

  QWidget* overlay_;
  QLabel* outer_;
  QLabel* inner_;
  DragLabel* grip_;
  CustomPushButton* text_;
  CustomPushButton* penGroup_;
  CustomPushButton* shapeGroup_;
  ColorFrame* color_;
  SepLabel* separator_;
  CustomPushButton* undo_;
  CustomPushButton* redo_;
  int barHeight_ = 180;
  Modes lastPenMode_ = Pen;
  Modes lastShapeMode_ = Rectangle;
  QPoint pressOffset_{15, 15};
  bool dragging_ = false;
  Modes openSubMenu_ = None;
};

// Common part of the pen and shape sub-menus: a row of tool buttons.
class ToolSubMenu : public QWidget {
  Q_OBJECT
 public:
  void markCurrent(shot::Modes m);
  // Button positions for a menu opening to the right (forward) or to the left of the bar.
  void arrange(bool forward);
  void showAt(int x, int y);
  CustomPushButton* button(shot::Modes m) const;

 signals:
  void mode(shot::Modes m);
  void cursor(QCursor c);
  void startSubMenuTimer();
  void stopSubMenuTimer();

 protected:
  struct Entry {
    Modes mode;
    const char* image;
    int w, h, tooltip;
    // Called by (set in) the PenMenu and PolygonMenu entry tables, brace-initialised.
    QPoint forward, reversed;
  };
  ToolSubMenu(QWidget* parent, const char* name, int width, const QVector<Entry>& entries, const QPoint* created);
  void choose(Modes m);
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QVector<Entry> entries_;
  QVector<CustomPushButton*> buttons_;
  int width_;
};

class PenMenu : public ToolSubMenu {
  Q_OBJECT
 public:
  explicit PenMenu(QWidget* parent);
 public slots:
  void pen() { choose(Pen); }
  void highlighter() { choose(Highlighter); }
  void pixalate() { choose(Pixelate); }
};

class PolygonMenu : public ToolSubMenu {
  Q_OBJECT
 public:
  explicit PolygonMenu(QWidget* parent);
 public slots:
  void rectangle() { choose(Rectangle); }
  void circle() { choose(Ellipse); }
  void line() { choose(Line); }
  void arrow() { choose(Arrow); }
};

class ColorSizeMenu : public QWidget {
  Q_OBJECT
 public:
  explicit ColorSizeMenu(QWidget* parent);
  // The fifteen swatch colours in slot order.
  static const QVector<QString>& palette();
  // Read by tests: the width slider and the swatches (the colour menu and overlay tests).
  QSlider* slider() const { return slider_; }
  ColorFrame* swatch(int slot) const { return swatches_.value(slot - 1); }

 signals:
  void setColor(QColor c);
  void setWidth(int w);
  void startSubMenuTimer();
  void stopSubMenuTimer();

 public slots:
  void chooseSlot(int slot);
  void onSliderValueChanged(int v);
  void setSliderValue(int width);
  void showAt(int x, int y);

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QVector<ColorFrame*> swatches_;
  QSlider* slider_;
};

}  // namespace shot
