// The strip along the top of the meeting window: meeting name with a lock icon, the meeting
// clock, the information button and the speaker/grid view switch.
#pragma once

#include <QWidget>

#include <cstdint>

class QHBoxLayout;
class QLabel;

namespace kestro_native {

class KitTimer;
class YSvgButton;
class YTextLabel;

class YTopbar : public QWidget {
  Q_OBJECT

 public:
  explicit YTopbar(QWidget* window, KitTimer* timer = nullptr);
  ~YTopbar() override;

  void setRoomName(const QString& name);
  void setLocked(bool locked);
  void startTimer(int elapsedSeconds);
  void setGridView(bool grid);
  void setViewSwitchVisible(bool visible);

  // "hh:mm:ss" of a number of seconds, the hours starting again after 24.
  static QString clockText(int seconds);

  // Test seam: the bar's parts (read by the top bar and window tests).
  YTextLabel* room() const { return roomLabel; }
  QLabel* clock() const { return timerLabel; }
  YSvgButton* info() const { return infoButton; }
  YSvgButton* viewSwitch() const { return viewButton; }
  YSvgButton* lock() const { return lockIcon; }

 signals:
  void changeToSpeakerView();
  void changeToGridView();

 public slots:
  void stopTimer();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void applyRoomWidth();
  void tick(unsigned generation);

  QHBoxLayout* mainLayout = nullptr;
  YTextLabel* roomLabel = nullptr;
  QLabel* timerLabel = nullptr;
  QWidget* window = nullptr;
  YSvgButton* infoButton = nullptr;
  YSvgButton* viewButton = nullptr;
  YSvgButton* lockIcon = nullptr;
  int roomTextWidth = 0;
  bool gridView = false;
  KitTimer* timer_;
  bool timerCreated = false;
  unsigned timerGeneration = 0;
  int startSeconds = 0;  // the elapsed seconds given at the start
  int64_t startMs = 0;   // the start on timer_'s clock
};

}  // namespace kestro_native
