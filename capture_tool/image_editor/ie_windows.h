// Windows of the image editor: the canvas window, its bottom bar with zoom bar and size label, the text box and
// the tool bar with its sub-menus.
#pragma once

#include <QColor>
#include <QLabel>
#include <QMap>
#include <QPoint>
#include <QTextEdit>
#include <QWidget>

#include "capture_tool/image_editor/ie_context.h"
#include "capture_tool/widgets/widgets.h"

class QLineEdit;
class QSlider;
class QHBoxLayout;
class QVBoxLayout;
class QKeyEvent;

namespace NS_ScrollCaptureApp {

class IEApplicationContext;

// The editor's top-level window; every event goes to the context's current state.
class BaseWidget : public QWidget {
  Q_OBJECT
 public:
  BaseWidget();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  // Called by Qt for the mouse wheel over the editor.
  void wheelEvent(QWheelEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  IEApplicationContext* context_;
};

// The image-size label of the bottom bar.
class SizeImgInfo : public QWidget {
  Q_OBJECT
 public:
  explicit SizeImgInfo(QWidget* parent);
  void setSize(int w, int h);
  // Read by tests: the text shown (SizeImgInfoTest.Texts, the editor tests).
  QString text() const;

 private:
  QLabel* label_;
};

class ZoomBar : public QWidget {
  Q_OBJECT
 public:
  explicit ZoomBar(QWidget* parent);
  void setZoomFactor(double factor);
  // Test seam: the zoom text a test reads.
  QString shownText() const;

 signals:
  void valueChanged(double value);

 public slots:
  void onValueZoombarChange(int value);
  void onZoomBigger();
  void onZoomSmaller();
  // Opens the factor field over the label.
  void onEditZoomFactor();
  void onEditFactorDone();
  void cancelFactorEdit();

 public:
  // Read by tests: the factor field and its label (ZoomBarTest).
  bool editing() const { return editing_; }
  QLineEdit* factorEdit() const { return factorEdit_; }
  QLabel* factorLabel() const { return factorLabel_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showPercent(int percent);
  QLineEdit* factorEdit_ = nullptr;
  QSlider* slider_;
  QLabel* factorLabel_;
  YButton* zoomInButton_;
  YButton* zoomOutButton_;
  int lastValue_ = -1;
  bool editing_ = false;
};

class EditorBottomBar : public QWidget {
  Q_OBJECT
 public:
  explicit EditorBottomBar(QWidget* parent);
  ~EditorBottomBar() override;
  void setImageSize(int w, int h);
  void setZoomDisplay(double factor);
  // Read by tests: the bar's parts (the editor window tests press its buttons and read its labels).
  YButton* button(int i) const { return buttons_[i]; }
  ZoomBar* zoomBar() const { return zoomBar_; }
  SizeImgInfo* sizeInfo() const { return sizeInfo_; }
  // x of the first button for a bar of width w.
  static int firstButtonX(int w);

 signals:
  void buttonClicked(int cmd);
  void valueChanged(double value);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  IEApplicationContext* context_;
  YButton* buttons_[4] = {};
  ZoomBar* zoomBar_ = nullptr;
  SizeImgInfo* sizeInfo_ = nullptr;
};

// The growing text box of a text annotation.
class IEWrapContentTextEdit : public QTextEdit {
  Q_OBJECT
 public:
  IEWrapContentTextEdit(QWidget* parent, double fontSize, const QColor& color);
  QSize textSize() const;
  QColor color() const { return color_; }
  int pointSize() const;

 public slots:
  void onTextChanged();

 private:
  void restyle();
  void resizeToText();
  QColor color_;
  double fontSize_;
  IEApplicationContext* context_;
};

// Sub-menus of the tool bar: crop apply/cancel, shape kinds, colours and pen sizes.
class SubMenu : public YWidget {
  Q_OBJECT
 public:
  explicit SubMenu(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* e) override;
  QVBoxLayout* layout_;
};

class SubMenuCrop : public SubMenu {
  Q_OBJECT
 public:
  explicit SubMenuCrop(QWidget* parent);
  // Read by tests: the menu's buttons (SubMenuTest).
  YButtonWithIcon* button(int action) const { return buttons_[action]; }
 signals:
  void actionCrop(int action);

 private:
  YButtonWithIcon* buttons_[2] = {};
};

class SubMenuShape : public SubMenu {
  Q_OBJECT
 public:
  explicit SubMenuShape(QWidget* parent);
  // Read by tests: the menu's buttons (SubMenuTest).
  YButtonWithIcon* button(int shape) const { return buttons_.value(shape); }
 signals:
  void actionShape(int shape);

 private:
  QMap<int, YButtonWithIcon*> buttons_;
};

class SubMenuColor : public SubMenu {
  Q_OBJECT
 public:
  explicit SubMenuColor(QWidget* parent);
  static const QList<Qt::GlobalColor>& colors();
  // The slider's level as a pen width: 0, 1, or 2 for anything else.
  static int widthForLevel(int level) { return level == 0 ? 0 : level == 1 ? 1 : 2; }
  // Read by tests: the colour buttons (SubMenuTest).
  YColorButton* swatch(int i) const { return swatches_.value(i); }
 signals:
  void actionColor(Qt::GlobalColor color);
  void actionWidthBrush(int width);

 private:
  YSliderv2* slider_;
  QList<YColorButton*> swatches_;
};

class YEditToolbar : public QWidget {
  Q_OBJECT
 public:
  explicit YEditToolbar(QWidget* parent);
  void setEditMode(int cmd, bool notify);
  void selectShapeMode(int shape);
  void closeSubMenu();
  void keepInParent(const QSize& size, const QRect& geometry);
  int currentShape() const { return shape_; }
  // Read by tests: the mode shown, the sub-menu and the buttons (EditToolbarTest, the editor window tests).
  int mode() const { return mode_; }
  bool subMenuOpen() const { return subMenuOpen_; }
  SelectableWidget* button(int cmd) const { return buttons_.value(cmd); }
  static const QList<int>& order();

 signals:
  void changeEditMode(int editMode);
  void actionCropDone(int action);
  void changeColor(Qt::GlobalColor color);
  void changeWidthBrush(int action);

 public slots:
  void onHandleActionCrop(int action);
  void onHandleActionShape(int shape);
  void onHandleActionColor(Qt::GlobalColor color);
  void onHandleActionBrush(int width);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void showSubMenu();
  void hideSubMenu();
  QWidget* subMenuFor(int cmd);
  void resetPosition();
  void updateSide();
  void restoreModeBeforeColor();

  QWidget* column_;
  QWidget* subMenuPanel_ = nullptr;
  QVBoxLayout* columnLayout_;
  YPushButton* handle_;
  QMap<int, SelectableWidget*> buttons_;
  QMap<int, QWidget*> subMenus_;
  QPoint dragOffset_;
  bool subMenuOpen_ = false, dragging_ = false, movedByUser_ = false, onLeftHalf_ = false;
  int shape_ = 0;
  int mode_ = 1;
  int modeBeforeColor_ = CmdNone;
  Qt::GlobalColor color_ = Qt::red;
  int brushWidth_ = 1;
  QWidget* parent_;
};

// Zoom shortcuts of the idle and crop states: ZoomIn (or Ctrl+"="), ZoomOut.
bool handleZoomKey(QKeyEvent* event);

}  // namespace NS_ScrollCaptureApp
