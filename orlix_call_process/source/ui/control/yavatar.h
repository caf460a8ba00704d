// A round picture of a person, or a grey disc with initials while no picture is known, with an optional ring.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPen>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <string>

#include "orlix_call_process/source/ui/control/avatarloader.h"

class YAvatar : public QLabel {
  Q_OBJECT

 public:
  explicit YAvatar(QWidget* parent = nullptr);
  ~YAvatar() override;

  void setInitials(const QString& initials);
  // Without a picture, the disc is filled from `start` (top right) to `end` (bottom left) and the initials
  // are white; without these colours it stays the grey disc.
  void setPlaceholderColours(const QColor& start, const QColor& end);
  void setAvatarUrl(const std::string& url) { _url = url; }
  void setPixmap(const QPixmap& pixmap);
  void loadAvatarIfChanged(const std::string& url);
  void setBorder(double width, const QColor& colour);
  // No copy of another avatar's picture and address: no window copies an avatar, each loads its own.

  // Read by tests: the picture, the initials, the ring's geometry and the running load.
  const QPixmap& roundPixmap() const { return _pixmap; }
  const QString& initials() const { return _initials; }
  bool hasBorder() const { return _hasBorder; }
  double borderWidth() const { return _borderWidth; }
  QRectF pictureRect() const { return _pictureRect; }
  QRectF ringRect() const { return _ringRect; }
  const QPen& pen() const { return _pen; }
  AvatarLoader* loader() const { return _loader.data(); }
  bool loaderFinished() const { return _loaderFinished; }

  // The round canvas of a picture before it is fitted to the widget (exposed for tests).
  QPixmap roundCanvas(const QPixmap& picture);

 public slots:
  void receivePixmapAvatar(QPixmap pixmap);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void makeRoundPixmap(const QPixmap& picture);
  void startLoad();
  // Quits the running load, if any; its result is no longer taken.
  void stopLoad();

  QPixmap _pixmap;
  std::string _url;
  bool _hasBorder = false;
  double _borderWidth = 0;
  QRectF _pictureRect;
  QRectF _ringRect;
  QPen _pen;
  QString _initials;
  QColor _discStart;
  QColor _discEnd;
  QPointer<AvatarLoader> _loader;
  bool _loaderFinished = false;
};
