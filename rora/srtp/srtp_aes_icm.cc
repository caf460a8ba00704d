#include "rora/srtp/srtp_aes_icm.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <srtp2/cipher.h>

#include <cstring>
#include <new>

namespace rora {
namespace {

constexpr int kAesKeyLength = 16;
constexpr int kSaltLength = 14;
constexpr int kBlock = 16;
// One IV's keystream is at most 2^16 blocks: the counter's low 16 bits, zero in every IV SRTP
// forms, count the blocks of a packet.
constexpr uint64_t kMaxKeystreamBytes = uint64_t{1} << 20;

struct AesIcmState {
  CryptoPP::CTR_Mode<CryptoPP::AES>::Encryption ctr;
  uint8_t salt[kBlock] = {};
  uint64_t keystreamUsed = 0;
  bool keyed = false;
};

srtp_err_status_t aesIcmAlloc(srtp_cipher_pointer_t* cp, int keyLength, int /*tagLength*/) {
  if (cp == nullptr || keyLength != kAesKeyLength + kSaltLength) return srtp_err_status_bad_param;
  auto* cipher = new (std::nothrow) srtp_cipher_t();
  auto* state = new (std::nothrow) AesIcmState();
  if (cipher == nullptr || state == nullptr) {
    delete cipher;
    delete state;
    return srtp_err_status_alloc_fail;
  }
  cipher->type = &srtpAesIcm128CipherType();
  cipher->state = state;
  cipher->key_len = keyLength;
  cipher->algorithm = SRTP_AES_ICM_128;
  *cp = cipher;
  return srtp_err_status_ok;
}

srtp_err_status_t aesIcmDealloc(srtp_cipher_pointer_t c) {
  if (c == nullptr) return srtp_err_status_bad_param;
  auto* state = static_cast<AesIcmState*>(c->state);
  if (state) {
    // Key material does not outlive the cipher.
    memset(state->salt, 0, sizeof(state->salt));
    delete state;
  }
  delete c;
  return srtp_err_status_ok;
}

srtp_err_status_t aesIcmInit(void* cv, const uint8_t* key) {
  auto* state = static_cast<AesIcmState*>(cv);
  if (state == nullptr || key == nullptr) return srtp_err_status_bad_param;
  memset(state->salt, 0, sizeof(state->salt));
  memcpy(state->salt, key + kAesKeyLength, kSaltLength);
  // Until an IV is set the counter is the salt itself (an all-zero IV).
  state->ctr.SetKeyWithIV(key, kAesKeyLength, state->salt, kBlock);
  state->keystreamUsed = 0;
  state->keyed = true;
  return srtp_err_status_ok;
}

srtp_err_status_t aesIcmSetIv(void* cv, uint8_t* iv, srtp_cipher_direction_t /*direction*/) {
  auto* state = static_cast<AesIcmState*>(cv);
  if (state == nullptr || iv == nullptr || !state->keyed) return srtp_err_status_bad_param;
  uint8_t counter[kBlock];
  for (int i = 0; i < kBlock; ++i) counter[i] = static_cast<uint8_t>(state->salt[i] ^ iv[i]);
  state->ctr.Resynchronize(counter, kBlock);
  state->keystreamUsed = 0;
  return srtp_err_status_ok;
}

// Encryption and decryption are the same XOR with the keystream, which a further call for the
// same IV continues.
srtp_err_status_t aesIcmEncrypt(void* cv, uint8_t* buffer, unsigned int* length) {
  auto* state = static_cast<AesIcmState*>(cv);
  if (state == nullptr || length == nullptr || !state->keyed) return srtp_err_status_bad_param;
  if (*length == 0) return srtp_err_status_ok;
  if (buffer == nullptr) return srtp_err_status_bad_param;
  if (state->keystreamUsed + *length > kMaxKeystreamBytes) return srtp_err_status_terminus;
  state->ctr.ProcessData(buffer, buffer, *length);
  state->keystreamUsed += *length;
  return srtp_err_status_ok;
}

// RFC 3711, appendix B.2: the first three keystream blocks.
const uint8_t kTestKey[kAesKeyLength + kSaltLength] = {
    0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c,
    0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd};
uint8_t kTestIv[kBlock] = {};
const uint8_t kTestPlaintext[48] = {};
const uint8_t kTestCiphertext[48] = {
    0xe0, 0x3e, 0xad, 0x09, 0x35, 0xc9, 0x5e, 0x80, 0xe1, 0x66, 0xb1, 0x6d, 0xd9, 0x2b, 0x4e, 0xb4,
    0xd2, 0x35, 0x13, 0x16, 0x2b, 0x02, 0xd0, 0xf7, 0x2a, 0x43, 0xa2, 0xfe, 0x4a, 0x5f, 0x97, 0xab,
    0x41, 0xe9, 0x5b, 0x3b, 0xb0, 0xa2, 0xe8, 0xdd, 0x47, 0x79, 0x01, 0xe4, 0xfc, 0xa8, 0x94, 0xc0};

const srtp_cipher_test_case_t kTestCase = {
    kAesKeyLength + kSaltLength, kTestKey, kTestIv, sizeof(kTestPlaintext), kTestPlaintext,
    sizeof(kTestCiphertext),     kTestCiphertext, 0, nullptr, 0, nullptr};

const srtp_cipher_type_t kAesIcm128 = {
    aesIcmAlloc,
    aesIcmDealloc,
    aesIcmInit,
    nullptr,  // no additional data
    aesIcmEncrypt,
    aesIcmEncrypt,
    aesIcmSetIv,
    nullptr,  // no tag
    "AES-128 integer counter mode",
    &kTestCase,
    SRTP_AES_ICM_128,
};

}  // namespace

const srtp_cipher_type_t& srtpAesIcm128CipherType() { return kAesIcm128; }

}  // namespace rora
