/*
 * Supplies libsrtp with HMAC-SHA1 computed by Crypto++, as a table of plain functions that share
 * one heap-allocated state per auth object. Start, update and compute return bad_param until init
 * has set a key. A message is zero or more updates and then a compute, which hashes its own bytes
 * too and ends the message.
 */
#include "rora/srtp/srtp_hmac_sha1.h"

#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>
#include <srtp2/auth.h>

#include <new>

namespace rora {
namespace {

constexpr int kSha1DigestLength = 20;
// SRTP's authentication keys are 20 bytes; HMAC would take longer ones, libsrtp never asks.
constexpr int kMaxHmacKeyLength = 20;

struct HmacState {
  CryptoPP::HMAC<CryptoPP::SHA1> hmac;
  bool keyed = false;
};

srtp_err_status_t hmacAlloc(srtp_auth_pointer_t* ap, int keyLength, int outLength) {
  if (ap == nullptr || keyLength < 0 || keyLength > kMaxHmacKeyLength || outLength < 0 || outLength > kSha1DigestLength)
    return srtp_err_status_bad_param;
  auto* auth = new (std::nothrow) srtp_auth_t();
  auto* state = new (std::nothrow) HmacState();
  // Either allocation can fail alone. Deleting a null pointer does nothing, so both are released
  // and `*ap` stays untouched.
  if (auth == nullptr || state == nullptr) {
    delete auth;
    delete state;
    return srtp_err_status_alloc_fail;
  }
  auth->type = &srtpHmacSha1AuthType();
  auth->state = state;
  // Only recorded here: hmacCompute takes the tag length from its own argument.
  auth->out_len = outLength;
  auth->key_len = keyLength;
  auth->prefix_len = 0;
  *ap = auth;
  return srtp_err_status_ok;
}

srtp_err_status_t hmacDealloc(srtp_auth_pointer_t a) {
  if (a == nullptr) return srtp_err_status_bad_param;
  // The cast matters: deleting through void* would not run the HMAC's destructor.
  delete static_cast<HmacState*>(a->state);
  delete a;
  return srtp_err_status_ok;
}

srtp_err_status_t hmacInit(void* sv, const uint8_t* key, int keyLength) {
  auto* state = static_cast<HmacState*>(sv);
  if (state == nullptr || keyLength < 0 || keyLength > kMaxHmacKeyLength || (key == nullptr && keyLength > 0))
    return srtp_err_status_bad_param;
  // Keying also drops any partly hashed message.
  state->hmac.SetKey(key, static_cast<size_t>(keyLength));
  state->keyed = true;
  return srtp_err_status_ok;
}

srtp_err_status_t hmacStart(void* sv) {
  auto* state = static_cast<HmacState*>(sv);
  if (state == nullptr || !state->keyed) return srtp_err_status_bad_param;
  // Discards the bytes of an unfinished message but keeps the key.
  state->hmac.Restart();
  return srtp_err_status_ok;
}

srtp_err_status_t hmacUpdate(void* sv, const uint8_t* message, int length) {
  auto* state = static_cast<HmacState*>(sv);
  if (state == nullptr || !state->keyed || length < 0 || (message == nullptr && length > 0))
    return srtp_err_status_bad_param;
  state->hmac.Update(message, static_cast<size_t>(length));
  return srtp_err_status_ok;
}

// Hashes the last bytes, writes the tag and leaves the HMAC ready for the next message.
srtp_err_status_t hmacCompute(void* sv, const uint8_t* message, int length, int tagLength, uint8_t* tag) {
  auto* state = static_cast<HmacState*>(sv);
  if (state == nullptr || !state->keyed || tag == nullptr || tagLength < 0 || tagLength > kSha1DigestLength ||
      length < 0 || (message == nullptr && length > 0))
    return srtp_err_status_bad_param;
  // A length of 0 is valid here, for a message already fed in full through hmacUpdate.
  state->hmac.Update(message, static_cast<size_t>(length));
  // Keeps the leftmost bytes: a tagLength of 10 writes the first 10 of the 20 digest bytes.
  state->hmac.TruncatedFinal(tag, static_cast<size_t>(tagLength));
  return srtp_err_status_ok;
}

// RFC 2202, test case 1.
const uint8_t kHmacTestKey[20] = {0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b,
                              0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b};
const uint8_t kHmacTestData[8] = {'H', 'i', ' ', 'T', 'h', 'e', 'r', 'e'};
const uint8_t kHmacTestTag[20] = {0xb6, 0x17, 0x31, 0x86, 0x55, 0x05, 0x72, 0x64, 0xe2, 0x8b,
                              0xc0, 0xb6, 0xfb, 0x37, 0x8c, 0x8e, 0xf1, 0x46, 0xbe, 0x00};

const srtp_auth_test_case_t kHmacTestCase = {sizeof(kHmacTestKey), kHmacTestKey, sizeof(kHmacTestData), kHmacTestData,
                                         sizeof(kHmacTestTag), kHmacTestTag, nullptr};

// The order is positional, with compute ahead of update and start. hmacInit and hmacUpdate have
// the same signature, so swapping them would still compile.
const srtp_auth_type_t kHmacSha1 = {
    hmacAlloc, hmacDealloc, hmacInit, hmacCompute, hmacUpdate, hmacStart, "HMAC-SHA1", &kHmacTestCase, SRTP_HMAC_SHA1,
};

}  // namespace

const srtp_auth_type_t& srtpHmacSha1AuthType() { return kHmacSha1; }

}  // namespace rora
