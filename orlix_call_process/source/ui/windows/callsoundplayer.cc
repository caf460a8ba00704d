/*
 * Plays one call tone at a time from memory. A tone method passes an index and a loop flag to
 * start(), which sets both on the output before play(), because play() reads them only once, when
 * it builds the source. The output decodes a tone on its first play, keeps the samples, and lets
 * QAudioOutput pull them through a small read-only device. A one-shot tone ends itself through the
 * output's state change, while a looping one runs until stop() or the next play().
 */
#include "orlix_call_process/source/ui/windows/callsoundplayer.h"

#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cstring>

#include "orlix_call_process/source/ui/windows/sounddecoder.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"

// Q_INIT_RESOURCE declares an extern function, so it has to be expanded outside any namespace or
// the link fails.
static void initCallSoundResources() { Q_INIT_RESOURCE(callsounds); }

namespace rora_call {
namespace {

// One decoded sound handed to the audio output: from its start to its end, or round and round
// while it loops, so a looping tone has no gap between its rounds.
class PcmSource : public QIODevice {
 public:
  PcmSource(const QByteArray& pcm, bool loop, QObject* parent) : QIODevice(parent), pcm_(pcm), loop_(loop) {
    open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return (loop_ ? pcm_.size() : pcm_.size() - position_) + QIODevice::bytesAvailable();
  }
  bool atEnd() const override { return !loop_ && position_ >= pcm_.size(); }

 protected:
  // A looping source fills the whole request, wrapping as often as needed: with 10 bytes of sound,
  // position 8 and a request of 16, it copies 2, then 10, then 4 bytes and stays at position 4. A
  // looping source over empty data would spin here forever, so play() builds one only after
  // decoded() has returned true.
  qint64 readData(char* data, qint64 maxSize) override {
    qint64 done = 0;
    while (done < maxSize) {
      if (position_ >= pcm_.size()) {
        if (!loop_) break;
        position_ = 0;
      }
      const qint64 n = std::min(maxSize - done, static_cast<qint64>(pcm_.size()) - position_);
      std::memcpy(data + done, pcm_.constData() + position_, static_cast<size_t>(n));
      position_ += n;
      done += n;
    }
    return done;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  const QByteArray pcm_;  // shares the decoded sound's bytes
  const bool loop_;
  qint64 position_ = 0;
};

// The seven sounds, each decoded from its resource on its first start, played on the system's
// default output with QAudioOutput.
class AudioSoundOutput : public SoundOutput {
 public:
  ~AudioSoundOutput() override { stop(); }
  void setSources(const std::vector<std::string>& urls) override {
    stop();
    sounds_.clear();
    for (const std::string& url : urls) {
      Sound sound;
      // "qrc:/sound/x.mp3" names the resource ":/sound/x.mp3".
      sound.path = QString::fromStdString(url.rfind("qrc:", 0) == 0 ? url.substr(3) : url);
      sounds_.push_back(sound);
    }
  }
  void setLooping(bool loop) override { loop_ = loop; }
  void setCurrentIndex(int index) override { index_ = index; }
  void play() override {
    stop();
    if (index_ < 0 || index_ >= static_cast<int>(sounds_.size())) return;
    Sound& sound = sounds_[index_];
    if (!decoded(sound)) return;
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    if (device.isNull()) {
      YCALL_LOG_ERROR_LIMITED("call sound not played: no sound output");
      return;
    }
    if (!device.isFormatSupported(sound.format)) {
      YCALL_LOG_ERROR_LIMITED("call sound not played: its format is not supported by %s",
                              device.deviceName().toStdString().c_str());
      return;
    }
    output_ = new QAudioOutput(device, sound.format);
    // The source is a child of the output, so deleting the output frees it too.
    auto* source = new PcmSource(sound.pcm, loop_, output_);
    QAudioOutput* output = output_;
    // A one-shot sound ends when its source runs dry; the output goes with it. An output that runs
    // dry before its source did (the window thread was busy and the sound server's buffer emptied)
    // goes idle too, and plays on as the source is read again.
    QObject::connect(output, &QAudioOutput::stateChanged, output, [this, output, source](QAudio::State state) {
      if (state != QAudio::IdleState && state != QAudio::StoppedState) return;
      // A looping source is never at its end, so going idle does not stop a looping tone.
      if (state == QAudio::IdleState && !source->atEnd()) return;
      if (output->error() != QAudio::NoError && output->error() != QAudio::UnderrunError)
        YCALL_LOG_ERROR_LIMITED("call sound stopped with error %d", static_cast<int>(output->error()));
      if (output == output_) stop();
    });
    output->start(source);
  }
  // output_ is cleared and the signals are cut before QAudioOutput::stop(), whose state change
  // would otherwise re-enter the handler above. Deletion is deferred because that handler itself
  // calls stop() while the output is still emitting.
  void stop() override {
    if (!output_) return;
    QAudioOutput* output = output_;
    output_ = nullptr;
    output->disconnect();
    output->stop();
    output->deleteLater();
  }

