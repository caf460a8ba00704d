/*
 * Records which RTP header extension uses which id, computes the space the active ones take, and
 * lets a caller walk those due for a packet with FirstDue and NextDue. The map is ordered by id,
 * and both the walk and the offsets follow that order. Lookups by type go through LowestOf, so if
 * a type has several ids, the lowest stands for it. An entry with a rate slot is held back until
 * its interval has passed.
 */
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_extension.h"

namespace webrtc {

uint8_t RtpExtensionElementLength(RtpExtensionType type) {
  switch (type) {
    case kRtpExtensionTransmissionTimeOffset:
      return kTransmissionTimeOffsetLength;
    case kRtpExtensionAudioLevel:
      return kAudioLevelLength;
    case kRtpExtensionAbsoluteSendTime:
      return kAbsoluteSendTimeLength;
    case kRtpExtensionVideoRotation:
      return kVideoRotationLength;
    case kRtpExtensionTransportSequenceNumber:
      return kTransportSequenceNumberLength;
    case kRtpExtensionSFUShort:
      return kSFUShortLength;
    case kRtpExtensionRapidSync:
      return kRapidSyncLength;
    case kRtpExtensionSFU:
      return kSFULength;
    default:
      // A type not listed has length 0: it can still be registered, but adds nothing to the
      // computed lengths.
      return 0;
  }
}

RtpHeaderExtensionMap::RtpHeaderExtensionMap(const Clock* clock)
    : clock_(clock ? clock : Clock::GetRealTimeClock()) {}

int32_t RtpHeaderExtensionMap::RegisterInternal(RtpExtensionType type, uint8_t id, bool active) {
  if (id < kRtpExtensionMinId || id > kRtpExtensionMaxId) return -1;
  auto it = entries_.find(id);
  if (it != entries_.end()) {
    // An id in use cannot change its type. Registering the same pair again only updates the active
    // flag and keeps the rate slot.
    if (it->second.type != type) return -1;
    it->second.active = active;
    return 0;
  }
  Entry entry{type, RtpExtensionElementLength(type), active, nullptr};
  entries_.emplace(id, std::move(entry));
  return 0;
}

int32_t RtpHeaderExtensionMap::Register(RtpExtensionType type, uint8_t id) {
  return RegisterInternal(type, id, true);
}

int32_t RtpHeaderExtensionMap::RegisterInactive(RtpExtensionType type, uint8_t id) {
  return RegisterInternal(type, id, false);
}

int32_t RtpHeaderExtensionMap::RegisterWithInterval(RtpExtensionType type, uint8_t id,
                                                    int64_t interval_ms) {
  int32_t result = Register(type, id);
  if (result != 0) return result;
  // Cannot be the end, as Register has just succeeded. The slot goes to the lowest id because that
  // is the entry the walk checks.
  auto it = LowestOf(type);
  if (!it->second.rate_slot) {
    it->second.rate_slot.reset(new ExtensionRateSlot{clock_, clock_->TimeInMilliseconds(), -1});
  }
  // An existing slot keeps its last send time; only the interval changes.
  it->second.rate_slot->interval_ms = interval_ms;
  return result;
}

// Removes one entry, the lowest id of the type; a higher id of the same type then takes its place.
// An unregistered type also returns 0.
int32_t RtpHeaderExtensionMap::Deregister(RtpExtensionType type) {
  auto it = LowestOf(type);
  if (it != entries_.end()) entries_.erase(it);
  return 0;
}

bool RtpHeaderExtensionMap::SetActive(RtpExtensionType type, bool active) {
  auto it = LowestOf(type);
  if (it == entries_.end()) return false;
  it->second.active = active;
  return true;
}

bool RtpHeaderExtensionMap::IsRegistered(RtpExtensionType type) const {
  return LowestOf(type) != entries_.end();
}

int32_t RtpHeaderExtensionMap::GetType(uint8_t id, RtpExtensionType* type) const {
  auto it = entries_.find(id);
  if (it == entries_.end()) return -1;
  *type = it->second.type;
  return 0;
}

int32_t RtpHeaderExtensionMap::GetId(RtpExtensionType type, uint8_t* id) const {
  auto it = LowestOf(type);
  if (it == entries_.end()) return -1;
  *id = it->first;
  return 0;
}

// Counts each active entry, whether or not its rate slot makes it due, and rounds up to whole
// 32-bit words: 9 bytes become 12, and 8 stay 8. Without active elements the header is left out as
// well, giving 0.
size_t RtpHeaderExtensionMap::TotalLength() const {
  size_t sum = 0;
  for (const auto& kv : entries_) {
    if (kv.second.active) sum += kv.second.length;
  }
  if (sum == 0) return 0;
  size_t total = kRtpOneByteHeaderLength + sum;
  return (total + 3) & ~static_cast<size_t>(3);
}

// Offset of the element from the start of the extension block, header included. Active entries
// with lower ids count even when their rate slot holds them back.
int32_t RtpHeaderExtensionMap::LengthBeforeElement(RtpExtensionType type) const {
  auto found = LowestOf(type);
  if (found == entries_.end() || !found->second.active) return -1;
  int32_t length = static_cast<int32_t>(kRtpOneByteHeaderLength);
  for (auto it = entries_.begin(); it != found; ++it) {
    if (it->second.active) length += it->second.length;
  }
  return length;
}

// Asking uses up the turn, because a positive answer stamps the slot. With an interval of 100 and
// a last time of 1000, it is false at 1099 and true at 1100, and then false until 1200. A negative
// interval is never due.
bool RtpHeaderExtensionMap::IsDue(Entry& entry) {
  if (!entry.active) return false;
  ExtensionRateSlot* slot = entry.rate_slot.get();
  if (!slot) return true;
  if (slot->interval_ms < 0) return false;
  int64_t now = slot->clock->TimeInMilliseconds();
  if (now - slot->last_time_ms < slot->interval_ms) return false;
  slot->last_time_ms = now;
  return true;
}

// The walk goes by type and resumes after the type's lowest id, so an entry of a type that is
// registered again under a higher id is passed over: reporting it would send the walk back to the
// lowest id and round again without end. The type is written once, under the id GetId gives it.
bool RtpHeaderExtensionMap::IsLowestOfItsType(std::map<uint8_t, Entry>::const_iterator it) const {
  return LowestOf(it->second.type) == it;
}

RtpExtensionType RtpHeaderExtensionMap::FirstDue() {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    // The order of the two tests matters: IsDue must not stamp the slot of an entry that is passed
    // over anyway.
    if (IsLowestOfItsType(it) && IsDue(it->second)) return it->second.type;
  }
  return kRtpExtensionNone;
}

