#include "kestro_process/source/ui/kit/yaudioplayer.h"
#include "kestro_process/source/ui/kit/kittimer.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace kestro_native {

QStringList audioDeviceKeys(const std::string& deviceId) {
  struct Pair {
    int open = 0;
    int close = -1;
  };
  std::vector<Pair> pairs;
  Pair current;
  for (int i = 0; i < static_cast<int>(deviceId.size()) && pairs.size() < 3; ++i) {
    if (deviceId[i] == '{') {
      current.open = i;
    } else if (deviceId[i] == '}') {
      current.close = i;
      pairs.push_back(current);
      current = Pair();
    }
  }
  QStringList keys;
  for (const Pair& p : pairs) {
    const int length = p.close - p.open - 2;  // strictly between, without the last character
    std::string key = length > 0 ? deviceId.substr(p.open + 1, length) : std::string();
    for (char& c : key)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    keys << QString::fromStdString(key);
  }
  return keys;
}

bool audioDeviceMatches(const std::string& deviceId, const QString& outputName) {
  const QStringList keys = audioDeviceKeys(deviceId);
  // The speaker ids of this platform are the sound server's sink names, which hold no brace pair
  // and are the output names themselves: such an id matches the output of that very name (by the
  // keys alone no output would ever match, and the test sound would play nowhere).
  if (keys.isEmpty()) return !deviceId.empty() && outputName == QString::fromStdString(deviceId);
  for (const QString& key : keys) {
    if (key.size() > outputName.size()) continue;
    if (key.isEmpty() || outputName.contains(key)) return true;
  }
  return false;
}

int pickAudioOutput(const std::string& deviceId, const QStringList& outputNames) {
  int picked = -1;
  for (int i = 0; i < outputNames.size(); ++i)
    if (audioDeviceMatches(deviceId, outputNames.at(i))) picked = i;
  return picked;
}

bool parseWav(const QByteArray& file, WavData* out) {
  const auto* d = reinterpret_cast<const uchar*>(file.constData());
  const int size = file.size();
  if (size < 12 || file.left(4) != "RIFF" || file.mid(8, 4) != "WAVE") return false;
  bool haveFormat = false;
  int pos = 12;
  while (pos + 8 <= size) {
    const QByteArray id = file.mid(pos, 4);
    const quint32 length = qFromLittleEndian<quint32>(d + pos + 4);
    const int body = pos + 8;
    if (length > static_cast<quint32>(size - body)) return false;
    if (id == "fmt ") {
      if (length < 16 || qFromLittleEndian<quint16>(d + body) != 1) return false;  // PCM only
      out->channels = qFromLittleEndian<quint16>(d + body + 2);
      out->sampleRate = static_cast<int>(qFromLittleEndian<quint32>(d + body + 4));
      out->bitsPerSample = qFromLittleEndian<quint16>(d + body + 14);
      haveFormat = out->channels > 0 && out->sampleRate > 0 &&
                   (out->bitsPerSample == 8 || out->bitsPerSample == 16);
      if (!haveFormat) return false;
    } else if (id == "data") {
      if (!haveFormat) return false;
      out->samples = file.mid(body, static_cast<int>(length));
      return true;
    }
    pos = body + static_cast<int>(length) + (length & 1);
  }
  return false;
}

YAudioPlayer::YAudioPlayer(QObject* parent, KitTimer* timer)
    : QObject(parent), timer_(timer ? timer : KitTimer::system()) {
  initKitResources();
}

YAudioPlayer::~YAudioPlayer() {
  if (!output_) return;
  // The owner may be half destroyed (the player goes with it): the stop reports nothing.
  output_->disconnect(this);
  output_->stop();
}

bool YAudioPlayer::init(const std::string& deviceId, const QString&, int volume, bool playWhenNoMatch) {
  volume_ = std::clamp(volume, 0, 100);
  QFile file(kTestSound);
  if (!file.open(QIODevice::ReadOnly) || !parseWav(file.readAll(), &sound_)) {
    qWarning("audio player: the test sound cannot be read");
    return false;
  }
  const int bytesPerSecond = sound_.sampleRate * sound_.channels * (sound_.bitsPerSample / 8);
  duration_ = bytesPerSecond > 0 ? static_cast<qint64>(sound_.samples.size()) * 1000 / bytesPerSecond : 0;
  const QStringList names = outputNames();
  if (names.isEmpty()) return false;
  bool started = false;
  const int picked = pickAudioOutput(deviceId, names);
  if (picked >= 0 && openOutput(picked, sound_)) {
    activeOutput_ = picked;
    started = true;
  }
  if (!started && playWhenNoMatch && openOutput(-1, sound_)) {
    activeOutput_ = -1;
    started = true;
  }
  if (started) {
    applyVolume(volume_);
    emit durationChanged(duration_);
    setPosition(0);
    takenAllAtMs_ = -1;
    setState(1);
    pollPosition();
  }
  return started;
}

