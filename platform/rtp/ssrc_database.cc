/*
 * Hands out random SSRCs and remembers those in use, so that local senders in one process do not
 * collide. All access to the set goes through lock_.
 */
#include "platform/rtp/ssrc_database.h"

#include "platform/rtc/time_utils.h"

namespace webrtc {

SSRCDatabase* SSRCDatabase::GetSSRCDatabase() {
  // Created on first use and never deleted, so it stays valid for objects destroyed during process
  // exit.
  static SSRCDatabase* database = new SSRCDatabase();
  return database;
}

SSRCDatabase::SSRCDatabase()
    : random_(static_cast<uint32_t>(rtc::SystemTimeNanos() ^ reinterpret_cast<uintptr_t>(this))) {}

uint32_t SSRCDatabase::CreateSSRC() {
  rtc::CritScope cs(&lock_);
  uint32_t ssrc;
  do {
    ssrc = static_cast<uint32_t>(random_());
  } while (ssrc == 0 || ssrcs_.count(ssrc) != 0);
  ssrcs_.insert(ssrc);
  return ssrc;
}

void SSRCDatabase::RegisterSSRC(uint32_t ssrc) {
  rtc::CritScope cs(&lock_);
  // A set keeps no count, so one ReturnSSRC frees the value however often it was registered.
  ssrcs_.insert(ssrc);
}

void SSRCDatabase::ReturnSSRC(uint32_t ssrc) {
  rtc::CritScope cs(&lock_);
  ssrcs_.erase(ssrc);
}

bool SSRCDatabase::InUse(uint32_t ssrc) const {
  rtc::CritScope cs(&lock_);
  return ssrcs_.count(ssrc) != 0;
}

}  // namespace webrtc
