// A label that spins its picture, or, without a picture, draws a ring that fills over a given time.
#pragma once

#include <QLabel>
#include <QPointer>

class QTimer;

class YRotateLabel : public QLabel {
  Q_OBJECT
 public:
  explicit YRotateLabel(QWidget* parent);

  // `durationMs` is the time the ring takes to fill; it must be positive when there is no picture.
  void setRunning(bool run, int durationMs);

  // Read by tests: the angle, the step per tick and whether it runs.
  float angle() const { return _angle; }
  float step() const { return _step; }
  bool running() const;

 public slots:
  void animate();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  float _angle = 0;
  float _tickInterval = 40;
  float _step = 15;
  QPointer<QTimer> _timer;
};
