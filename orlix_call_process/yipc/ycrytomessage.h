// Payload cipher of the pipe link: AES-128-CBC with PKCS#7 padding, written as lowercase
// hexadecimal text. The key and the IV are settings shared with the chat client.
#pragma once

#include <string>

namespace rora_call {

// Environment variables holding the key and the IV as 32 hexadecimal digits each.
constexpr const char* kPipeKeyVariable = "ORLIX_PIPE_KEY";
constexpr const char* kPipeIvVariable = "ORLIX_PIPE_IV";

struct PipeCipherSettings {
  std::string key;  // 16 raw bytes
  std::string iv;   // 16 raw bytes
};

// Reads both settings from the environment and removes both variables from it, also when a
// value is missing or malformed. On failure `error` names the variable and the problem (never
// the value).
bool loadPipeCipherSettings(PipeCipherSettings& settings, std::string& error);
// Exactly 32 hexadecimal digits to 16 bytes.
bool parseHexKey(const std::string& text, std::string& bytes);

class YCrytoMessage {
 public:
  static constexpr size_t kKeySize = 16;

  // Both must be 16 bytes; see isValid.
  YCrytoMessage(const std::string& key, const std::string& iv);
  bool isValid() const { return key_.size() == kKeySize && iv_.size() == kKeySize; }

  // Hexadecimal text of the cipher text; never fails.
  std::string encrypt(const std::string& plain) const;
  // False for a cipher text that is empty, not whole blocks or badly padded.
  bool decrypt(const std::string& hex, std::string& plain) const;

  static std::string toHex(const std::string& bytes);
  // Two characters at a time, read as a hexadecimal number (white space skipped, reading stops
  // at the first non-digit, a pair without a number gives 0); an odd last character alone.
  static std::string fromHex(const std::string& hex);

 private:
  const std::string key_;
  const std::string iv_;
};

}  // namespace rora_call
