// Decides which simulcast quality a sending participant sends: a target that follows the video
// session's target bitrate under a limit, the lowest of the partners' limit (what the partners
// ask for), the encode limit (slow encoding lowers it, stable encoding raises it again) and the
// owner's limit; and a receive level (1..3) from the partners' decode times. Runs as a module of
// the owner's video coding process thread (every 500 ms); the owner feeds the checks from its
// statistics job. The group call peer and the share-screen peer use the group timing; the
// meeting peers use the meeting timing (KestroCallQualityController).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/module.h"
#include "rora/conference/groupcall/group_call_controller.h"
#include "rora/conference/groupcall/group_rora_config.h"
#include "rora/common/refusal_log.h"
#include "rora/conference/groupcall/peer_stats.h"
#include "rora/ycommon/timers.h"

namespace rora {

// Quality ids: spatial layer × 3 + temporal layer; kNoVideoQuality sends no video and ranks
// below every other id.
using QualityId = uint8_t;
constexpr QualityId kNoVideoQuality = 255;

// One row of a quality table (lowest quality first): `bitrate` is the minimum bitrate the row
// needs (kbit/s), `bitrateKbps` the bitrate it requires.
using QualityRow = groupcall::QualityProfile;
using QualityTable = std::vector<QualityRow>;

// The quality table of a simulcast section (the share's, and the meeting camera's): per spatial
// layer and temporal layer one row, id 3i + j, in kbit/s. With `accumulate` the required bitrates add up over the rows (the controller's
// table); without, each row holds its own layer's figures (the table reported to the server).
QualityTable buildShareScreenQualityTable(const GroupVideoProfile& section, bool accumulate, int baseWidth,
                                          int baseHeight);

// Bitrate range of a table in kbit/s: min = the first row's minimum; max = the top row's (or
// the row of `qualityId`, searched from the top down to the second row, else the first)
// required bitrate × (1 + paddingRatio). {0, 0} for an empty table.
struct QualityBitrateRange {
  int minKbps = 0;
  int maxKbps = 0;
};
QualityBitrateRange qualityTableRange(const QualityTable& table, float paddingRatio);
QualityBitrateRange qualityTableRange(const QualityTable& table, float paddingRatio, QualityId qualityId);

class GroupCallQualityController : public webrtc::Module {
 public:
  class Callback {
   public:
    virtual void OnRequestVideoQualitySending(QualityId qualityId) = 0;
    virtual void OnRequestVideoQualitySendingLimit(QualityId qualityId, int32_t reasons) = 0;
    virtual void OnRequestVideoQualityReceivingLimit(uint8_t level) = 0;

   protected:
    virtual ~Callback() = default;
  };

  // Why the limit moved since the last report.
  enum Reason : int32_t {
    kPartnerUp = 1,
    kPartnerDown = 2,
    kEncodeUp = 4,
    kEncodeDown = 8,
    kOwnerUp = 0x10,
    kOwnerDown = 0x20,
  };

  // Where the group and the meeting timing differ.
  struct Options {
    int32_t increaseHoldMs = 3000;      // a higher target waits this long
    int32_t decreaseHoldMs = 500;       // a lower target waits this long (0: at once)
    int32_t partnerLowerHoldMs = 5000;  // partners asking for less
    // No partner requests count as asking for no video (after the lower hold).
    bool noRequestsMeanNoVideo = false;
    // A combined limit of no video sends the lowest quality (id 0) instead.
    bool noVideoLimitSendsLowest = true;

    static Options group() { return Options(); }
    static Options meeting() {
      Options o;
      o.increaseHoldMs = 1000;
      o.decreaseHoldMs = 0;
      o.partnerLowerHoldMs = 15000;
      o.noRequestsMeanNoVideo = true;
      o.noVideoLimitSendsLowest = false;
      return o;
    }
  };

  static constexpr int64_t kProcessIntervalMs = 500;
  static constexpr int32_t kSlowHoldMs = 3000;
  static constexpr int32_t kStablePeriodMs = 15000;
  static constexpr int kMaxRaises = 4;

