/*
 * Checks an AES-128 counter-mode cipher and an HMAC-SHA1 authenticator behind libsrtp's cipher and
 * auth type tables, first alone and then through a whole transport. The single-type tests call the
 * function tables in libsrtp's order: alloc, init with the key, then an IV or start before each
 * run of data. Their results are compared with published vectors written as hex. The last test
 * hands a master key to SrtpTransport and rebuilds each protected packet with Crypto++, so key
 * derivation, IV, encryption and tag must all agree byte for byte.
 */
#include <cryptopp/aes.h>
#include <cryptopp/hmac.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>
#include <gtest/gtest.h>
#include <srtp2/auth.h>
#include <srtp2/cipher.h>

#include <cstring>
#include <string>
#include <vector>

#include "rora/srtp/srtp_aes_icm.h"
#include "rora/srtp/srtp_hmac_sha1.h"
#include "rora/srtp/srtp_session.h"
#include "rora/srtp/srtp_transport.h"

namespace rora {
namespace crypto_types {
namespace {

using Bytes = std::vector<uint8_t>;

// Two hex digits make one byte, so "2b7e" gives 0x2b, 0x7e. Writing the bound as i + 1 < size
// keeps an empty string from wrapping the unsigned size, and drops an odd last digit.
Bytes unhex(const std::string& s) {
  Bytes b;
  for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return b;
}

// RFC 3711, appendix B.2.
const Bytes kSessionKey = unhex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kSessionSalt = unhex("f0f1f2f3f4f5f6f7f8f9fafbfcfd");
// Entries must stay in ascending block order, because the test only moves forward through the
// keystream. The step from 0xfeff to 0xff00 carries out of the counter's low byte.
const struct {
  uint32_t block;
  const char* keystream;
} kKeystream[] = {
    {0x0000, "e03ead0935c95e80e166b16dd92b4eb4"}, {0x0001, "d23513162b02d0f72a43a2fe4a5f97ab"},
    {0x0002, "41e95b3bb0a2e8dd477901e4fca894c0"}, {0xfeff, "ec8cdf7398607cb0f2d21675ea9ea1e4"},
    {0xff00, "362b7c3c6773516318a077d7fc5073ae"}, {0xff01, "6a2cc3787889374fbeb4c81b17ba6c44"},
};

// A cipher of the type as libsrtp makes and keys one.
struct Cipher {
  srtp_cipher_t* c = nullptr;
  // The length given to alloc covers key and salt together, 16 + 14 = 30 bytes. EXPECT is used
  // because gtest's fatal assertions cannot return from a constructor.
  explicit Cipher(const Bytes& keyAndSalt) {
    const srtp_cipher_type_t& type = srtpAesIcm128CipherType();
    EXPECT_EQ(type.alloc(&c, static_cast<int>(keyAndSalt.size()), 0), srtp_err_status_ok);
    EXPECT_EQ(type.init(c->state, keyAndSalt.data()), srtp_err_status_ok);
  }
  ~Cipher() { srtpAesIcm128CipherType().dealloc(c); }
  // The IV is taken by value so that set_iv gets a writable buffer even when the caller passes a
  // temporary.
  srtp_err_status_t setIv(Bytes iv) { return c->type->set_iv(c->state, iv.data(), srtp_direction_encrypt); }
  // Works in place. The cipher takes the length by pointer, so it points at this call's own copy
  // and the caller's count stays as it was.
  srtp_err_status_t run(uint8_t* data, unsigned int n) { return c->type->encrypt(c->state, data, &n); }
};

Bytes keyAndSalt() {
  Bytes k = kSessionKey;
  k.insert(k.end(), kSessionSalt.begin(), kSessionSalt.end());
  return k;
}

TEST(SrtpAesIcmTest, KeystreamIsTheRfcVector) {
  Cipher cipher(keyAndSalt());
  ASSERT_EQ(cipher.setIv(Bytes(16, 0)), srtp_err_status_ok);
  // Zeros in, keystream out; block by block, the blocks between skipped in one call.
  uint32_t next = 0;
  for (const auto& v : kKeystream) {
    if (v.block > next) {
      // After block 2, next is 3, so reaching 0xfeff (65279) skips 65276 blocks, or 1044416 bytes,
      // in a single call.
      Bytes skip((v.block - next) * 16);
      ASSERT_EQ(cipher.run(skip.data(), static_cast<unsigned>(skip.size())), srtp_err_status_ok);
    }
    Bytes block(16, 0);
    ASSERT_EQ(cipher.run(block.data(), 16), srtp_err_status_ok);
    EXPECT_EQ(block, unhex(v.keystream)) << std::hex << v.block;
    next = v.block + 1;
  }
}

TEST(SrtpAesIcmTest, CallsOfAnySizeContinueTheKeystreamUntilTheNextIv) {
  Cipher cipher(keyAndSalt());
  Bytes whole(100, 0x5a);
  const Bytes clear = whole;
  ASSERT_EQ(cipher.setIv(Bytes(16, 0)), srtp_err_status_ok);
  ASSERT_EQ(cipher.run(whole.data(), static_cast<unsigned>(whole.size())), srtp_err_status_ok);
  // Bytes 0 and 31 are the first byte of keystream block 0 (e0) and the last of block 1 (ab),
  // which ties the 100-byte result to the vectors before it serves as the reference below.
  EXPECT_EQ(whole[0], 0x5a ^ 0xe0);
  EXPECT_EQ(whole[31], 0x5a ^ 0xab);

  // Each split adds up to 100. Between them they end calls inside a block and on its edge, cross
  // an edge (7 then 25 ends at 32), and make an empty call that must not move the keystream.
  for (const std::vector<unsigned>& parts : {std::vector<unsigned>{1, 15, 16, 68}, {7, 25, 0, 3, 65}, {99, 1}}) {
    Bytes pieces = clear;
    ASSERT_EQ(cipher.setIv(Bytes(16, 0)), srtp_err_status_ok);
    unsigned at = 0;
    for (unsigned n : parts) {
      ASSERT_EQ(cipher.run(pieces.data() + at, n), srtp_err_status_ok);
      at += n;
    }
    EXPECT_EQ(pieces, whole);
    // Decrypting is the same operation.
    ASSERT_EQ(cipher.setIv(Bytes(16, 0)), srtp_err_status_ok);
    ASSERT_EQ(cipher.run(pieces.data(), static_cast<unsigned>(pieces.size())), srtp_err_status_ok);
    EXPECT_EQ(pieces, clear);
  }
}

TEST(SrtpAesIcmTest, RefusesOtherKeySizesAndTooLongAKeystream) {
  const srtp_cipher_type_t& type = srtpAesIcm128CipherType();
  EXPECT_EQ(type.id, static_cast<srtp_cipher_type_id_t>(SRTP_AES_ICM_128));
  // Only 30 bytes fit this type: 16 is a key without salt, 29 and 31 are one off, and 46 would be
  // a 32-byte key with its salt.
  for (int length : {16, 29, 31, 46}) {
    srtp_cipher_t* c = nullptr;
    EXPECT_EQ(type.alloc(&c, length, 0), srtp_err_status_bad_param) << length;
  }
  // 2^16 blocks per IV, no more.
  Cipher cipher(keyAndSalt());
  Bytes big(65536 * 16 + 1);
  ASSERT_EQ(cipher.setIv(Bytes(16, 0)), srtp_err_status_ok);
  // One byte over the limit refuses the whole call and uses up no keystream, which is why the next
  // call can still take all 1048576 bytes.
  EXPECT_EQ(cipher.run(big.data(), static_cast<unsigned>(big.size())), srtp_err_status_terminus);
  EXPECT_EQ(cipher.run(big.data(), static_cast<unsigned>(big.size() - 1)), srtp_err_status_ok);
  EXPECT_EQ(cipher.run(big.data(), 1), srtp_err_status_terminus);
  // A new IV starts the block allowance again.
  ASSERT_EQ(cipher.setIv(Bytes(16, 0)), srtp_err_status_ok);
  EXPECT_EQ(cipher.run(big.data(), 1), srtp_err_status_ok);
}

// RFC 2202, test cases 1 to 3, with the tag lengths SRTP uses.
TEST(SrtpHmacSha1Test, TagsAreTheRfcVectors) {
  const struct {
    Bytes key;
    Bytes data;
    const char* digest;
  } cases[] = {
      {Bytes(20, 0x0b), {'H', 'i', ' ', 'T', 'h', 'e', 'r', 'e'}, "b617318655057264e28bc0b6fb378c8ef146be00"},
      {{'J', 'e', 'f', 'e'}, unhex("7768617420646f2079612077616e7420666f72206e6f7468696e673f"),
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {Bytes(20, 0xaa), Bytes(50, 0xdd), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
  };
  const srtp_auth_type_t& type = srtpHmacSha1AuthType();
  EXPECT_EQ(type.id, static_cast<srtp_auth_type_id_t>(SRTP_HMAC_SHA1));
  for (const auto& c : cases) {
    const Bytes digest = unhex(c.digest);
    // The tag length is fixed at alloc, so each length gets its own authenticator. Shorter tags
    // are the leading bytes of the 20-byte digest.
    for (int tagLength : {20, 10, 4}) {
      srtp_auth_t* a = nullptr;
      ASSERT_EQ(type.alloc(&a, static_cast<int>(c.key.size()), tagLength), srtp_err_status_ok);
      ASSERT_EQ(a->out_len, tagLength);
      ASSERT_EQ(a->prefix_len, 0);
      ASSERT_EQ(type.init(a->state, c.key.data(), static_cast<int>(c.key.size())), srtp_err_status_ok);
      // Twice over: the authenticator is ready for the next message after a tag.
      for (int round = 0; round < 2; ++round) {
        Bytes tag(tagLength);
        ASSERT_EQ(type.start(a->state), srtp_err_status_ok);
        // In two parts, as libsrtp hashes a packet and then its roll-over counter.
        const int first = static_cast<int>(c.data.size()) / 3;
        ASSERT_EQ(type.update(a->state, c.data.data(), first), srtp_err_status_ok);
        // compute hashes the remaining bytes and then writes the tag, so the last part of a
        // message goes here and not through update.
        ASSERT_EQ(type.compute(a->state, c.data.data() + first, static_cast<int>(c.data.size()) - first, tagLength,
                               tag.data()),
                  srtp_err_status_ok);
        EXPECT_EQ(tag, Bytes(digest.begin(), digest.begin() + tagLength)) << c.digest << " " << tagLength;
      }
      ASSERT_EQ(type.dealloc(a), srtp_err_status_ok);
    }
  }
  srtp_auth_t* a = nullptr;
  // Both limits are the 20 bytes of a SHA-1 digest: first the key is one byte too long, then the
  // tag.
  EXPECT_EQ(type.alloc(&a, 21, 10), srtp_err_status_bad_param);
  EXPECT_EQ(type.alloc(&a, 20, 21), srtp_err_status_bad_param);
}

// The whole chain as a transport keys and runs it: session keys derived from the master key
// (RFC 3711, appendix B.3), each packet's counter formed from salt, SSRC and index, and the tag
// over the encrypted packet and its roll-over counter.
TEST(SrtpCryptoTypesTest, TransportProtectsWithTheRfcSessionKeys) {
  // 16 bytes of master key followed by 14 of master salt, the 30 bytes setKeys expects.
  const Bytes master = unhex("e1f97a0d3e018be0d64fa32c06de4139" "0ec675ad498afeebb6960b3aabe6");
  const Bytes cipherKey = unhex("c61e7a93744f39ee10734afe3ff7a087");
  const Bytes cipherSalt = unhex("30cbbc08863d8c85d49db34a9ae1");
  const Bytes authKey = unhex("cebe4ab1fe3776777c465212694ad1a2fe4a7645");
  const std::string masterKey(master.begin(), master.end());

  for (const int suite : {kSrtpAesCm128NullAuth, kSrtpAesCm128HmacSha1_80, kSrtpAesCm128HmacSha1_32}) {
    const int tagLength = suite == kSrtpAesCm128NullAuth ? 0 : suite == kSrtpAesCm128HmacSha1_80 ? 10 : 4;
    SrtpTransport sender(0, 0, false);
    // The same key fills both slots, so the transport's role does not affect which one protects.
    ASSERT_TRUE(sender.setKeys(suite, masterKey, masterKey));
    // The library took the engine's types (the bytes alone would not show it: its own give the same).
    EXPECT_TRUE(srtpUsesOwnCryptoTypes());
    const uint32_t ssrc = 0xcafe0102;
    // The numbers rise without wrapping, so the roll-over counter stays 0 and the packet index
    // equals the sequence number.
    for (const uint16_t seq : {uint16_t{1}, uint16_t{0x1234}, uint16_t{0x7000}}) {
      // 333 bytes of payload is 20 blocks and 13 bytes, so the last block is used only in part.
      // The trailer room is for the tag, which protect appends in place.
      Bytes packet(12 + 333 + kSrtpMaxTrailer);
      packet[0] = 0x80;
      packet[1] = 0x60;
      packet[2] = static_cast<uint8_t>(seq >> 8);
      packet[3] = static_cast<uint8_t>(seq);
      for (int i = 0; i < 4; ++i) packet[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
      for (int i = 0; i < 333; ++i) packet[12 + i] = static_cast<uint8_t>(i);
      // Copied before protect overwrites the packet with its encrypted form.
      Bytes expected(packet.begin(), packet.begin() + 12 + 333);

      // IV = (salt * 2^16) XOR (SSRC * 2^64) XOR (index * 2^16); the roll-over counter is 0.
      uint8_t iv[16] = {};
      // The 14 salt bytes leave the last two at zero for the block counter. For sequence 0x1234,
      // bytes 12 and 13 become 0x9a ^ 0x12 = 0x88 and 0xe1 ^ 0x34 = 0xd5.
      memcpy(iv, cipherSalt.data(), 14);
      for (int i = 0; i < 4; ++i) iv[4 + i] ^= packet[8 + i];
      iv[12] ^= packet[2];
      iv[13] ^= packet[3];
      CryptoPP::CTR_Mode<CryptoPP::AES>::Encryption reference;
      reference.SetKeyWithIV(cipherKey.data(), cipherKey.size(), iv, sizeof(iv));
      // Encryption starts after the 12-byte header, which stays readable but is still covered by
      // the tag below.
      reference.ProcessData(expected.data() + 12, expected.data() + 12, 333);
      if (tagLength > 0) {
        CryptoPP::HMAC<CryptoPP::SHA1> hmac(authKey.data(), authKey.size());
        hmac.Update(expected.data(), expected.size());
        const uint8_t roc[4] = {0, 0, 0, 0};
        hmac.Update(roc, 4);
        uint8_t digest[20];
        hmac.Final(digest);
        expected.insert(expected.end(), digest, digest + tagLength);
      }

      const int n = sender.protect(packet.data(), 12 + 333, static_cast<int>(packet.size()));
      ASSERT_EQ(n, 12 + 333 + tagLength);
      EXPECT_EQ(Bytes(packet.begin(), packet.begin() + n), expected) << "suite " << suite << " seq " << seq;
    }
  }
}

}  // namespace
}  // namespace crypto_types
}  // namespace rora
