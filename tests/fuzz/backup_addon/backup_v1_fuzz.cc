// A first-format backup file as `decodeBackupV1` reads it, under a fixed password. The first byte
// chooses how the rest is used: even, it is the file as it is; odd, it is the plaintext after the
// IV (the LZMA-alone stream), which the target encrypts as the writer does and completes with the
// final piece, so that inputs reach the decompressor. Input and output live in a scratch folder
// emptied after every input. Every outcome is a return code; anything escaping is a finding.
#include <stdlib.h>
#include <unistd.h>

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "backup_addon/src/backup_v1.h"

namespace {

const char kPassword[] = "fuzz";
const uint8_t kIv[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

std::string g_scratch;

void removeScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(g_scratch, ignored);
}

const std::string& scratchFolder() {
  if (g_scratch.empty()) {
    char pattern[] = "/tmp/backup_v1_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    g_scratch = std::string(pattern) + "/";
    atexit(removeScratch);
  }
  return g_scratch;
}

// Leading field, digest field, IV, the plaintext encrypted in whole blocks, and the final piece
// counting the plaintext's bytes in its last block.
std::string fileOfPlaintext(const uint8_t* data, size_t size) {
  const std::string keyText = dbbridge::md5Hex(reinterpret_cast<const uint8_t*>(kPassword), sizeof kPassword - 1);
  std::string padded(reinterpret_cast<const char*>(data), size);
  padded.resize((size + 15) / 16 * 16, '\0');
  std::string cipher(padded.size(), '\0');
  CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption aes;
  aes.SetKeyWithIV(reinterpret_cast<const uint8_t*>(keyText.data()), CryptoPP::AES::DEFAULT_KEYLENGTH, kIv,
                   sizeof kIv);
  if (!padded.empty())
    aes.ProcessData(reinterpret_cast<uint8_t*>(&cipher[0]), reinterpret_cast<const uint8_t*>(padded.data()),
                    padded.size());
  std::string file(4, '\x01');
  file += std::string(64, '0');
  file.append(reinterpret_cast<const char*>(kIv), sizeof kIv);
  file += cipher;
  file += static_cast<char>(size % 16);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool plaintext = data[0] & 1;
  const std::string file = plaintext ? fileOfPlaintext(data + 1, size - 1)
                                     : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string input = scratchFolder() + "backup.enc";
  {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    if (!out) return 0;
  }
  char message[dbbridge::kBackupV1MessageSize];
  message[0] = '\0';
  dbbridge::decodeBackupV1(input, scratchFolder() + "chat.db", reinterpret_cast<const uint8_t*>(kPassword),
                           sizeof kPassword - 1, message);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(scratchFolder(), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
  return 0;
}
