// The round countdown drawn over a tile while a raised hand is shown: a blue disc whose white
// ring empties over the configured time, in 250 ms ticks.
#pragma once

#include <QWidget>

namespace kestro_native {

class KitTimer;
class YSvgButton;

class RaiseHandProgress : public QWidget {
  Q_OBJECT

 public:
  explicit RaiseHandProgress(QWidget* parent = nullptr, KitTimer* timer = nullptr);

  void setDurationSeconds(int seconds) { duration_ = seconds * 1000; }
  void start();
  void stop();

  int duration() const { return duration_; }  // Read by tests.
  int remaining() const { return remaining_; }  // Read by tests.
  float progress() const { return progress_; }  // Read by tests.
  int ticks() const { return ticks_; }  // Read by tests.
  YSvgButton* icon() const { return icon_; }  // Read by tests.

 public slots:
  void setProgress(int value);
  void onUpdateTime();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showStep();
  void armTick();

  KitTimer* timer_;
  YSvgButton* icon_ = nullptr;
  int duration_ = 0;
  int remaining_ = 0;
  const int tickMs_ = 250;
  float progress_ = 0;
  unsigned generation_ = 0;
  // Called by (counted in) the progress tick; tests start it where they need.
  int ticks_ = 0;
};

}  // namespace kestro_native
