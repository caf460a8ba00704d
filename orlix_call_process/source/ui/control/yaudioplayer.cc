#include "orlix_call_process/source/ui/control/yaudioplayer.h"

#include <QAudioDecoder>
#include <QAudioOutput>
#include <QEventLoop>
#include <QTimer>

#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace rora_call {

namespace {
constexpr const char* kTestSound = ":/sound/orlix_ringtone.mp3";
constexpr int kDecodeTimeoutMs = 5000;
constexpr int kNotifyMs = 50;
}  // namespace

int matchAudioOutput(const std::string& deviceId, const std::string& deviceName,
                     const std::vector<std::string>& outputs) {
  if (!deviceId.empty()) {
    for (size_t i = 0; i < outputs.size(); ++i)
      if (outputs[i] == deviceId) return static_cast<int>(i);
  }
  if (!deviceName.empty()) {
    for (size_t i = 0; i < outputs.size(); ++i)
      if (outputs[i] == deviceName) return static_cast<int>(i);
  }
  return -1;
}

YAudioPlayer::YAudioPlayer(QObject* parent)
    : QObject(parent) {
  for (const auto& info : QAudioDeviceInfo::availableDevices(QAudio::AudioOutput))
    outputs_.push_back(info);
}

YAudioPlayer::~YAudioPlayer() {
  if (output_) output_->stop();
}

bool YAudioPlayer::init(const std::string& deviceId, const std::string& deviceName,
                        bool playWhenUnmatched) {
  YCALL_LOG(2, "CurrentSpeaker:%s", deviceId.c_str());
  YCALL_LOG(2, "ListSpeaker:");
  std::vector<std::string> names;
  for (const auto& info : outputs_) {
    names.push_back(info.deviceName().toStdString());
    YCALL_LOG(2, "%s", names.back().c_str());
  }
  int chosen = matchAudioOutput(deviceId, deviceName, names);
  QAudioDeviceInfo device;
  if (chosen >= 0) {
    device = outputs_[chosen];
  } else if (playWhenUnmatched && !outputs_.empty()) {
    device = QAudioDeviceInfo::defaultOutputDevice();
    if (device.isNull()) device = outputs_.front();
  } else {
    return false;
  }
  if (device.isNull() || !decode()) return false;
  if (!device.isFormatSupported(format_)) {
    YCALL_LOG(1, "Test sound format not supported by %s", device.deviceName().toUtf8().constData());
    return false;
  }
  output_ = new QAudioOutput(device, format_, this);
  output_->setNotifyInterval(kNotifyMs);
  output_->setVolume(volume_ / 100.0);
  connect(output_, &QAudioOutput::notify, this, [this] {
    emit positionChanged(output_->processedUSecs() / 1000);
  });
  connect(output_, &QAudioOutput::stateChanged, this, [this](QAudio::State s) {
    if (s == QAudio::IdleState || s == QAudio::StoppedState) {
      if (output_->error() != QAudio::NoError)
        YCALL_LOG(1, "Test sound stopped with error %d", static_cast<int>(output_->error()));
      if (state_ != QMediaPlayer::StoppedState) {
        output_->stop();
        setState(QMediaPlayer::StoppedState);
      }
    }
  });
  buffer_.setData(pcm_);
  buffer_.open(QIODevice::ReadOnly);
  const qint64 bytesPerSecond = format_.bytesForDuration(1000000);
  if (bytesPerSecond > 0) emit durationChanged(pcm_.size() * 1000 / bytesPerSecond);
  output_->start(&buffer_);
  if (output_->error() != QAudio::NoError || output_->state() == QAudio::StoppedState) {
    YCALL_LOG(1, "Test sound could not start on %s", device.deviceName().toUtf8().constData());
    return false;
  }
  setState(QMediaPlayer::PlayingState);
  return true;
}

bool YAudioPlayer::decode() {
  QAudioDecoder decoder;
  decoder.setSourceFilename(kTestSound);
  QEventLoop loop;
  bool failed = false;
  connect(&decoder, &QAudioDecoder::bufferReady, &loop, [&] {
    const QAudioBuffer chunk = decoder.read();
    format_ = chunk.format();
    pcm_.append(chunk.constData<char>(), chunk.byteCount());
  });
  connect(&decoder, &QAudioDecoder::finished, &loop, &QEventLoop::quit);
  connect(&decoder, QOverload<QAudioDecoder::Error>::of(&QAudioDecoder::error), &loop, [&] {
    failed = true;
    loop.quit();
  });
  QTimer::singleShot(kDecodeTimeoutMs, &loop, [&] {
    failed = true;
    loop.quit();
  });
  decoder.start();
  if (decoder.error() != QAudioDecoder::NoError) failed = true;
  else loop.exec();
  decoder.stop();
  if (failed || pcm_.isEmpty()) {
    YCALL_LOG(1, "Test sound could not be decoded: %s", decoder.errorString().toUtf8().constData());
    pcm_.clear();
    return false;
  }
  return true;
}

void YAudioPlayer::setState(QMediaPlayer::State state) {
  if (state_ == state) return;
  state_ = state;
  emit stateChanged(state);
}

void YAudioPlayer::playSound() {
  if (!output_) return;
  if (state_ == QMediaPlayer::PausedState) output_->resume();
  setState(QMediaPlayer::PlayingState);
}

void YAudioPlayer::pauseSound() {
  if (!output_ || state_ != QMediaPlayer::PlayingState) return;
  output_->suspend();
  setState(QMediaPlayer::PausedState);
}

void YAudioPlayer::stopSound() {
  if (output_) output_->stop();
  setState(QMediaPlayer::StoppedState);
}

void YAudioPlayer::setVolumeSound(int volume) {
  volume_ = qBound(0, volume, 100);
  if (output_) output_->setVolume(volume_ / 100.0);
}

}  // namespace rora_call
