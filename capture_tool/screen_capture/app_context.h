// The single-screen capture's context: the images and the drawing choices the states and actions share.
#pragma once

#include <QPen>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class ApplicationContext {
 public:
  static ApplicationContext* instance();

  // The untouched grab of the desktop and the working image carrying the committed drawing.
  const QPixmap& desktopCopy() const { return desktopCopy_; }
  void setDesktopCopy(const QPixmap& pixmap) { desktopCopy_ = pixmap; }
  const QPixmap& desktopPixmap() const { return desktopPixmap_; }
  void setDesktopPixmap(const QPixmap& pixmap) { desktopPixmap_ = pixmap; }
  QPen pen() const { return pen_; }
  void setPen(const QPen& pen) { pen_ = pen; }
  QWidget* surface() const { return surface_; }
  void setSurface(QWidget* surface) { surface_ = surface; }
  void repaintSurface() {
    if (surface_) surface_->update();
  }

 private:
  ApplicationContext() = default;
  QPixmap desktopCopy_;
  QPixmap desktopPixmap_;
  QPen pen_{QColor(Qt::red), 3};
  QPointer<QWidget> surface_;
};
