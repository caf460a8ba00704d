// SRTP protection of a peer's RTP and RTCP in one direction each: a protecting and an
// unprotecting session keyed from the call set-up, with optional sequence-number and timestamp
// masking of RTP.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rora/common/refusal_log.h"
#include "rora/srtp/srtp_session.h"

namespace rora {

constexpr int kSrtpMaxPacketSize = 2048;
// Room a caller leaves behind a packet for protect's trailer.
constexpr int kSrtpMaxTrailer = 4 + 16;

bool isValidSrtpMode(int mode);

class SrtpTransport {
 public:
  // role 1: the first key protects and the second unprotects; any other role swaps them.
  SrtpTransport(int role, int sequenceMasking, bool timestampMasking);
  virtual ~SrtpTransport();
  SrtpTransport(const SrtpTransport&) = delete;
  SrtpTransport& operator=(const SrtpTransport&) = delete;

  // Keys are 30 bytes: 16 of master key, then 14 of salt. Any failure leaves the transport unkeyed.
  bool setKeys(int suite, const std::string& firstKey, const std::string& secondKey);

  // New length or -1; `capacity` is checked for room for the trailer.
  int protect(uint8_t* buffer, int length, int capacity);
  // Verifies and decrypts in place; new length or -1.
  int unprotect(uint8_t* buffer, int length);

  bool isKeyed() const { return protectSession_ && unprotectSession_; }
  // A sender that starts its stream again (a partner back in the meeting, its sequence numbers
  // restarted) is taken afresh rather than refused as a replay of its earlier packets.
  void forgetReceiveStream(uint32_t ssrc);

 private:
  enum class PacketType { Invalid, Rtp, Rtcp };
  static PacketType classify(const uint8_t* data, int length);

  const int role_;
  // RTP unprotect failures: every hundredth is a candidate line, at most one a second.
  uint64_t failureCount_ = 0;
  uint64_t failuresSinceLine_ = 0;
  RefusalLog rtpFailureLog_;
  RefusalLog rtcpFailureLog_;
  const int sequenceMasking_;
  const bool timestampMasking_;
  std::unique_ptr<SrtpSession> protectSession_;
  std::unique_ptr<SrtpSession> unprotectSession_;
};

}  // namespace rora
