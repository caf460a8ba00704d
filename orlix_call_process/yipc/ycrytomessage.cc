/*
 * Turns message text into AES-CBC cipher text written as hexadecimal, and back.
 * loadPipeCipherSettings takes the key and IV out of the environment and checks them strictly
 * through parseHexKey; a YCrytoMessage built from them then serves encrypt and decrypt, which hold
 * no state between calls. fromHex converts 32 digits at a time with SSE2 and falls back to single
 * pairs, where malformed text is read leniently instead of being refused.
 */
#include "orlix_call_process/yipc/ycrytomessage.h"

#include <emmintrin.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include "orlix_call_process/yipc/yipclog.h"

namespace rora_call {

namespace {

// Built at compile time. The -1 for a non-digit lets callers test for a bad character by sign
// alone.
constexpr std::array<int8_t, 256> makeHexTable() {
  std::array<int8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  }
  return t;
}
constexpr std::array<int8_t, 256> kHexValue = makeHexTable();

inline int hexDigit(unsigned char c) { return kHexValue[c]; }

// One group of one or two characters read the way a formatted hexadecimal extraction does.
unsigned char readGroup(const char* p, size_t n) {
  size_t i = 0;
  while (i < n && isspace(static_cast<unsigned char>(p[i]))) ++i;
  bool negative = false;
  if (i < n && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
  int value = 0;
  bool any = false;
  for (; i < n; ++i) {
    int d = hexDigit(static_cast<unsigned char>(p[i]));
    if (d < 0) break;
    value = value * 16 + d;
    any = true;
  }
  if (!any) return 0;
  // The sign is applied before the cut to one byte: "-1" gives 255, while "1g" gives 1 because
  // reading stops at the "g".
  return static_cast<unsigned char>(negative ? -value : value);
}

}  // namespace

// Stricter than fromHex, which would turn a typing error into some other key. The digits are
// checked before the conversion, so `bytes` stays untouched on failure.
bool parseHexKey(const std::string& text, std::string& bytes) {
  if (text.size() != 2 * YCrytoMessage::kKeySize) return false;
  for (unsigned char c : text)
    if (hexDigit(c) < 0) return false;
  bytes = YCrytoMessage::fromHex(text);
  return true;
}

bool loadPipeCipherSettings(PipeCipherSettings& settings, std::string& error) {
  const char* names[2] = {kPipeKeyVariable, kPipeIvVariable};
  std::string* targets[2] = {&settings.key, &settings.iv};
  std::string values[2];
  bool present[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    if (const char* value = getenv(names[i])) {
      // Copied at once, because the pointer from getenv may no longer be valid after the unsetenv
      // calls below.
      values[i] = value;
      present[i] = true;
    }
  }
  // Out of the environment before anything else runs, so no process this one starts (the URL
  // opener, the browser) inherits the secret.
  for (const char* name : names) unsetenv(name);
  for (int i = 0; i < 2; ++i) {
    if (!present[i] || values[i].empty()) {
      error = std::string(names[i]) + " is not set (32 hexadecimal digits expected)";
      return false;
    }
    if (!parseHexKey(values[i], *targets[i])) {
      error = std::string(names[i]) + " is not 32 hexadecimal digits";
      return false;
    }
  }
  return true;
}

YCrytoMessage::YCrytoMessage(const std::string& key, const std::string& iv) : key_(key), iv_(iv) {}

std::string YCrytoMessage::toHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex(bytes.size() * 2, '0');
  char* out = &hex[0];
  for (unsigned char c : bytes) {
    *out++ = kDigits[c >> 4];
    *out++ = kDigits[c & 0x0F];
  }
  return hex;
}

namespace {

// 32 hexadecimal digits to 16 bytes with SSE2; false (nothing written) when any of them is not a
// digit, so the caller reads that block the lenient way.
inline bool hexBlock32(const char* in, char* out) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
  const __m128i zeroMinus = _mm_set1_epi8('0' - 1), nineePlus = _mm_set1_epi8('9' + 1);
  const __m128i aMinus = _mm_set1_epi8('a' - 1), fPlus = _mm_set1_epi8('f' + 1);
  const __m128i lowerBit = _mm_set1_epi8(0x20), nibble = _mm_set1_epi8(0x0F), nine = _mm_set1_epi8(9);
  // Computes sixteen digit values and tells whether the characters were all digits. The low nibble
  // is the value of "0" to "9"; letters need 9 more, so "b" (0x62) gives 2 + 9 = 11. Setting bit
  // 0x20 folds capitals onto small letters. The comparisons are signed, so bytes from 0x80 up
  // count as negative and fail both range tests.
  auto values = [&](__m128i x, __m128i* v) {
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(x, zeroMinus), _mm_cmplt_epi8(x, nineePlus));
    const __m128i lower = _mm_or_si128(x, lowerBit);
    const __m128i alpha = _mm_and_si128(_mm_cmpgt_epi8(lower, aMinus), _mm_cmplt_epi8(lower, fPlus));
    *v = _mm_add_epi8(_mm_and_si128(x, nibble), _mm_and_si128(alpha, nine));
    return _mm_movemask_epi8(_mm_or_si128(digit, alpha)) == 0xFFFF;
  };
  __m128i va, vb;
  if (!values(a, &va) || !values(b, &vb)) return false;
  // Each 16-bit lane holds a digit pair: the first digit in its low byte.
  const __m128i low = _mm_set1_epi16(0x00FF);
  // For the pair "4f" the lane holds 0x0F04: the low byte shifted left gives 0x40, the high byte
  // shifted down gives 0x0F, together 0x4F. Lanes never exceed 0xFF, so the packing below does not
  // saturate.
  const __m128i ra = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(va, low), 4), _mm_srli_epi16(va, 8));
  const __m128i rb = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(vb, low), 4), _mm_srli_epi16(vb, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(ra, rb));
  return true;
}

}  // namespace

