/*
 * Keys libsrtp contexts and runs packets through them in place, while sharing one process-wide
 * libsrtp set-up among the sessions. The first key given to a session enters the library under
 * g_libraryLock, and its destructor leaves it again; the last user to leave shuts the library
 * down. The four Set and Update methods all end in setKey, which builds one policy, creates or
 * updates session_ from it and stores the tag lengths that the protect calls check room against.
 * With masked indexes, received RTP takes a path of its own that drops the SSRC's stream around
 * each packet, and rtcpStreams_ remembers which streams session_ may still hold.
 */
#include "rora/srtp/srtp_session.h"

#include <srtp2/auth.h>
#include <srtp2/cipher.h>
#include <srtp2/srtp.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <mutex>

#include "rora/common/rtc_log.h"
#include "rora/srtp/srtp_aes_icm.h"
#include "rora/srtp/srtp_hmac_sha1.h"

namespace rora {
namespace {

// Guards the two values below and is held through the whole set-up, so a session keyed during the
// self-tests waits here until the library is ready.
std::mutex g_libraryLock;
int g_libraryUsers = 0;
bool g_ownCryptoTypes = false;

// libsrtp reports events such as SSRC collisions and key limits through this handler; the sessions
// act on the returned status codes alone.
void ignoreEvents(srtp_event_data_t*) {}

// Counts the caller as a user and sets the library up when it is the first. A failed srtp_init
// leaves the count at 0, so the next caller tries again, and the caller that got false must not
// call leaveLibrary. A failed replacement is only logged: the set-up still succeeds.
bool enterLibrary() {
  std::lock_guard<std::mutex> lock(g_libraryLock);
  if (g_libraryUsers == 0) {
    if (srtp_init() != srtp_err_status_ok) {
      RORA_LOG_ERROR("Failed to init SRTP");
      return false;
    }
    srtp_install_event_handler(&ignoreEvents);
    // The library's own AES-ICM and HMAC-SHA1 set up a new crypto context for every packet;
    // ours keep one keyed AES and HMAC each. Replacing runs the types' self-tests; a type that
    // fails them is not taken and the library's own stays.
    const srtp_err_status_t cipher = srtp_replace_cipher_type(&srtpAesIcm128CipherType(), SRTP_AES_ICM_128);
    if (cipher != srtp_err_status_ok)
      RORA_LOG_ERROR("Failed to register the SRTP AES-ICM cipher, err=%d", static_cast<int>(cipher));
    const srtp_err_status_t auth = srtp_replace_auth_type(&srtpHmacSha1AuthType(), SRTP_HMAC_SHA1);
    if (auth != srtp_err_status_ok)
      RORA_LOG_ERROR("Failed to register the SRTP HMAC-SHA1, err=%d", static_cast<int>(auth));
    g_ownCryptoTypes = cipher == srtp_err_status_ok && auth == srtp_err_status_ok;
  }
  ++g_libraryUsers;
  return true;
}

// Pairs with one successful enterLibrary. After prepareSrtpLibrary's own entry succeeds the count
// stays at 1 or more, so sessions coming and going no longer shut the library down and repeat the
// self-tests.
void leaveLibrary() {
  std::lock_guard<std::mutex> lock(g_libraryLock);
  if (g_libraryUsers > 0 && --g_libraryUsers == 0) {
    srtp_shutdown();
    g_ownCryptoTypes = false;
  }
}

std::once_flag g_prepareOnce;
// Waited for at exit by its destructor.
std::future<void> g_prepared;

// Fills only the RTP and RTCP crypto parts of the policy. False for an unknown suite, with the
// policy untouched.
bool setPolicyForSuite(int suite, srtp_policy_t& policy) {
  switch (suite) {
    case kSrtpAesCm128HmacSha1_80:
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
      return true;
    case kSrtpAesCm128HmacSha1_32:
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
      // The short tag is for RTP alone: RTCP keeps the 80-bit one, so the tags are 4 and 10 bytes
      // and setKey has to store two lengths.
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
      return true;
    case kSrtpAesCm128NullAuth:
      srtp_crypto_policy_set_aes_cm_128_null_auth(&policy.rtp);
      srtp_crypto_policy_set_aes_cm_128_null_auth(&policy.rtcp);
      return true;
    default:
      return false;
  }
}

}  // namespace

// The future has to be kept: one returned by std::async waits in its destructor, so dropping it
// here would block the caller for the whole set-up.
void prepareSrtpLibrary() {
  // The preparation is a user that never leaves.
  std::call_once(g_prepareOnce, [] { g_prepared = std::async(std::launch::async, [] { enterLibrary(); }); });
}

bool srtpUsesOwnCryptoTypes() {
  std::lock_guard<std::mutex> lock(g_libraryLock);
  return g_libraryUsers > 0 && g_ownCryptoTypes;
}

SrtpSession::SrtpSession() = default;

// The contexts go before the library is left, since leaving may shut it down.
SrtpSession::~SrtpSession() {
  if (session_) srtp_dealloc(session_);
  if (maskedSession_) srtp_dealloc(maskedSession_);
  if (countedInLibrary_) leaveLibrary();
}

bool SrtpSession::SetSend(int suite, const uint8_t* key, size_t length, const std::vector<int>& ids) {
  return setKey(ssrc_any_outbound, false, suite, key, length, ids);
}

bool SrtpSession::SetRecv(int suite, const uint8_t* key, size_t length, const std::vector<int>& ids) {
  return setKey(ssrc_any_inbound, false, suite, key, length, ids);
}

bool SrtpSession::UpdateSend(int suite, const uint8_t* key, size_t length, const std::vector<int>& ids) {
  return setKey(ssrc_any_outbound, true, suite, key, length, ids);
}

bool SrtpSession::UpdateRecv(int suite, const uint8_t* key, size_t length, const std::vector<int>& ids) {
  return setKey(ssrc_any_inbound, true, suite, key, length, ids);
}

// Create and update are strict: an update needs a session and a create needs none. The library is
// entered before the suite and key are checked, so a call refused for either still leaves the
// session counted; countedInLibrary_ keeps a retry from counting twice. A failed update keeps
// session_, while a failed create leaves it null so that a create can be tried again.
bool SrtpSession::setKey(int templateType, bool update, int suite, const uint8_t* key, size_t length,
                         const std::vector<int>& ids) {
  if (update && !session_) {
    RORA_LOG_ERROR("Failed to update SRTP session: no session");
    return false;
  }
  if (!update && session_) {
    RORA_LOG_ERROR("Failed to create SRTP session: already created");
    return false;
  }
  if (!countedInLibrary_) {
    if (!enterLibrary()) return false;
    countedInLibrary_ = true;
  }
  srtp_policy_t policy;
  // The suite helper and the lines below set only some of the fields, and libsrtp reads the others
  // too.
  memset(&policy, 0, sizeof(policy));
  if (!setPolicyForSuite(suite, policy)) {
    RORA_LOG_ERROR("Failed to create SRTP session: unsupported cipher suite %d", suite);
    return false;
  }
  if (key == nullptr || length != kSrtpKeyMaterialLength) {
    RORA_LOG_ERROR("Failed to create SRTP session: invalid key");
    return false;
  }
  policy.ssrc.type = static_cast<srtp_ssrc_type_t>(templateType);
  policy.ssrc.value = 0;
  // libsrtp keeps its own copy of the key material.
  policy.key = const_cast<uint8_t*>(key);
  // Replay window in packets: one up to 1023 behind the newest can still be accepted, an older one
  // is refused.
  policy.window_size = 1024;
  // Lets a packet index be protected more than once. Masked RTP needs this, as its packets all
  // carry the same sequence number.
  policy.allow_repeat_tx = 1;
  // The policy takes a non-const pointer, so it gets a copy, which has to outlive each create and
  // update call below.
  std::vector<int> extensionIds(ids);
  if (!extensionIds.empty()) {
    policy.enc_xtn_hdr = extensionIds.data();
    policy.enc_xtn_hdr_count = static_cast<int>(extensionIds.size());
  }
  policy.next = nullptr;

  srtp_err_status_t err = update ? srtp_update(session_, &policy) : srtp_create(&session_, &policy);
  if (err != srtp_err_status_ok) {
    RORA_LOG_ERROR("Failed to %s SRTP session, err=%d", update ? "update" : "create", static_cast<int>(err));
    if (!update) session_ = nullptr;
    return false;
  }
  if (indexMasked_) {
    // Keyed as session_. Without it (a failed allocation) masked packets go through session_.
    srtp_err_status_t maskedErr;
    if (maskedSession_) {
      maskedErr = srtp_update(maskedSession_, &policy);
      if (maskedErr != srtp_err_status_ok) {
        // A context left with the old keys would fail on the new packets, so it is dropped and
        // masked RTP falls back to session_. The next update finds no masked context and tries to
        // create one.
        srtp_dealloc(maskedSession_);
        maskedSession_ = nullptr;
      }
    } else {
      srtp_t created = nullptr;
      maskedErr = srtp_create(&created, &policy);
      if (maskedErr == srtp_err_status_ok) maskedSession_ = created;
    }
    if (maskedErr != srtp_err_status_ok)
      RORA_LOG_ERROR("Failed to %s the masked SRTP context, err=%d", update ? "update" : "create",
                     static_cast<int>(maskedErr));
  }
  rtpAuthTagLength_ = policy.rtp.auth_tag_len;
  rtcpAuthTagLength_ = policy.rtcp.auth_tag_len;
  allowRepeatTx_ = policy.allow_repeat_tx != 0;
  encryptsHeaderExtensions_ = policy.enc_xtn_hdr_count > 0;
  return true;
}

// Needs the fixed 12-byte header and room for the tag. With a 10-byte tag, a 100-byte packet needs
// a capacity of 110. outLength is written only on success and may be null.
bool SrtpSession::ProtectRtp(void* packet, int length, int capacity, int* outLength) {
  if (!session_ || packet == nullptr || length < 12) return false;
  if (capacity - length < rtpAuthTagLength_) return false;
  int n = length;
  if (srtp_protect(session_, packet, &n) != srtp_err_status_ok) return false;
  if (outLength) *outLength = n;
  return true;
}

// The trailer is the index field plus the tag: with a 10-byte tag, a 100-byte report needs a
// capacity of 114.
bool SrtpSession::ProtectRtcp(void* packet, int length, int capacity, int* outLength) {
  if (!session_ || packet == nullptr) return false;
  if (capacity - length < kSrtcpIndexLength + rtcpAuthTagLength_) return false;
  int n = length;
  if (srtp_protect_rtcp(session_, packet, &n) != srtp_err_status_ok) return false;
  if (outLength) *outLength = n;
  return true;
}

bool SrtpSession::UnprotectRtp(void* packet, int length, int* outLength) {
  if (!session_ || packet == nullptr || length < 12) return false;
  if (indexMasked_) return unprotectMaskedRtp(packet, length, outLength);
  int n = length;
  srtp_err_status_t err = srtp_unprotect(session_, packet, &n);
  if (err != srtp_err_status_ok) {
    ++decryptFailureCount_;
    return false;
  }
  if (outLength) *outLength = n;
  return true;
}

// Each packet starts from the template: session_'s stream of the SSRC (its SRTCP replay state) is
// dropped first, and the stream libsrtp then creates for the packet goes with it.
bool SrtpSession::unprotectMaskedRtp(void* packet, int length, int* outLength) {
  // UnprotectRtp has checked for 12 bytes, so the SSRC at bytes 8 to 11 can be read.
  uint32_t ssrc;  // network order, as libsrtp looks streams up
  memcpy(&ssrc, static_cast<const uint8_t*>(packet) + 8, 4);
  auto held = std::find(rtcpStreams_.begin(), rtcpStreams_.end(), ssrc);
  // The entries are unique and their order does not matter, so the last one fills the gap.
  if (held != rtcpStreams_.end()) {
    srtp_remove_stream(session_, ssrc);
    *held = rtcpStreams_.back();
    rtcpStreams_.pop_back();
  }
  int n = length;
  srtp_err_status_t err;
  if (maskedSession_) {
    err = srtp_unprotect(maskedSession_, packet, &n);
    srtp_remove_stream(maskedSession_, ssrc);
  } else {
    // Without this, the stream left by the SSRC's previous packet would refuse this one as a
    // replay, both having the same index.
    srtp_remove_stream(session_, ssrc);
    err = srtp_unprotect(session_, packet, &n);
    if (err == srtp_err_status_ok) rtcpStreams_.push_back(ssrc);  // the stream stays in session_
  }
  if (err != srtp_err_status_ok) {
    ++decryptFailureCount_;
    return false;
  }
  if (outLength) *outLength = n;
  return true;
}

// Takes the SSRC in host order: 0x11223344 becomes the bytes 11 22 33 44 on either endianness,
// matching what the unprotect methods copy from packets.
void SrtpSession::removeStream(uint32_t ssrc) {
  if (!session_) return;
  const uint8_t b[4] = {static_cast<uint8_t>(ssrc >> 24), static_cast<uint8_t>(ssrc >> 16),
                        static_cast<uint8_t>(ssrc >> 8), static_cast<uint8_t>(ssrc)};
  uint32_t networkOrder;  // as libsrtp looks streams up
  memcpy(&networkOrder, b, 4);
  srtp_remove_stream(session_, networkOrder);
  rtcpStreams_.erase(std::remove(rtcpStreams_.begin(), rtcpStreams_.end(), networkOrder), rtcpStreams_.end());
}

bool SrtpSession::UnprotectRtcp(void* packet, int length, int* outLength) {
  if (!session_ || packet == nullptr) return false;
  int n = length;
  if (srtp_unprotect_rtcp(session_, packet, &n) != srtp_err_status_ok) return false;
  // The sender's SSRC is at bytes 4 to 7. It is noted once, so that the single removal in
  // unprotectMaskedRtp clears it.
  if (indexMasked_ && length >= 8) {
    uint32_t ssrc;  // network order; the stream libsrtp keeps for the report's sender
    memcpy(&ssrc, static_cast<const uint8_t*>(packet) + 4, 4);
    if (std::find(rtcpStreams_.begin(), rtcpStreams_.end(), ssrc) == rtcpStreams_.end()) rtcpStreams_.push_back(ssrc);
  }
  if (outLength) *outLength = n;
  return true;
}

}  // namespace rora