  // `callback` is required and not owned.
  explicit GroupCallQualityController(Callback* callback, const Options& options = Options::group());
  ~GroupCallQualityController() override = default;
  GroupCallQualityController(const GroupCallQualityController&) = delete;
  GroupCallQualityController& operator=(const GroupCallQualityController&) = delete;

  // ---- webrtc::Module
  int64_t TimeUntilNextProcess() override { return kProcessIntervalMs; }
  void Process() override;

  // Installs the table (lowest first, at least one row) once, before processing starts: every
  // limit becomes the top id, the receive level 3.
  void setupConfigs(const QualityTable& table, int maxEncodeAllowMs, int maxDecodeAllowMs);
  // The meeting form: the partners' limit starts at `initialPartnerLimit` and the combined limit
  // is reported at once with reason kPartnerDown.
  void setupConfigs(const QualityTable& table, int maxEncodeAllowMs, int maxDecodeAllowMs,
                    QualityId initialPartnerLimit);

  // The video session's target bitrate, bit/s.
  void onBitrateChanged(uint32_t bitrateBps);
  // Encode check, then decode check. Virtual: the meeting's controller runs them under its own
  // names (KestroCallQualityController).
  virtual void checkQuality(const groupcall::PeerStats& stats);
  // Partners' requests (the quality ids they ask this participant for), then as above.
  virtual void checkQuality(const groupcall::PeerStats& stats, const std::vector<QualityId>& partnerRequests);
  // The owner's limit; applied at the next Process.
  virtual void setPartnerLimit(QualityId qualityId);
  // A partner's request applied at once when it is above the target and within the limit.
  void onPartnerQualityRequest(QualityId qualityId);

  QualityId currentQuality() const { return quality_.load(); }
  // Read by tests.
  QualityId currentLimit() const { return limit_.load(); }
  QualityId partnersLimit() const { return partnersLimit_.load(); }
  // Read by tests.
  QualityId encodeLimit() const { return encodeLimit_.load(); }
  // Read by tests.
  QualityId ownerLimit() const { return ownerLimit_.load(); }
  // Read by tests.
  uint8_t receiveLimit() const { return receiveLimit_.load(); }
  uint32_t bitrateKbps() const { return bitrateKbps_.load(); }

 private:
  void checkPartners(const std::vector<QualityId>& requests);
  void checkEncode(const groupcall::PeerStats& stats);
  void checkDecode(const groupcall::PeerStats& stats);
  void installTable(const QualityTable& table, int maxEncodeAllowMs, int maxDecodeAllowMs);
  QualityTable tableCopy() const;
  int indexOf(QualityId qualityId) const;  // -1 when not in the table; lock held

  Callback* const callback_;
  const Options options_;
  mutable rtc::CriticalSection lock_;
  QualityTable config_;
  int maxEncodeAllowMs_ = 0;
  int maxDecodeAllowMs_ = 0;
  std::atomic<uint8_t> receiveLimit_{0};
  std::atomic<QualityId> encodeLimit_{0};
  std::atomic<QualityId> partnersLimit_{0};
  std::atomic<QualityId> ownerLimit_{0};
  std::atomic<QualityId> limit_{0};
  std::atomic<QualityId> quality_{0};
  std::atomic<QualityId> pending_{0};
  std::atomic<uint32_t> bitrateKbps_{0};
  std::atomic<int32_t> reasons_{0};
  ElapsedTimer increase_, decrease_;
  ElapsedTimer partnerRaise_, partnerLower_;
  ElapsedTimer encodeSlow_, encodeStable_;
  ElapsedTimer decodeSlow_, decodeStable_;
  // A partner's key-frame requests or streams can keep the times high: their lines at most once a second.
  RefusalLog highEncodeLog_, highDecodeLog_;
  int encodeIncreases_ = 0;
  int decodeIncreases_ = 0;
};

}  // namespace rora
