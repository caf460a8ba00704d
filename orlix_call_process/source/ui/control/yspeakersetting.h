// Speaker setting widget: the speaker list ("Default device" first), the status row, the
// playout volume slider and the test sound.
#pragma once

#include <QMediaPlayer>

#include "orlix_call_process/source/ui/control/ymicrosetting.h"
#include "orlix_call_process/source/ui/control/ysettingobject.h"

class QGridLayout;
class QLabel;
class QSlider;
class QPushButton;

namespace rora_call {

class YAudioPlayer;

class YDEVICE_SETTING_EXPORT YSpeakerSetting : public YSettingObject {
  Q_OBJECT
 public:
  explicit YSpeakerSetting(QWidget* parent = nullptr, YCallDevice::Ptr device = {});
  ~YSpeakerSetting() override;

  int countDevice() override { return static_cast<int>(devices.size()); }
  void checkMissingState() override;
  void disableFloatMode(QObject* filter) override;
  void initMenuMode() override;
  void updatePlayoutDevicePower() {}
  void updatePlayoutDeviceVolume();

  // Read by tests: the widget's parts and the test sound's player.
  QComboBox* comboBox() const { return cmbSpeaker; }
  QSlider* volumeSlider() const { return sliderVolumeSound; }
  QSlider* progressBar() const { return playsoundBar; }
  QPushButton* testButton() const { return btnTestSound; }
  QLabel* statusText() const { return status.title; }
  QWidget* statusRow() const { return status.widgetStatus; }
  QWidget* testRow() const { return testSoundZone; }
  QWidget* playControl() const { return playsoundWidget; }
  QLabel* deviceCaption() const { return lblSpeakerDevice; }
  QLabel* volumeCaption() const { return lblSpeakerVolume; }
  YAudioPlayer* player() const { return testPlayer; }
  // Makes the next test sound use `player` (owned by this widget) instead of a new one.
  // Test seam: the player the next test sound uses (one without outputs in the tests).
  void setNextPlayer(YAudioPlayer* player) { nextPlayer = player; }

 public slots:
  void updateLanguage() override;
  void updatePlayoutDeviceVolume(int value);
  void testSpeakerAudioClick();
  void durationChanged(qlonglong duration);
  void positionChanged(qlonglong position);
  void stateChanged(QMediaPlayer::State state);

 signals:
  void settingOptionClicked();

 protected:
  void _changeSetting() override;
  void _updateDeviceInfo() override;

 private:
  YAudioDeviceList devices;
  bool volumeSignalEnabled = true;
  YAudioPlayer* testPlayer = nullptr;
  YAudioPlayer* nextPlayer = nullptr;
  QComboBox* cmbSpeaker;
  YCustomSlider* sliderVolumeSound;
  QSlider* playsoundBar;
  QPushButton* btnTestSound;
  QLabel* testSoundTittle;
  QLabel* lblSpeakerDevice;
  QLabel* lblSpeakerVolume;
  QWidget* testSoundZone;
  QWidget* playsoundWidget;
  QWidget* bottomLine;
  QWidget* widgetTittle;
  QWidget* mainWidget;
  QGridLayout* grid;
  QGridLayout* mainLayout;
  YMenuSetting* widgetMenu;
  YDeviceStatusRow status;
};

}  // namespace rora_call
