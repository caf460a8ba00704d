// The widgets on and around a selected region: the selection label (move, draw, type text), its text box, the
// tool symbol that follows the pointer, the resize strips and corner handles, the action bar and the start hint.
#pragma once

#include <QColor>
#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTextEdit>
#include <QVector>
#include <QWidget>

#include "screenshot_tool/editor/modes.h"

namespace shot {

class CustomPushButton;

class CustomTextEdit : public QTextEdit {
  Q_OBJECT
 public:
  explicit CustomTextEdit(QWidget* parent);

 signals:
  void enableMovingText(bool on);
  void moveText(QPoint topLeft);
  void setTextEnable(bool on);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPoint pressPos_;
};

class SymbolMini : public QFrame {
  Q_OBJECT
 public:
  SymbolMini(QWidget* parent, Modes mode, const QColor& colour);
  void setMode(Modes m) { mode_ = m; }
  void setColour(const QColor& c) { colour_ = c; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
  Modes mode_;
};

class DropRegionPixmap : public QLabel {
  Q_OBJECT
 public:
  explicit DropRegionPixmap(QWidget* overlay);

  bool hasOpenText() const { return textActive_; }
  void setScreenRects(const QVector<QRect>& rects) { screens_ = rects; }
  void setDetectEnabled(bool on) { detectEnabled_ = on; }
  bool textAllowed() const { return textAllowed_; }
  // Read by tests: whether the selection can be dragged, the open text box and the tool symbol (the selection
  // widget and overlay tests).
  bool moveDisabled() const { return moveDisabled_; }
  CustomTextEdit* textBox() const { return box_; }
  SymbolMini* symbol() const { return symbol_; }
  // Text box size for a text at a pixel size (the rule of onUpdateTextEditArea).
  static QSize textBoxSize(const QString& text, const QFont& font, int pixelSize);

 signals:
  void drag(QPoint topLeft, QPoint botRight);
  void releaseMove();
  void resetMode();
  void setMousePress(int x, int y);
  void setMouseMove(int x, int y);
  void setMouseRelease(int x, int y);
  void drawAText(QString text, QRect rect);
  void detect(QPoint global);
  void closeScreenshot();
  void showContextMenu(QPoint at, bool on);

 public slots:
  void onGetMode(shot::Modes m);
  void disableMove(bool b);
  void onSetCursor(QCursor c) { setCursor(c); }
  void onTerminateTextEditArea(bool showSymbol);
  void onSetWidth(int w);
  void onSetColor(QColor c);
  void onSetEnableCreateText(bool on) { textAllowed_ = on; }
  void onUpdateTextEditArea();
  void onEnableMovingText(bool on) { textMoveIdle_ = !on; }
  void onMovingText(QPoint topLeft);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QPoint shift() const { return QPoint(std::abs(minX_), std::abs(minY_)); }
  void recomputeShift();
  void textStep(QPoint at);
  void commitText(QPoint anchor);
  void placeSymbol(QPoint at);

  Modes currentMode_ = None, previousMode_ = None;
  QPoint pressOffset_{-1, -1};
  QWidget* overlay_;
  bool moveDisabled_ = false, detectEnabled_ = true, symbolParked_ = false, textBoxOpen_ = false,
       textAllowed_ = true, pointerInside_ = false, textMoveIdle_ = true, resetTextAnchor_ = false;
  CustomTextEdit* box_ = nullptr;
  QString textContent_;
  int boxWidth_ = 30, boxHeight_ = 40;
  bool textActive_ = false;
  QPoint lastAnchor_, textAnchor_, lastPress_;
  QColor textColor_ = Qt::red;
  int textPixelSize_ = 24;
  SymbolMini* symbol_;
  QVector<QRect> screens_;
  int minX_ = 0, minY_ = 0;
};

class BorderScreenShot : public QFrame {
  Q_OBJECT
 public:
  enum { Vertical = 100, Horizontal = 101 };
  explicit BorderScreenShot(QWidget* parent, int kind);

 signals:
  void onDragged(int delta);
  void onReleaseMove();
  void clicked();

 public slots:
  void setKind(int k);
  void disableResize(bool b);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int kind_ = Vertical;
  bool resizeDisabled_ = false;
};

class CornerScreenshot : public QFrame {
  Q_OBJECT
 public:
  explicit CornerScreenshot(QWidget* parent);

 signals:
  void onDragged(int dx, int dy);
  void onReleaseMove();
  void clicked();

 public slots:
  void disableResize(bool b) { resizeDisabled_ = b; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool resizeDisabled_ = false;
};

class MenuScreenShot : public QWidget {
  Q_OBJECT
 public:
  MenuScreenShot(QWidget* overlay, bool flag, const QString& text);
  QSize menuSize() const;
  void showAt(int x, int y);
  // The buttons in order, for tests: tooltips tell them apart.
  QVector<CustomPushButton*> buttons() const { return buttons_; }

 signals:
  void menuCancelClick();
  void menuForwardClick();
  void menuSend2MeClick();
  void menuSaveClick();
  void menuCopyClick();
  void menuAcceptClick();

 public slots:
  void onMenuCancelClick() { emit menuCancelClick(); }
  void onMenuForwardClick() { emit menuForwardClick(); }
  void onMenuSend2MeClick() { emit menuSend2MeClick(); }
  void onMenuSaveClick() { emit menuSaveClick(); }
  void onMenuCopyClick() { emit menuCopyClick(); }
  void onMenuAcceptClick() { emit menuAcceptClick(); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;

 private:
  QLabel* outer_ = nullptr;
  QVector<CustomPushButton*> buttons_;
};

class ToastScreenShot : public QLabel {
  Q_OBJECT
 public:
  explicit ToastScreenShot(QWidget* parent);
  // The given size, grown where the text with its margins needs more room.
  QSize fittedSize(QSize least) const;

 protected:
  void enterEvent(QEvent* event) override;
};

}  // namespace shot
