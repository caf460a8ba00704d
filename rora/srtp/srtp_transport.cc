/*
 * Turns a pair of call keys into a protecting and an unprotecting session and passes each packet
 * to the right one. classify sorts a packet into RTP or RTCP by its first two bytes and its
 * length, and refuses the rest. RTCP goes straight to the session, while RTP has its masked header
 * fields zeroed for the crypto and put back afterwards, whether that worked or not. setKeys must
 * succeed before protect or unprotect does anything but return -1.
 */
#include "rora/srtp/srtp_transport.h"

#include <cstring>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "rora/common/rtc_log.h"

namespace rora {
namespace {

// Saves and zeroes the masked RTP header fields, and puts them back.
struct MaskedFields {
  uint8_t sequence[2] = {};
  uint8_t timestamp[4] = {};

  // Zeroes bytes 2 to 3 (sequence number) and 4 to 7 (timestamp) as asked. The crypto then sees
  // zeros while the real values travel in the header, so both ends have to mask the same fields.
  void mask(uint8_t* rtp, bool seq, bool ts) {
    if (seq) {
      memcpy(sequence, rtp + 2, 2);
      memset(rtp + 2, 0, 2);
    }
    if (ts) {
      memcpy(timestamp, rtp + 4, 4);
      memset(rtp + 4, 0, 4);
    }
  }
  // Needs the flags given to mask: a field that was not saved would be overwritten with zeros.
  void restore(uint8_t* rtp, bool seq, bool ts) const {
    if (seq) memcpy(rtp + 2, sequence, 2);
    if (ts) memcpy(rtp + 4, timestamp, 4);
  }
};

}  // namespace

bool isValidSrtpMode(int mode) { return mode >= 1 && mode <= 3; }

SrtpTransport::SrtpTransport(int role, int sequenceMasking, bool timestampMasking)
    : role_(role), sequenceMasking_(sequenceMasking), timestampMasking_(timestampMasking) {}

SrtpTransport::~SrtpTransport() = default;

// The first successful call creates both sessions and later ones re-key them. If either session
// fails, both are dropped, so isKeyed never sees half a pair and the next call starts by creating
// again.
bool SrtpTransport::setKeys(int suite, const std::string& firstKey, const std::string& secondKey) {
  const std::string& protectKey = role_ == 1 ? firstKey : secondKey;
  const std::string& unprotectKey = role_ == 1 ? secondKey : firstKey;
  // Sequence masking overrides the configured suite, for RTCP as well as RTP, and the suite
  // argument is then not looked at.
  const int used = sequenceMasking_ != 0 ? kSrtpAesCm128NullAuth : suite;
  const std::vector<int> noExtensions;
  const auto* pk = reinterpret_cast<const uint8_t*>(protectKey.data());
  const auto* uk = reinterpret_cast<const uint8_t*>(unprotectKey.data());

  bool ok;
  if (!protectSession_ || !unprotectSession_) {
    protectSession_ = std::make_unique<SrtpSession>();
    unprotectSession_ = std::make_unique<SrtpSession>();
    // Has to come before SetSend, which creates the context for masked packets only when the flag
    // is already set.
    unprotectSession_->setIndexMasked(sequenceMasking_ != 0);
    ok = protectSession_->SetRecv(used, pk, protectKey.size(), noExtensions) &&
         unprotectSession_->SetSend(used, uk, unprotectKey.size(), noExtensions);
  } else {
    ok = protectSession_->UpdateRecv(used, pk, protectKey.size(), noExtensions) &&
         unprotectSession_->UpdateSend(used, uk, unprotectKey.size(), noExtensions);
  }
  if (!ok) {
    protectSession_.reset();
    unprotectSession_.reset();
    return false;
  }
  unprotectSession_->setIndexMasked(sequenceMasking_ != 0);
  return true;
}

// RTP and RTCP share a port and are told apart by the second byte without its top bit. A sender
// report, type 200, gives 72 and falls in 64 to 95, so it is RTCP; RTP payload type 96 stays 96
// with or without the marker bit. RTP using a payload type of 64 to 95 would be taken for RTCP.
SrtpTransport::PacketType SrtpTransport::classify(const uint8_t* data, int length) {
  if (data == nullptr || length <= 0) return PacketType::Invalid;
  const bool version2 = (data[0] & 0xC0) == 0x80;
  PacketType type = PacketType::Invalid;
  if (length > 3 && version2 && (data[1] & 0x7F) >= 64 && (data[1] & 0x7F) <= 95)
    type = PacketType::Rtcp;
  else if (length > 11 && version2)
    type = PacketType::Rtp;
  if (type == PacketType::Invalid || length > kSrtpMaxPacketSize) return PacketType::Invalid;
  if (type == PacketType::Rtcp && length < 4) return PacketType::Invalid;
  if (type == PacketType::Rtp && length < 12) return PacketType::Invalid;
  return type;
}

// capacity counts from the start of the buffer and includes the packet itself. The type is read
// before masking, and the header is restored before the result is looked at.
int SrtpTransport::protect(uint8_t* buffer, int length, int capacity) {
  PacketType type = classify(buffer, length);
  if (type == PacketType::Invalid) return -1;
  if (!isKeyed()) return -1;
  int out = 0;
  if (type == PacketType::Rtcp) {
    if (!protectSession_->ProtectRtcp(buffer, length, capacity, &out)) {
      RORA_LOG_ERROR("Failed to protect RTCP packet");
      return -1;
    }
    return out;
  }
  const bool seq = sequenceMasking_ != 0;
  MaskedFields saved;
  saved.mask(buffer, seq, timestampMasking_);
  bool ok = protectSession_->ProtectRtp(buffer, length, capacity, &out);
  saved.restore(buffer, seq, timestampMasking_);
  if (!ok) {
    RORA_LOG_ERROR("Failed to protect RTP packet");
    return -1;
  }
  return out;
}

// Takes the SSRC in host order and does nothing while the transport is unkeyed.
void SrtpTransport::forgetReceiveStream(uint32_t ssrc) {
  if (unprotectSession_) unprotectSession_->removeStream(ssrc);
}

int SrtpTransport::unprotect(uint8_t* buffer, int length) {
  PacketType type = classify(buffer, length);
  if (type == PacketType::Invalid) return -1;
  if (!isKeyed()) return -1;
  int out = 0;
  if (type == PacketType::Rtcp) {
    if (!unprotectSession_->UnprotectRtcp(buffer, length, &out)) {
      // Received input: a partner sending bad reports logs one line a second, not one per report.
      uint64_t unlogged = 0;
      if (rtcpFailureLog_.note(rtc::TimeMillis(), unlogged))
        RORA_LOG_ERROR("Failed to unprotect RTCP packet%s", RefusalLog::unloggedSuffix(unlogged).c_str());
      return -1;
    }
    return out;
  }
  const bool seq = sequenceMasking_ != 0;
  MaskedFields saved;
  saved.mask(buffer, seq, timestampMasking_);
  bool ok = unprotectSession_->UnprotectRtp(buffer, length, &out);
  saved.restore(buffer, seq, timestampMasking_);
  if (!ok) {
    // One line per hundred failures, and, as the packets come from outside, at most one a second:
    // each line counts the failures since the one before.
    ++failuresSinceLine_;
    uint64_t skipped = 0;
    // Failures 1, 101, 201 and so on are candidates. If 101 comes too soon after the line for 1,
    // nothing is reset, and a line at 201 reports the 199 failures before it that went unlogged.
    if (failureCount_++ % 100 == 0 && rtpFailureLog_.note(rtc::TimeMillis(), skipped)) {
      RORA_LOG_ERROR("Failed to UnprotectRtp RTP packet%s", RefusalLog::unloggedSuffix(failuresSinceLine_ - 1).c_str());
      failuresSinceLine_ = 0;
    }
    return -1;
  }
  return out;
}

}  // namespace rora
