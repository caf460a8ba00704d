// The video quality ladder: bandwidth profiles keyed by level and the manager that moves the
// current profile up and down with the measured bandwidth.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/ref_count.h"
#include "rora/ycommon/timers.h"

namespace rora {

class BandwidthProfile : public rtc::RefCountInterface {
 public:
  int32_t id = 0;
  int32_t fps = 0;
  int32_t bitrate = 0;      // kbit/s, H.264
  int32_t hevcBitrate = 0;  // kbit/s, H.265
  int32_t audioBitrate = 0;
  int32_t audioSampleRate = 0;
  int32_t audioFrameTime = 0;
  bool reserved = true;
  int32_t res = 0;  // short side in pixels, 0 = no limit
  int32_t requireRttMs = 0;
  int32_t encId = 0;
  int32_t encType = 0;
  int32_t encLevel = 0;
  std::atomic<int32_t> voteThreshold{0};
  std::atomic<int32_t> increaseVotes{0};
};

using BandwidthProfilePtr = rtc::scoped_refptr<BandwidthProfile>;

struct BandwidthProfileIntervals {
  int increaseIntervalMs = 1000;
  int decreaseIntervalMs = 1000;
  bool increaseStepByStep = false;
  float hevcCoef = 0.6f;
  int forcedResolution = 0;
};

class BandwidthProfileManager {
 public:
  class BandwidthProfileManagerCb {
   public:
    virtual ~BandwidthProfileManagerCb() = default;
    virtual int currentResolution() = 0;
    virtual int currentCodecType() = 0;
  };

  BandwidthProfileManager();
  BandwidthProfileManager(const BandwidthProfileManager&) = delete;
  BandwidthProfileManager& operator=(const BandwidthProfileManager&) = delete;

  bool loadProfiles(const std::string& text, const std::string& key);
  void dump();
  void setIntervals(const BandwidthProfileIntervals& intervals);
  void setCallback(BandwidthProfileManagerCb* callback);

  BandwidthProfilePtr currentProfile();
  BandwidthProfilePtr selectProfile(int bandwidthKbps, int avgRttMs);
  BandwidthProfilePtr profileFor(int bandwidthKbps);
  BandwidthProfilePtr profileById(int id);
  BandwidthProfilePtr highestProfile();
  BandwidthProfilePtr lowestProfile();
  BandwidthProfilePtr limitProfile();
  bool isLimited();
  void setCurrentProfile(int id);
  void setMaxProfile(int id);
  // Makes the profile of `id` the current one and the highest allowed (an id the table lacks, or
  // above the highest, changes nothing).
  void setProfileLimit(int id);
  void setStartBitrate(int kbps);
  int limitByRttAndResolution(int bandwidthKbps, int avgRttMs);

  int changeCount() const { return changeCount_.load(); }  // Read by tests: the profile stepping tests.
  int bottomCount() const { return bottomCount_.load(); }  // Read by tests: as changeCount.

 private:
  int codecType();
  static int rateOf(const BandwidthProfile& p, int codecType);
  BandwidthProfilePtr profileForCodec(int bandwidthKbps, int codecType);
  void decrease(int targetKbps, int codecType);
  void increase(int bandwidthKbps, int avgRttMs, int codecType);

  rtc::CriticalSection lock_;
  rtc::CriticalSection tableLock_;
  std::map<int, BandwidthProfilePtr> table_;
  BandwidthProfilePtr current_;
  rtc::scoped_refptr<JobTimerShared> increaseTimer_;
  rtc::scoped_refptr<JobTimerShared> decreaseTimer_;
  ActivityTracker trackers_[4];
  std::atomic<int> bottomCount_{0};
  std::atomic<int> changeCount_{0};
  std::atomic<int> lowestId_{1};
  std::atomic<int> highestId_{16};
  std::atomic<int> limitId_{16};
  BandwidthProfileIntervals intervals_;
  // Set while the session is rebuilt, read by the statistics' profile look-ups on other threads.
  std::atomic<BandwidthProfileManagerCb*> callback_{nullptr};
};

}  // namespace rora
