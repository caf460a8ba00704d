// Second backup format: AES-256-CBC in 64 KiB segments around a "YDB4.0" header, an XXH32 checksum,
// a list of carried files and one XZ stream holding those files one after the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dbbridge {

class ContentReader;

// One carried file: the output folder directly followed by the entry's name, and its size.
struct ArchiveEntry {
  std::string path;
  uint32_t fileSize = 0;
};

constexpr size_t kArchiveSegmentSize = 65536;
constexpr uint32_t kArchiveMaxNameLength = 128;
constexpr uint32_t kArchiveMaxFileSize = 2000000000u;

// Codes of restoreArchive.
constexpr int kRestoreOk = 0;
constexpr int kRestoreCantOpenInput = -1;
constexpr int kRestoreDecompressFail = -5;
constexpr int kRestoreChecksumMismatch = -102;
constexpr int kRestoreBadHeader = -103;
constexpr int kRestoreEof = -104;
constexpr int kRestoreDecryptFail = -110;
constexpr int kRestoreBadLength = -112;

// Entry codes behind "read header fail. error:" (-1 to -5 broken fields, -6 an unsafe name).
constexpr int kEntryEnd = 1;
constexpr int kEntryShortNameLength = -1;
constexpr int kEntryNameTooLong = -2;
constexpr int kEntryShortName = -3;
constexpr int kEntryShortSize = -4;
constexpr int kEntrySizeTooBig = -5;
constexpr int kEntryUnsafeName = -6;

// Restores the archive at `inputPath` into `outputFolder` (a prefix: the caller ends a folder with
// its separator). An empty key reads the input as plain content. Returns 0 or a negative code and
// appends one failure text to `failure`.
int restoreArchive(const std::string& inputPath, const std::string& outputFolder,
                   const std::string& key, std::string& failure);

// Decrypts `inputFd` segment by segment into `outputFd` (the first 32 key bytes, zero-filled). Returns 0, -110 for
// content that does not begin with the magic (a wrong key), or -5 when the input cannot be read or the output
// written.
int decryptArchive(int inputFd, const std::string& key, int outputFd, std::string& failure);

// Checks the header and checksum of decrypted content, reads the file list and extracts the files.
int readArchive(int contentFd, const std::string& outputFolder, std::string& failure);

// Decodes the next `streamBytes` bytes of `content` as XZ and cuts the output into `entries`.
bool extractFiles(ContentReader& content, uint64_t streamBytes,
                  const std::vector<ArchiveEntry>& entries);

// False for a name that would place its file outside the output folder: an absolute or
// drive-prefixed name, a ".." component (between "/" or "\\" separators), or a NUL byte.
bool isSafeEntryName(const std::string& name);

}  // namespace dbbridge