 private:
  struct Sound {
    QString path;
    bool tried = false;
    QByteArray pcm;
    QAudioFormat format;
  };

  static bool decoded(Sound& sound) {
    if (!sound.tried) {
      // Set before the attempt, so a sound that fails is logged once and not decoded again at each
      // play.
      sound.tried = true;
      QFile file(sound.path);
      if (!file.open(QIODevice::ReadOnly) || !decodeSound(file.readAll(), &sound.pcm, &sound.format)) {
        // Empty samples are the mark of failure, so a partly decoded sound must not stay behind.
        sound.pcm.clear();
        YCALL_LOG(kLogError, "call sound %s could not be decoded", sound.path.toStdString().c_str());
      }
    }
    return !sound.pcm.isEmpty();
  }

  std::vector<Sound> sounds_;
  bool loop_ = false;
  int index_ = -1;
  QAudioOutput* output_ = nullptr;
};

}  // namespace

void registerCallSoundResources() { initCallSoundResources(); }

std::unique_ptr<SoundOutput> makeAudioSoundOutput() {
  return std::unique_ptr<SoundOutput>(new AudioSoundOutput());
}

const std::vector<std::string>& CallSoundPlayer::soundUrls() {
  static const std::vector<std::string> urls = {
      "qrc:/sound/connecting.mp3", "qrc:/sound/orlix_ringback.mp3",
      "qrc:/sound/orlix_ringtone.mp3", "qrc:/sound/endcall.mp3",
      "qrc:/sound/busy.mp3", "qrc:/sound/disconnect.mp3",
      "qrc:/sound/oldendcall.mp3"};
  return urls;
}

CallSoundPlayer* CallSoundPlayer::instance() {
  // Never deleted, so the player lasts until the process ends. The resources are registered first,
  // so the ":/sound/" paths can be opened by the time a tone plays.
  static CallSoundPlayer* player = [] {
    registerCallSoundResources();
    return new CallSoundPlayer(makeAudioSoundOutput());
  }();
  return player;
}
CallSoundPlayer::CallSoundPlayer(std::unique_ptr<SoundOutput> output) : output_(std::move(output)) {
  if (output_) output_->setSources(soundUrls());
}

void CallSoundPlayer::start(int index, bool loop) {
  if (!output_) return;
  // A repeated reconnecting request leaves the running tone alone; restarting it would jump back
  // to its beginning.
  if (index == kDisconnect && current_ == kDisconnect) return;
  current_ = index;
  output_->setLooping(loop);
  output_->stop();
  output_->setCurrentIndex(index);
  output_->play();
  // A one-shot tone is not remembered, which is why stop() leaves it to finish; the next start()
  // still cuts it.
  if (!loop) current_ = -1;
}

void CallSoundPlayer::playConnecting() { start(kConnecting, true); }
void CallSoundPlayer::playRingback() { start(kRingback, true); }
void CallSoundPlayer::playRingtone() { start(kRingtone, true); }
void CallSoundPlayer::playEndCall() { start(kEndCall, false); }
void CallSoundPlayer::playBusy() { start(kBusy, false); }
void CallSoundPlayer::playDisconnect() { start(kDisconnect, true); }
void CallSoundPlayer::playOldEndCall() { start(kOldEndCall, false); }

void CallSoundPlayer::stop() {
  if (output_ && current_ != -1) output_->stop();
  current_ = -1;
}

void CallSoundPlayer::stopDisconnect() {
  if (current_ != kDisconnect) return;
  if (output_) output_->stop();
  current_ = -1;
}

// The ids are positions in the localized text table: 9 is the plain call end, 49 an unavailable
// receiver, 50 no answer, 52 a declined call and 53 a busy receiver. Id 190 stays silent, and an
// unlisted id gets the ordinary end tone.
void CallSoundPlayer::playForEndStatus(int textId) {
  switch (textId) {
    case 9:
    case 49:
    case 50:
      playOldEndCall();
      break;
    case 52:
    case 53:
      playBusy();
      break;
    case 190:
      break;
    default:
      playEndCall();
  }
}

}  // namespace rora_call
