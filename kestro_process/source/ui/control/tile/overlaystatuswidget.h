// A transparent layer over a participant's video tile: a black panel with the round avatar while
// the camera is off, and a gradient border while the participant speaks.
#pragma once

#include <QImage>
#include <QLinearGradient>
#include <QPixmap>
#include <QWidget>

namespace kestro_native {

class OverlayStatusWidget : public QWidget {
  Q_OBJECT

 public:
  explicit OverlayStatusWidget(QWidget* parent = nullptr);

  void setState(bool showAvatar);
  void setAvatar(const QPixmap& picture);
  void drawInitials(int userId, const QString& name);
  void setBorderWidth(int width);
  int borderWidth() const { return borderWidth_; }  // Read by tests.
  void setBorderGradient(const QColor& start, const QColor& end);
  QGradientStops borderGradient() const { return gradient_.stops(); }  // Read by tests.
  const QPixmap& avatar() const { return avatar_; }  // Read by tests.
  // Height the avatar is drawn at in a widget of height `h`.
  int avatarDrawHeight(int h) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void drawBorder(QPainter* painter);
  // The border drawn once into a picture (again on a size, pixel ratio, width or colour change)
  // and copied.
  void paintBorderPicture(QPainter* painter);

  QPixmap avatar_;
  bool showAvatar_ = false;
  int borderWidth_ = 0;
  QLinearGradient gradient_;
  QImage border_;
  QSize borderSize_;
  qreal borderRatio_ = 0;
  int borderDrawnWidth_ = 0;
  QGradientStops borderStops_;
};

}  // namespace kestro_native