// Continues after the given type, which must still be registered and active; otherwise the walk
// ends here.
RtpExtensionType RtpHeaderExtensionMap::NextDue(RtpExtensionType type) {
  auto it = LowestOf(type);
  if (it == entries_.end() || !it->second.active) return kRtpExtensionNone;
  for (++it; it != entries_.end(); ++it) {
    if (IsLowestOfItsType(it) && IsDue(it->second)) return it->second.type;
  }
  return kRtpExtensionNone;
}

// Counts ids, not types, so a type active under two ids counts twice.
int32_t RtpHeaderExtensionMap::ActiveCount() const {
  int32_t count = 0;
  for (const auto& kv : entries_) {
    if (kv.second.active) ++count;
  }
  return count;
}

// The map iterates in ascending id order, so the first match has the lowest id; end() means the
// type is not registered.
std::map<uint8_t, RtpHeaderExtensionMap::Entry>::iterator RtpHeaderExtensionMap::LowestOf(
    RtpExtensionType type) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->second.type == type) return it;
  }
  return entries_.end();
}

std::map<uint8_t, RtpHeaderExtensionMap::Entry>::const_iterator RtpHeaderExtensionMap::LowestOf(
    RtpExtensionType type) const {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->second.type == type) return it;
  }
  return entries_.end();
}

}  // namespace webrtc
