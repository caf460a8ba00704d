// AES-128 in SRTP's integer counter mode as a libsrtp cipher type: the key is 16 bytes of AES key
// followed by the 14-byte salt, the counter block is the salt (shifted up 16 bits) XOR the packet's
// 16-byte IV, and the keystream is AES of the counter, the counter + 1 and so on. Each cipher keeps
// one keyed AES, so setting a packet's IV costs no cipher set-up.
#pragma once

struct srtp_cipher_type_t;

namespace rora {

// Registered in libsrtp in place of its own AES-ICM-128 (libsrtp also derives session keys with it).
const srtp_cipher_type_t& srtpAesIcm128CipherType();

}  // namespace rora
