// The speaker test sound: the ringtone played on the audio output whose name matches the chosen
// speaker's device id, or on the default output. Subclasses can replace the output side.
// It is a QObject over QAudioOutput rather than a media player: the platform's media player has
// no way to choose its output device, so the sound would always play on the default one.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

class QAudioOutput;
class QBuffer;

namespace kestro_native {

class KitTimer;

// The keys of a device id: the text inside each of its first three brace pairs without its last
// character, letters upper-cased.
QStringList audioDeviceKeys(const std::string& deviceId);
// An id with keys matches a name holding one of them; an id without any (a sink name) matches the
// name equal to it.
bool audioDeviceMatches(const std::string& deviceId, const QString& outputName);
// The output to make active: the last name the id matches, or -1.
int pickAudioOutput(const std::string& deviceId, const QStringList& outputNames);

// PCM format and samples of a RIFF/WAVE file; false for anything else.
struct WavData {
  int sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;
  QByteArray samples;
};
bool parseWav(const QByteArray& file, WavData* out);

class YAudioPlayer : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kTestSound = ":/sound/orlix_ringtone.wav";

  // `timer` paces the position reports (the system timer when null).
  explicit YAudioPlayer(QObject* parent = nullptr, KitTimer* timer = nullptr);
  ~YAudioPlayer() override;

  // Prepares the test sound and starts it; true when playback started. `deviceName` is unused.
  bool init(const std::string& deviceId, const QString& deviceName, int volume, bool playWhenNoMatch);
  // 0 stopped, 1 playing, 2 paused.
  int state() const { return state_; }
  // Test seam (volume, activeOutput, duration, position; read by the player's tests): the volume,
  // the output playing (its index in outputNames(), -1 for the default output), and the length
  // of the test sound and the part of it played, in ms.
  int volume() const { return volume_; }
  int activeOutput() const { return activeOutput_; }
  qint64 duration() const { return duration_; }
  qint64 position() const { return position_; }

  // Position reports while playing, every this many ms.
  static constexpr int kPositionInterval = 50;
  // After the whole sound was taken, the end is awaited this much longer than the output holds;
  // an output that never reports it played out is stopped then.
  static constexpr int kEndMarginMs = 1000;

 public slots:
  void playSound();
  void pauseSound();
  void stopSound();
  void setVolumeSound(int volume);

 signals:
  void stateChanged(int state);
  void durationChanged(qint64 durationMs);
  void positionChanged(qint64 positionMs);

 protected:
  virtual QStringList outputNames();
  // Opens output `index` (-1 the default) for the sound; false when it cannot play.
  virtual bool openOutput(int index, const WavData& sound);
  virtual void setOutputState(int state);
  virtual void applyVolume(int volume);
  // How much of the sound the output has taken since it was (re)started, in ms. The output may
  // still hold the last of it (outputHoldMs()) when the whole sound was taken.
  virtual qint64 playedMs();
  // The output played the whole sound: it ends, with the position at the duration.
  void playedOut();

 private:
  void setState(int state);
  void setPosition(qint64 position);
  // How long the output may take to play what it holds, in ms (its buffer).
  qint64 outputHoldMs() const;
  // Reads the taken time while playing and schedules the next read; the end comes from the output
  // (playedOut()) or, when it never reports it, a while after the whole sound was taken.
  void pollPosition();

  WavData sound_;
  int state_ = 0;
  int volume_ = 100;
  int activeOutput_ = -1;
  qint64 duration_ = 0;
  qint64 position_ = 0;
  unsigned pollGeneration_ = 0;
  // When the whole sound had been taken in this run of playback (timer ms), -1 before.
  int64_t takenAllAtMs_ = -1;
  KitTimer* timer_;
  QAudioOutput* output_ = nullptr;
  QBuffer* buffer_ = nullptr;
};

}  // namespace kestro_native
