// Where and how large the image editor's window appears, and the editor's zoom scale.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class EditorWindowInfo {
 public:
  static EditorWindowInfo* instance();

  // Takes the geometry from the chat client's window information text {"x","y","w","h","maximize"} (numbers,
  // logical pixels), scaled by `scaleFactor`; writes "Check scale: <factor>" to standard output. Ignored once
  // loaded, and for texts that lack a member or whose geometry lies beyond any desktop (logged).
  void readInfo(const QString& text);
  void readInfo(const QString& text, double scaleFactor);
  void updateFromWindow(const QRect& geometry, bool maximized);

  // Read by tests: whether a geometry was taken (MainWindowTest.EditPhotoTakesOnlyUsableWindowInformation).
  bool loaded() const { return loaded_; }
  bool maximized() const { return maximized_; }
  QSize size() const { return size_; }
  QPoint position() const { return position_; }
  static QSize minimumSize() { return QSize(575, 500); }

  // Back to the initial values (tests).
  void reset() { *this = EditorWindowInfo(); }

 private:
  EditorWindowInfo() = default;
  bool loaded_ = false;
  bool maximized_ = true;
  QSize size_{1000, 859};
  QPoint position_{0, 0};
};

// The primary screen's logical horizontal DPI divided by 96 (1.0 without a screen).
double primaryScreenScale();

bool fuzzyEqual(float a, float b);

class ZoomScale {
 public:
  void fit(const QSize& available, const QSize& image);
  bool step(bool zoomIn);
  bool setScale(float scale);
  float scale() const { return scale_; }

 private:
  float scale_ = 1.0f;
};
