// Circular animations centred over a widget (usually an avatar): three expanding, fading discs
// while a call rings, or a ring that fills clockwise over a given time.
#pragma once

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QPointer>
#include <QWidget>

class QTimer;

class YEffect : public QWidget {
  Q_OBJECT
 public:
  explicit YEffect(QWidget* parent);

  void setRadius(int radius);
  void attachTo(QWidget* target);
  void setColor(QColor color) { _color = color; }
  void setStep(double step) { _step = static_cast<float>(step); }
  void detach();

  // Read by tests: the effect's radius, progress, step and colour.
  int radius() const { return _radius; }
  float progress() const { return _progress; }
  float step() const { return _step; }
  QColor color() const { return _color; }
  // Test seam: whether the ring's restart timer runs, read by the effect tests.
  bool restartPending() const;

 public slots:
  virtual void animate();
  virtual void restartAnimation();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void place();

  int _radius = 50;
  float _progress = 0;
  QBrush _brush{Qt::SolidPattern};
  QPen _pen{QColor(200, 200, 200, 0)};
  double _ringWidth = 4.0;
  QWidget* _target = nullptr;
  QColor _color;
  bool _shown = false;
  float _tickInterval = 40;
  float _step = 0.04f;
  QPointer<QTimer> _tickTimer;
  QPointer<QTimer> _restartTimer;
};

class YEffectExpandRing : public YEffect {
  Q_OBJECT
 public:
  explicit YEffectExpandRing(QWidget* parent);
  // The radius and alpha of disc `i` at the current progress, or false when it is not drawn.
  bool disc(int i, double* radius, int* alpha) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class YEffectRunRing : public YEffect {
  Q_OBJECT
 public:
  explicit YEffectRunRing(QWidget* parent);
  void start(int durationMs);

 public slots:
  void restartAnimation() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
