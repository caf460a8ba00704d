// The zoom box shown next to the cursor while the capture area is dragged out or resized.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>

class QPainter;

class Magnifier {
 public:
  static constexpr int kBoxWidth = 128;
  static constexpr int kBoxHeight = 164;
  static constexpr int kHeaderHeight = 36;

  Magnifier();
  void setPosition(int x, int y);
  // The box of `corner` (0 above-left, 1 above-right, 2 below-right, 3 below-left of `position`), or none when it
  // does not fit inside an image of width × height.
  static std::optional<QRect> boxForCorner(int corner, QPoint position, int width, int height);
  void draw(QPainter* painter, const QPixmap* image, QRect selection);

  // Read by tests: the corner and box the last draw used (MagnifierTest).
  int corner() const { return corner_; }
  const std::optional<QRect>& box() const { return box_; }

 private:
  QString iconPath_;
  int offset_;
  int corner_;
  int x_;
  int y_;
  std::optional<QRect> box_;
  QPixmap icon_;
};
