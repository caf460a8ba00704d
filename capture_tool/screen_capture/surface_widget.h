// The single-screen capture's full-screen window and its inline text editor.
#pragma once

#include <QColor>
#include <QSize>
#include <QTextEdit>
#include <QWidget>

class ApplicationContext;

// Shows the frozen desktop; hands every paint, mouse and key event to the context's current state.
class SurfaceWidget : public QWidget {
 public:
  explicit SurfaceWidget(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  // A close request (Alt+F4) cancels the capture; the context hides and releases the window.
  void closeEvent(QCloseEvent* event) override;

 private:
  ApplicationContext* context_;
};

// Transparent text box over the surface that grows to fit its text.
class WrapContentTextEdit : public QTextEdit {
  Q_OBJECT

 public:
  WrapContentTextEdit(QWidget* parent, int pointSize, const QColor& color);
  ~WrapContentTextEdit() override = default;

  QSize contentSize() const;
  int fontSize() const { return pointSize_; }
  QColor fontColor() const { return color_; }

 protected:
  // Ctrl+C ends the editing and copies the capture with the text.
  bool event(QEvent* event) override;
  // Called by Qt for a right click in the text (its menu with the capture's style).
  void contextMenuEvent(QContextMenuEvent* event) override;

 private slots:
  void onTextChanged();

 private:
  int pointSize_;
  QColor color_;
};
