#include "orlix_call_process/source/ui/windows/callsoundplayer.h"

#include <QMediaPlayer>
#include <QMediaPlaylist>
#include <QUrl>

static void initCallSoundResources() { Q_INIT_RESOURCE(callsounds); }

namespace rora_call {
namespace {

class MediaSoundOutput : public SoundOutput {
 public:
  MediaSoundOutput() : player_(new QMediaPlayer()), playlist_(new QMediaPlaylist()) {
    player_->setPlaylist(playlist_);
  }
  void setSources(const std::vector<std::string>& urls) override {
    playlist_->clear();
    for (const std::string& u : urls) playlist_->addMedia(QUrl(QString::fromStdString(u)));
  }
  void setLooping(bool loop) override {
    playlist_->setPlaybackMode(loop ? QMediaPlaylist::CurrentItemInLoop
                                    : QMediaPlaylist::CurrentItemOnce);
  }
  void setCurrentIndex(int index) override { playlist_->setCurrentIndex(index); }
  void play() override { player_->play(); }
  void stop() override { player_->stop(); }

 private:
  // Kept for the life of the process, like the player that owns them.
  QMediaPlayer* player_;
  QMediaPlaylist* playlist_;
};

}  // namespace

void registerCallSoundResources() { initCallSoundResources(); }

std::unique_ptr<SoundOutput> makeMediaSoundOutput() {
  return std::unique_ptr<SoundOutput>(new MediaSoundOutput());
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
  static CallSoundPlayer* player = [] {
    registerCallSoundResources();
    return new CallSoundPlayer(makeMediaSoundOutput());
  }();
  return player;
}

CallSoundPlayer::CallSoundPlayer(std::unique_ptr<SoundOutput> output) : output_(std::move(output)) {
  if (output_) output_->setSources(soundUrls());
}

void CallSoundPlayer::start(int index, bool loop) {
  if (!output_) return;
  if (index == kDisconnect && current_ == kDisconnect) return;
  current_ = index;
  output_->setLooping(loop);
  output_->stop();
  output_->setCurrentIndex(index);
  output_->play();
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