std::string YCrytoMessage::fromHex(const std::string& hex) {
  std::string bytes((hex.size() + 1) / 2, '\0');
  const char* p = hex.data();
  const size_t n = hex.size();
  size_t o = 0;
  char* out = &bytes[0];
  size_t i = 0;
  for (; i + 1 < n; i += 2, ++o) {
    // Tried at every 32nd character. After a refusal the pairs of that block go through the slow
    // path, and the next block gets a new try.
    if ((i & 31) == 0 && i + 32 <= n && hexBlock32(p + i, out + o)) {
      // The loop step adds the missing 2 characters and 1 byte, making 32 and 16.
      i += 30;
      o += 15;
      continue;
    }
    int hi = hexDigit(static_cast<unsigned char>(p[i]));
    int lo = hexDigit(static_cast<unsigned char>(p[i + 1]));
    // A -1 in either digit makes the combined value negative, so one test covers both.
    if ((hi | lo) >= 0)
      out[o] = static_cast<char>((hi << 4) | lo);
    else
      out[o] = static_cast<char>(readGroup(p + i, 2));
  }
  // Reached with an odd length: "abc" gives the bytes 0xAB and 0x0C.
  if (i < n) out[o] = static_cast<char>(readGroup(p + i, 1));
  return bytes;
}

std::string YCrytoMessage::encrypt(const std::string& plain) const {
  if (!isValid()) return std::string();
  CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cipher(
      reinterpret_cast<const CryptoPP::byte*>(key_.data()), key_.size(),
      reinterpret_cast<const CryptoPP::byte*>(iv_.data()));
  std::string encrypted;
  // Padding adds 1 to 16 bytes: 15 bytes of text become 16, but 16 become 32, and empty text still
  // fills one block.
  encrypted.reserve((plain.size() / 16 + 1) * 16);
  // The source pumps everything through during construction and owns the filter and sink passed to
  // it. The cipher is only referenced, so it has to outlive the source.
  CryptoPP::StringSource source(plain, true,
                                new CryptoPP::StreamTransformationFilter(
                                    cipher, new CryptoPP::StringSink(encrypted)));
  return toHex(encrypted);
}

bool YCrytoMessage::decrypt(const std::string& hex, std::string& plain) const {
  plain.clear();
  if (!isValid()) return false;
  const std::string bytes = fromHex(hex);
  const size_t n = bytes.size();
  // ProcessData needs whole blocks, and the padding check below reads the last byte, so empty
  // input must stop here.
  if (n == 0 || n % CryptoPP::AES::BLOCKSIZE != 0) return false;
  try {
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption cipher(
        reinterpret_cast<const CryptoPP::byte*>(key_.data()), key_.size(),
        reinterpret_cast<const CryptoPP::byte*>(iv_.data()));
    // One pass straight into the result, then the PKCS #7 padding is checked and cut.
    plain.resize(n);
    cipher.ProcessData(reinterpret_cast<CryptoPP::byte*>(&plain[0]),
                       reinterpret_cast<const CryptoPP::byte*>(bytes.data()), n);
  } catch (const CryptoPP::Exception&) {
    plain.clear();
    return false;
  }
  // The last byte tells the padding length, and that many bytes must hold the same value: with 32
  // bytes ending in five 5s, 27 remain. A full block of 16s is valid and leaves nothing of that
  // block.
  const unsigned pad = static_cast<unsigned char>(plain[n - 1]);
  if (pad == 0 || pad > CryptoPP::AES::BLOCKSIZE) {
    plain.clear();
    return false;
  }
  for (size_t i = n - pad; i < n; ++i)
    if (static_cast<unsigned char>(plain[i]) != pad) {
      plain.clear();
      return false;
    }
  plain.resize(n - pad);
  YIPC_LOG(4, "decrypt success: %s", plain.c_str());
  return true;
}

}  // namespace rora_call