QStringList YAudioPlayer::outputNames() {
  QStringList names;
  for (const QAudioDeviceInfo& info : QAudioDeviceInfo::availableDevices(QAudio::AudioOutput))
    names << info.deviceName();
  return names;
}

bool YAudioPlayer::openOutput(int index, const WavData& sound) {
  const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
  const QAudioDeviceInfo device =
      index >= 0 && index < devices.size() ? devices.at(index) : QAudioDeviceInfo::defaultOutputDevice();
  if (device.isNull()) return false;
  QAudioFormat format;
  format.setSampleRate(sound.sampleRate);
  format.setChannelCount(sound.channels);
  format.setSampleSize(sound.bitsPerSample);
  format.setCodec("audio/pcm");
  format.setByteOrder(QAudioFormat::LittleEndian);
  format.setSampleType(sound.bitsPerSample == 8 ? QAudioFormat::UnSignedInt : QAudioFormat::SignedInt);
  if (!device.isFormatSupported(format)) return false;
  delete output_;
  delete buffer_;
  buffer_ = new QBuffer(this);
  buffer_->setData(sound.samples);
  buffer_->open(QIODevice::ReadOnly);
  output_ = new QAudioOutput(device, format, this);
  // An output that runs dry before the whole sound was read (the GUI thread was busy and the sound
  // server's buffer emptied) goes idle too, and plays on as the buffer is read again: only an idle
  // output with the buffer read to its end has played the sound to the end. The report comes
  // late when the GUI thread was busy: the output is asked again whether it is still idle.
  connect(output_, &QAudioOutput::stateChanged, this, [this](QAudio::State s) {
    if (s == QAudio::IdleState && state_ == 1 && buffer_->atEnd() && output_->state() == QAudio::IdleState) {
      playedOut();
    } else if (s == QAudio::StoppedState) {
      setState(0);
    }
  });
  output_->start(buffer_);
  return output_->error() == QAudio::NoError;
}

void YAudioPlayer::setOutputState(int state) {
  if (!output_) return;
  if (state == 1) {
    if (output_->state() == QAudio::SuspendedState) {
      output_->resume();
    } else {
      buffer_->seek(0);
      output_->start(buffer_);
    }
  } else if (state == 2) {
    output_->suspend();
  } else {
    output_->stop();
  }
}

void YAudioPlayer::applyVolume(int volume) {
  if (output_) output_->setVolume(volume / 100.0);
}

qint64 YAudioPlayer::playedMs() { return output_ ? output_->processedUSecs() / 1000 : 0; }

qint64 YAudioPlayer::outputHoldMs() const {
  if (!output_) return 0;
  const qint64 bytesPerSecond = output_->format().bytesForDuration(1000000);
  return bytesPerSecond > 0 ? static_cast<qint64>(output_->bufferSize()) * 1000 / bytesPerSecond : 0;
}

void YAudioPlayer::playedOut() {
  if (state_ != 1) return;
  ++pollGeneration_;
  setPosition(duration_);
  setOutputState(0);
  setState(0);
}

void YAudioPlayer::setPosition(qint64 position) {
  position = std::clamp<qint64>(position, 0, duration_);
  if (position == position_) return;
  position_ = position;
  emit positionChanged(position_);
}

void YAudioPlayer::pollPosition() {
  const unsigned generation = ++pollGeneration_;
  timer_->callAfter(kPositionInterval, this, [this, generation] {
    if (generation != pollGeneration_ || state_ != 1) return;
    setPosition(playedMs());
    if (output_ && buffer_->atEnd() && output_->state() == QAudio::IdleState) {
      playedOut();  // its report is on its way
      return;
    }
    if (duration_ > 0 && position_ >= duration_) {
      // Taken whole; its last part may still be playing.
      const int64_t now = timer_->nowMs();
      if (takenAllAtMs_ < 0) takenAllAtMs_ = now;
      if (now - takenAllAtMs_ >= outputHoldMs() + kEndMarginMs) {
        qWarning("audio player: the output did not report the end of the test sound; stopping it");
        playedOut();
        return;
      }
    }
    pollPosition();
  });
}

void YAudioPlayer::setState(int state) {
  if (state == state_) return;
  state_ = state;
  emit stateChanged(state);
}

void YAudioPlayer::playSound() {
  if (state_ == 0) setPosition(0);  // a stopped or finished sound starts over
  takenAllAtMs_ = -1;  // what the output holds plays from now on
  setOutputState(1);
  setState(1);
  pollPosition();
}

void YAudioPlayer::pauseSound() {
  setOutputState(2);
  setPosition(playedMs());
  setState(2);
}

void YAudioPlayer::stopSound() {
  setOutputState(0);
  setState(0);
  setPosition(0);
}

void YAudioPlayer::setVolumeSound(int volume) {
  volume_ = std::clamp(volume, 0, 100);
  applyVolume(volume_);
}

}  // namespace kestro_native
