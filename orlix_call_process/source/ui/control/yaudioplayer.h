// Test sound for the speaker setting: the ringtone decoded from the resource and played with
// QAudioOutput on the chosen output device.
#pragma once

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QBuffer>
#include <QByteArray>
#include <QMediaPlayer>
#include <QObject>

#include <string>
#include <vector>

class QAudioOutput;

namespace rora_call {

// Index into `outputs` of the device that carries `deviceId` (whole id, exact), else of the one
// named `deviceName`; -1 when neither is listed or both are empty.
int matchAudioOutput(const std::string& deviceId, const std::string& deviceName,
                     const std::vector<std::string>& outputs);

class YAudioPlayer : public QObject {
  Q_OBJECT
 public:
  explicit YAudioPlayer(QObject* parent = nullptr);
  ~YAudioPlayer() override;

  // Routes the test sound to the matching output (the default output when nothing matches and
  // `playWhenUnmatched`) and starts it: true, with stateChanged(PlayingState) already emitted,
  // when it plays; false when it cannot start. The end of the sound emits
  // stateChanged(StoppedState).
  bool init(const std::string& deviceId, const std::string& deviceName, bool playWhenUnmatched);
  // Test seam: the output list a test sound is routed among.
  void setOutputs(std::vector<QAudioDeviceInfo> outputs) { outputs_ = std::move(outputs); }
  QMediaPlayer::State state() const { return state_; }
  // Read by tests: the volume last set.
  int volume() const { return volume_; }

 public slots:
  void playSound();
  void pauseSound();
  void stopSound();
  void setVolumeSound(int volume);

 signals:
  void durationChanged(qint64 durationMs);
  void positionChanged(qint64 positionMs);
  void stateChanged(QMediaPlayer::State state);

 private:
  bool failStart(const std::string& why);
  void setState(QMediaPlayer::State state);

  std::vector<QAudioDeviceInfo> outputs_;
  QAudioDeviceInfo device_;
  QByteArray pcm_;
  QAudioFormat format_;
  QBuffer buffer_;
  QAudioOutput* output_ = nullptr;
  QMediaPlayer::State state_ = QMediaPlayer::StoppedState;
  int volume_ = 100;
};

}  // namespace rora_call
