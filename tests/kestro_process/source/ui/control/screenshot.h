// Widget pictures of the control tests: KESTRO_SHOT_DIR set, each goes there as <name>.png.
#pragma once

#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

namespace testing_support {

inline QImage shoot(QWidget* widget, const QString& name) {
  const QImage image = widget->grab().toImage();
  const QByteArray dir = qgetenv("KESTRO_SHOT_DIR");
  if (!dir.isEmpty()) {
    QDir().mkpath(QString::fromLocal8Bit(dir));
    image.save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
  }
  return image;
}

}  // namespace testing_support
