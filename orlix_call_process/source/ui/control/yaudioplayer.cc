#include "orlix_call_process/source/ui/control/yaudioplayer.h"

#include <QAudioDecoder>
#include <QAudioOutput>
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
  decodeTimer_.setSingleShot(true);
  decodeTimer_.setInterval(kDecodeTimeoutMs);
  connect(&decodeTimer_, &QTimer::timeout, this, [this] { failStart("Test sound decoding timed out"); });
}

YAudioPlayer::~YAudioPlayer() {
  releaseDecoder();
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
  if (chosen >= 0) {
    device_ = outputs_[chosen];
  } else if (playWhenUnmatched && !outputs_.empty()) {
    device_ = QAudioDeviceInfo::defaultOutputDevice();
    if (device_.isNull()) device_ = outputs_.front();
  } else {
    return false;
  }
  if (device_.isNull() || decoder_ || output_) return false;
  return startDecoding();
}

// The decoder reports on this thread's event loop; playback starts once it has finished, so the
// caller's event handler returns at once.
bool YAudioPlayer::startDecoding() {
  pcm_.clear();
  decoder_ = new QAudioDecoder(this);
  connect(decoder_, &QAudioDecoder::bufferReady, this, [this] {
    const QAudioBuffer chunk = decoder_->read();
    format_ = chunk.format();
    pcm_.append(chunk.constData<char>(), chunk.byteCount());
  });
  connect(decoder_, &QAudioDecoder::finished, this, &YAudioPlayer::startPlayback);
  connect(decoder_, QOverload<QAudioDecoder::Error>::of(&QAudioDecoder::error), this,
          [this] { failStart("Test sound could not be decoded: " + decoder_->errorString().toStdString()); });
  starting_ = true;
  failed_ = false;
  decoder_->setSourceFilename(kTestSound);
  decoder_->start();
  starting_ = false;
  // The decoder may report its error inside start(); failStart() has then released it.
  if (!failed_ && decoder_->error() != QAudioDecoder::NoError)
    failStart("Test sound could not be decoded: " + decoder_->errorString().toStdString());
  if (failed_) return false;
  decodeTimer_.start();
  return true;
}

void YAudioPlayer::releaseDecoder() {
  decodeTimer_.stop();
  if (!decoder_) return;
  decoder_->disconnect(this);
  decoder_->stop();
  decoder_->deleteLater();
  decoder_ = nullptr;
}

void YAudioPlayer::failStart(const std::string& why) {
  YCALL_LOG(1, "%s", why.c_str());
  releaseDecoder();
  pcm_.clear();
  delete output_;
  output_ = nullptr;
  failed_ = true;
  // Inside init() the caller learns it from the result; later from the stopped state.
  if (!starting_) {
    state_ = QMediaPlayer::StoppedState;
    emit stateChanged(QMediaPlayer::StoppedState);
  }
}

void YAudioPlayer::startPlayback() {
  releaseDecoder();
  if (pcm_.isEmpty()) return failStart("Test sound could not be decoded: no samples");
  if (!device_.isFormatSupported(format_))
    return failStart("Test sound format not supported by " + device_.deviceName().toStdString());
  output_ = new QAudioOutput(device_, format_, this);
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
  if (output_->error() != QAudio::NoError || output_->state() == QAudio::StoppedState)
    return failStart("Test sound could not start on " + device_.deviceName().toStdString());
  setState(QMediaPlayer::PlayingState);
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
  releaseDecoder();
  if (output_) output_->stop();
  setState(QMediaPlayer::StoppedState);
}

void YAudioPlayer::setVolumeSound(int volume) {
  volume_ = qBound(0, volume, 100);
  if (output_) output_->setVolume(volume_ / 100.0);
}

}  // namespace rora_call
