// First backup format: one database file as an LZMA-alone stream, encrypted with AES-128-CBC
// under a key derived from the user's password.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dbbridge {

constexpr size_t kBackupV1MessageSize = 200;

// Codes of decodeBackupV1.
constexpr int kDecodeOk = 0;
constexpr int kDecodeEmptyArgument = -1;
constexpr int kDecodeCantOpen = -2;  // also the LZMA decoder's out-of-memory code
constexpr int kDecodeNoLeadingField = -3;
constexpr int kDecodeNoDigestField = -4;  // also the LZMA decoder's unsupported properties
constexpr int kDecodeNoIv = -5;
constexpr int kDecodeNoData = -6;
constexpr int kDecodeWriteFail = -7;
constexpr int kDecodeZeroSize = -8;
constexpr int kDecodeDataError = -9;   // the LZMA data is broken
constexpr int kDecodeTruncated = -10;  // the file ends before the LZMA stream does

// The key text of a password: its MD5 digest as 32 lowercase hexadecimal characters.
std::string md5Hex(const uint8_t* bytes, size_t count);

// Decodes the backup at `inputPath` into `outputPath`. The output is written to a temporary file
// beside it and renamed into place only on success, so a failure leaves an existing file as it
// was. `message` (kBackupV1MessageSize bytes, may be null) receives one text on some failures.
int decodeBackupV1(const std::string& inputPath, const std::string& outputPath,
                   const uint8_t* password, size_t passwordLength, char* message);

}  // namespace dbbridge
