// The call signal tones: one playlist of seven sounds, so starting any sound stops the one before.
// Looping tones (connecting, ringback, ringtone, reconnecting) repeat until stopped; the end-of-call
// tones play once and are not cut by stop(). GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace rora_call {

// What the player needs of a playlist player; the real one decodes the sounds and plays them with
// QAudioOutput, tests use a silent one.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  virtual void setSources(const std::vector<std::string>& urls) = 0;
  virtual void setLooping(bool loop) = 0;
  virtual void setCurrentIndex(int index) = 0;
  virtual void play() = 0;
  virtual void stop() = 0;
};

// Plays the sounds (resources as "qrc:" URLs) on the system's default sound output. A sound that
// cannot be decoded or played is logged and stays silent.
std::unique_ptr<SoundOutput> makeAudioSoundOutput();

class CallSoundPlayer {
 public:
  enum Sound {
    kConnecting = 0,
    kRingback = 1,
    kRingtone = 2,
    kEndCall = 3,
    kBusy = 4,
    kDisconnect = 5,
    kOldEndCall = 6,
  };
  static const std::vector<std::string>& soundUrls();

  // Created on first use, over the default sound output.
  static CallSoundPlayer* instance();
  explicit CallSoundPlayer(std::unique_ptr<SoundOutput> output);

  void playConnecting();
  void playRingback();
  void playRingtone();
  void playEndCall();
  void playBusy();
  void playDisconnect();
  void playOldEndCall();
  // Stops the looping sound that plays (a one-shot tone plays to its end).
  void stop();
  // Stops the reconnecting tone only.
  void stopDisconnect();

  // The end-of-call tone for the status text a window shows when a call ends.
  void playForEndStatus(int textId);

  // The looping sound that plays, or -1.
  int currentSound() const { return current_; }

 private:
  void start(int index, bool loop);

  std::unique_ptr<SoundOutput> output_;
  int current_ = -1;
};

// Makes the compiled-in sounds available as ":/sound/..." (needed once for static linking).
void registerCallSoundResources();

}  // namespace rora_call
