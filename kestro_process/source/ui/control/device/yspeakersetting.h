// The speaker setting widget: the speaker list ("Default device" first), the test sound with its
// progress and the playout volume slider.
#pragma once

#include <QMediaPlayer>

#include <functional>
#include <memory>

#include "kestro_process/source/ui/control/device/ysettingobject.h"

class QSlider;
class QFrame;

namespace rora_call {
class YCustomSlider;
}

namespace kestro_native {

class YAudioPlayer;

class YDEVICE_SETTING_EXPORT YSpeakerSetting : public YSettingObject {
  Q_OBJECT

 public:
  explicit YSpeakerSetting(QWidget* parent = nullptr, std::shared_ptr<YCallDevice> device = {});
  ~YSpeakerSetting() override;

  int countDevice() override { return static_cast<int>(speakers.size()); }
  void checkMissingState() override;
  // The engine's volume: moves the slider without reporting it back.
  void updatePlayoutDeviceVolume();

  // Test seam: the slider a test moves.
  QSlider* volumeSlider() const;
  QSlider* progressSlider() const { return progress; }  // Read by tests.
  YSvgButton* playButton() const { return play; }  // Read by tests.
  YAudioPlayer* player() const { return testPlayer; }  // Read by tests.
  // Test seam: test players instead of a new YAudioPlayer.
  void setPlayerFactory(std::function<YAudioPlayer*(QObject*)> factory) { playerFactory = std::move(factory); }

 public slots:
  void updateLanguage() override;
  void updatePlayoutDeviceVolume(int value);
  void testSpeakerAudioClick();
  void durationChanged(qint64 duration);
  void positionChanged(qint64 position);
  void stateChanged(QMediaPlayer::State state);
  void onChangeLanguage();

 protected:
  void _changeSetting() override;
  void _updateDeviceInfo() override;

 private:
  void initUI();
  void createUISound();
  void createUITestSound();
  void createUIVolume();

  QVBoxLayout* mainLayout = nullptr;
  QLabel* testTitle = nullptr;
  QLabel* testDescription = nullptr;
  QLabel* volumeCaption = nullptr;
  rora_call::YCustomSlider* volume = nullptr;
  YSvgButton* play = nullptr;
  QSlider* progress = nullptr;
  QFrame* pill = nullptr;
  YAudioDeviceList speakers;
  bool engineUpdateGuard = true;
  YAudioPlayer* testPlayer = nullptr;
  std::function<YAudioPlayer*(QObject*)> playerFactory;
};

}  // namespace kestro_native
