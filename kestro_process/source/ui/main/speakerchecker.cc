/*
 * Stores the latest reported speaker and, while running, calls the callback about once per
 * kPeriodMs. A QTimer drives poll(), but the rtc clock compared with dueMs_ decides when a check
 * is due. The speaker id, tag and source are shared between threads under lock_; running_ and
 * dueMs_ are not, so start, stop and poll belong on the thread that owns the timer.
 */
#include "kestro_process/source/ui/main/speakerchecker.h"

#include "kestro_process/source/kestro_process/signalsender.h"
#include "platform/rtc/time_utils.h"

namespace kestro_native {

namespace {
constexpr int kPollMs = 100;
}

SpeakerChecker::SpeakerChecker(SpeakerCheckerCallback* callback, QObject* parent)
    : QObject(parent), timer_(new QTimer(this)), callback_(callback) {
  timer_->setInterval(kPollMs);
  connect(timer_, &QTimer::timeout, this, &SpeakerChecker::poll);
  connect(SignalSender::instance(), &SignalSender::actionEndMeeting, this, &SpeakerChecker::stop);
  // Emitting signalReset runs start() again, which moves the deadline a full period ahead.
  connect(this, &SpeakerChecker::signalReset, this, &SpeakerChecker::start);
}

SpeakerChecker::~SpeakerChecker() { timer_->stop(); }

void SpeakerChecker::setSource(Source source) {
  std::lock_guard<std::mutex> lock(lock_);
  source_ = std::move(source);
}

void SpeakerChecker::setSpeaker(int userId, int tag) {
  std::lock_guard<std::mutex> lock(lock_);
  currentSpeakerId_ = userId;
  speakerTag_ = tag;
}

void SpeakerChecker::validateSpeaker() {
  Source source;
  int id = 0;
  {
    std::lock_guard<std::mutex> lock(lock_);
    source = source_;
    id = currentSpeakerId_;
  }
  // Asked without our lock: the query takes the meeting's lock, under which the engine's thread
  // reports speakers to setSpeaker.
  if (!source || source(id)) return;
  std::lock_guard<std::mutex> lock(lock_);
  if (currentSpeakerId_ == id) currentSpeakerId_ = 2;  // unless a newer report came meanwhile
}

int SpeakerChecker::currentSpeaker() {
  std::lock_guard<std::mutex> lock(lock_);
  return currentSpeakerId_;
}

void SpeakerChecker::start() {
  running_ = true;
  dueMs_ = rtc::TimeMillis() + kPeriodMs;
  timer_->start();
}

void SpeakerChecker::stop() {
  running_ = false;
  timer_->stop();
  std::lock_guard<std::mutex> lock(lock_);
  currentSpeakerId_ = 2;
  speakerTag_ = 2;
}

void SpeakerChecker::poll() {
  if (!running_) return;
  const int64_t now = rtc::TimeMillis();
  if (now < dueMs_) return;
  // Counted from now, not from the missed deadline, so a late poll causes no burst: due at 3000
  // and polled at 3080, the next is due at 6080.
  dueMs_ = now + kPeriodMs;
  if (callback_) callback_->onSpeakerCheck();
}

}  // namespace kestro_native
