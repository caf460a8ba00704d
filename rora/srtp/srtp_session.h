// One direction of SRTP/SRTCP over libsrtp: a session keyed with an inbound or outbound SSRC
// template, protecting or unprotecting packets in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct srtp_ctx_t_;

namespace rora {

// Crypto suites as numbered by the engine configuration.
constexpr int kSrtpAesCm128HmacSha1_80 = 1;
constexpr int kSrtpAesCm128HmacSha1_32 = 2;
constexpr int kSrtpAesCm128NullAuth = 3;
constexpr size_t kSrtpMasterKeyLength = 16;
constexpr size_t kSrtpMasterSaltLength = 14;
constexpr size_t kSrtpKeyMaterialLength = kSrtpMasterKeyLength + kSrtpMasterSaltLength;
// Index field that SRTCP appends before its tag.
constexpr int kSrtcpIndexLength = 4;

// libsrtp's set-up runs its self-tests, a few hundred milliseconds on a busy machine. This starts
// it on a thread of its own when it has not run yet and returns at once; the library then stays
// set up for the rest of the process, and sessions keyed meanwhile wait for it.
void prepareSrtpLibrary();

// Whether the set-up library runs this engine's AES-ICM cipher and HMAC-SHA1 (registered at its
// set-up) in place of its own: false before the set-up, or when they failed its self-tests.
// Read by tests: the sessions work the same either way.
bool srtpUsesOwnCryptoTypes();

class SrtpSession {
 public:
  SrtpSession();
  ~SrtpSession();
  SrtpSession(const SrtpSession&) = delete;
  SrtpSession& operator=(const SrtpSession&) = delete;

  // Creates the session with the outbound (send) or inbound (receive) SSRC template.
  bool SetSend(int suite, const uint8_t* key, size_t length, const std::vector<int>& encryptedHeaderExtensionIds);
  bool SetRecv(int suite, const uint8_t* key, size_t length, const std::vector<int>& encryptedHeaderExtensionIds);
  // Re-keys an existing session the same way.
  bool UpdateSend(int suite, const uint8_t* key, size_t length, const std::vector<int>& encryptedHeaderExtensionIds);
  bool UpdateRecv(int suite, const uint8_t* key, size_t length, const std::vector<int>& encryptedHeaderExtensionIds);

  // In place; `capacity` is the room of the buffer, which must hold the trailer too.
  bool ProtectRtp(void* packet, int length, int capacity, int* outLength);
  bool ProtectRtcp(void* packet, int length, int capacity, int* outLength);
  bool UnprotectRtp(void* packet, int length, int* outLength);
  bool UnprotectRtcp(void* packet, int length, int* outLength);

  // Every packet of a stream whose sequence number is masked carries the same index. Receiving
  // such a stream keeps no per-stream replay state, so each packet is checked afresh. Set before
  // the first key, the session keeps a second, stream-less context for those packets.
  void setIndexMasked(bool masked) { indexMasked_ = masked; }
  // Drops what the session keeps of one stream (its replay window): the stream's next packet
  // starts it again from the template.
  void removeStream(uint32_t ssrc);

 private:
  bool setKey(int templateType, bool update, int suite, const uint8_t* key, size_t length,
              const std::vector<int>& encryptedHeaderExtensionIds);

  bool unprotectMaskedRtp(void* packet, int length, int* outLength);

  srtp_ctx_t_* session_ = nullptr;
  // Masked RTP is unprotected here, from the template each time, and the stream libsrtp clones
  // for the packet is dropped at once: session_'s stream list does not churn per packet.
  srtp_ctx_t_* maskedSession_ = nullptr;
  // SSRCs (network order) whose stream SRTCP may have created in session_ since the SSRC's last
  // masked RTP packet; that packet drops the stream, as it always has.
  std::vector<uint32_t> rtcpStreams_;
  int rtpAuthTagLength_ = 0;
  int rtcpAuthTagLength_ = 0;
  bool allowRepeatTx_ = false;
  bool encryptsHeaderExtensions_ = false;
  bool countedInLibrary_ = false;
  bool indexMasked_ = false;
  int decryptFailureCount_ = 0;
};

}  // namespace rora
