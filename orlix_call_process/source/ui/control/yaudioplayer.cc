/*
 * Plays the test sound by decoding it whole into pcm_ and letting a QAudioOutput pull it from
 * buffer_. init() picks the device, creates the output and starts it; the pause, resume, stop and
 * volume slots then act on that output. state_ is the player's own view of playback, and
 * setState() is the one place that changes it and emits stateChanged(). A start that fails goes
 * through failStart(), which clears the output and data so that init() can be tried again.
 */
#include "orlix_call_process/source/ui/control/yaudioplayer.h"

#include <QAudioOutput>
#include <QFile>

#include "orlix_call_process/source/ui/windows/callsoundplayer.h"
#include "orlix_call_process/source/ui/windows/sounddecoder.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace rora_call {

namespace {
constexpr const char* kTestSound = ":/sound/orlix_ringtone.mp3";
constexpr int kNotifyMs = 50;
}  // namespace

// The id is searched through the whole list before the name is tried, so an id further down beats
// a name at the top: id "b" and name "a" in {"a", "b"} give 1. Among duplicates the first wins.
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

// The device list is taken once, here; a device plugged in later is not in it.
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
    // Both the id and the name are compared with deviceName(). The names keep the order of
    // outputs_, so the index found is valid for both lists.
    names.push_back(info.deviceName().toStdString());
    YCALL_LOG(2, "%s", names.back().c_str());
  }
  // One start per player: stopSound() keeps output_, so a further init() returns false even after
  // the sound has ended.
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
  // Applies a volume set before the output existed; 40 becomes 0.4.
  output_->setVolume(volume_ / 100.0);
  connect(output_, &QAudioOutput::notify, this, [this] { emit positionChanged(output_->processedUSecs() / 1000); });
  // The sound ends when the output ran dry with the whole sound read, or stopped. An output that
  // runs dry before (the GUI thread was busy and the sound server's buffer emptied) goes idle too,
  // and plays on as the buffer is read again.
  connect(output_, &QAudioOutput::stateChanged, this, [this](QAudio::State s) {
    if (s != QAudio::IdleState && s != QAudio::StoppedState) return;
    if (s == QAudio::IdleState && !buffer_.atEnd()) return;
    if (output_->error() != QAudio::NoError && output_->error() != QAudio::UnderrunError)
      YCALL_LOG(1, "Test sound stopped with error %d", static_cast<int>(output_->error()));
    // While start() is still failing, state_ is StoppedState, so nothing is emitted and init()
    // reports by its result. During playback, stop() can re-enter this handler; setState() then
    // ignores the repeated state.
    if (state_ != QMediaPlayer::StoppedState) {
      output_->stop();
      setState(QMediaPlayer::StoppedState);
    }
  });
  // QBuffer takes new data only while closed, which is why failStart() closes it.
  buffer_.setData(pcm_);
  buffer_.open(QIODevice::ReadOnly);
  const qint64 bytesPerSecond = format_.bytesForDuration(1000000);
  if (bytesPerSecond > 0) emit durationChanged(pcm_.size() * 1000 / bytesPerSecond);
  // The output reads from buffer_ as it plays, so buffer_ must stay open and unchanged until the
  // output stops.
  output_->start(&buffer_);
  // start() returns nothing, so a failure shows only in the error and state.
  if (output_->error() != QAudio::NoError || output_->state() == QAudio::StoppedState)
    return failStart("Test sound could not start on " + device_.deviceName().toStdString());
  setState(QMediaPlayer::PlayingState);
  return true;
}

// Usable at each stage of init(), with or without an output. The disconnect comes before stop(),
// so the stop does not reach the state handler.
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

// Resumes a paused sound only; a stopped one does not start again from here.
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

// The output's handler may already have set the stopped state; the second setState() then emits
// nothing.
void YAudioPlayer::stopSound() {
  if (output_) output_->stop();
  setState(QMediaPlayer::StoppedState);
}

void YAudioPlayer::setVolumeSound(int volume) {
  volume_ = qBound(0, volume, 100);
  if (output_) output_->setVolume(volume_ / 100.0);
}

}  // namespace rora_call
