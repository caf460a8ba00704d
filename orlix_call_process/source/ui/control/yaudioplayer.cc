#include "orlix_call_process/source/ui/control/yaudioplayer.h"

#include <sndfile.h>

#include <QAudioOutput>
#include <QFile>

#include <algorithm>
#include <cstring>

#include "orlix_call_process/source/ui/windows/callsoundplayer.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace rora_call {

namespace {
constexpr const char* kTestSound = ":/sound/orlix_ringtone.mp3";
constexpr int kNotifyMs = 50;

// libsndfile reads the sound from memory through these.
struct MemoryFile {
  const QByteArray* bytes;
  sf_count_t position = 0;
};

sf_count_t memoryLength(void* user) { return static_cast<MemoryFile*>(user)->bytes->size(); }

sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const sf_count_t size = f->bytes->size();
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : size;
  const sf_count_t to = base + offset;
  if (to < 0 || to > size) return -1;
  f->position = to;
  return to;
}

sf_count_t memoryRead(void* out, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const sf_count_t n = std::max<sf_count_t>(0, std::min(count, f->bytes->size() - f->position));
  std::memcpy(out, f->bytes->constData() + f->position, static_cast<size_t>(n));
  f->position += n;
  return n;
}

sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

// The test sound is an MP3; Qt Multimedia's decoders need plugins this system does not have, so
// libsndfile (with its MPEG decoder) turns it into 16-bit PCM.
bool decodeSound(const QByteArray& file, QByteArray* pcm, QAudioFormat* format) {
  SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, nullptr, memoryTell};
  MemoryFile source{&file};
  SF_INFO info{};
  SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &source);
  if (!sound) return false;
  if (info.channels <= 0 || info.channels > 8 || info.samplerate <= 0) {
    sf_close(sound);
    return false;
  }
  pcm->clear();
  std::vector<short> chunk(4096 * static_cast<size_t>(info.channels));
  sf_count_t frames;
  while ((frames = sf_readf_short(sound, chunk.data(), 4096)) > 0)
    pcm->append(reinterpret_cast<const char*>(chunk.data()),
                static_cast<int>(frames * info.channels * static_cast<sf_count_t>(sizeof(short))));
  sf_close(sound);
  format->setSampleRate(info.samplerate);
  format->setChannelCount(info.channels);
  format->setSampleSize(16);
  format->setCodec("audio/pcm");
  format->setByteOrder(QAudioFormat::LittleEndian);
  format->setSampleType(QAudioFormat::SignedInt);
  return !pcm->isEmpty();
}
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

YAudioPlayer::YAudioPlayer(QObject* parent) : QObject(parent) {
  registerCallSoundResources();
  for (const auto& info : QAudioDeviceInfo::availableDevices(QAudio::AudioOutput)) outputs_.push_back(info);
}

YAudioPlayer::~YAudioPlayer() {
  if (!output_) return;
  // The owner may be half destroyed (the player goes with it): the stop reports nothing.
  output_->disconnect(this);
  output_->stop();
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
  if (output_) return false;
  const int chosen = matchAudioOutput(deviceId, deviceName, names);
  if (chosen >= 0) {
    device_ = outputs_[chosen];
  } else if (playWhenUnmatched && !outputs_.empty()) {
    device_ = QAudioDeviceInfo::defaultOutputDevice();
    if (device_.isNull()) device_ = outputs_.front();
  } else {
    return false;
  }
  if (device_.isNull()) return false;

  QFile file(kTestSound);
  if (!file.open(QIODevice::ReadOnly)) return failStart("Test sound missing");
  if (!decodeSound(file.readAll(), &pcm_, &format_)) return failStart("Test sound could not be decoded");
  if (!device_.isFormatSupported(format_))
    return failStart("Test sound format not supported by " + device_.deviceName().toStdString());

  output_ = new QAudioOutput(device_, format_, this);
  output_->setNotifyInterval(kNotifyMs);
  output_->setVolume(volume_ / 100.0);
  connect(output_, &QAudioOutput::notify, this, [this] { emit positionChanged(output_->processedUSecs() / 1000); });
  connect(output_, &QAudioOutput::stateChanged, this, [this](QAudio::State s) {
    if (s != QAudio::IdleState && s != QAudio::StoppedState) return;
    if (output_->error() != QAudio::NoError && output_->error() != QAudio::UnderrunError)
      YCALL_LOG(1, "Test sound stopped with error %d", static_cast<int>(output_->error()));
    if (state_ != QMediaPlayer::StoppedState) {
      output_->stop();
      setState(QMediaPlayer::StoppedState);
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
  return true;
}

bool YAudioPlayer::failStart(const std::string& why) {
  YCALL_LOG(1, "%s", why.c_str());
  if (output_) {
    output_->disconnect(this);
    output_->stop();
    output_->deleteLater();
    output_ = nullptr;
  }
  buffer_.close();
  pcm_.clear();
  return false;
}

void YAudioPlayer::setState(QMediaPlayer::State state) {
  if (state_ == state) return;
  state_ = state;
  emit stateChanged(state);
}

void YAudioPlayer::playSound() {
  if (!output_ || state_ != QMediaPlayer::PausedState) return;
  output_->resume();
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
