#include "backup_addon/src/backup_v2.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <xxhash.h>
#include <lzma.h>
#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "backup_addon/src/file_io.h"

namespace dbbridge {
namespace {

constexpr char kMagic[] = "YDB4.0";
constexpr size_t kMagicLength = 6;
constexpr uint64_t kHashStart = 14;

void printLine(const std::string& line) {
  std::string text = line + "\n";
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
}

struct LzmaStream {
  lzma_stream strm = LZMA_STREAM_INIT;
  ~LzmaStream() { lzma_end(&strm); }
};

// Hands decoded bytes to the entries in order, opening each file when the previous is complete.
class FileSink {
 public:
  explicit FileSink(const std::vector<ArchiveEntry>& entries) : entries_(entries) {}

  bool openFirst() { return openCurrent(); }
  bool done() const { return index_ >= entries_.size(); }

  // False when a file cannot be opened or written. Any number of files may be completed from one buffer of
  // decoded bytes: a limit of two would fail a good backup whose small files share a buffer.
  bool take(const uint8_t* data, size_t count) {
    while (!done()) {
      if (remaining_ == 0) {
        if (!file_.close()) return false;
        ++index_;
        if (done()) return true;
        if (!openCurrent()) return false;
        continue;
      }
      if (count == 0) return true;
      size_t n = static_cast<size_t>(std::min<uint64_t>(remaining_, count));
      if (!writeFull(file_.get(), data, n)) return false;
      data += n;
      count -= n;
      remaining_ -= n;
    }
    return true;
  }

  bool closeCurrent() { return file_.close(); }

 private:
  bool openCurrent() {
    const ArchiveEntry& e = entries_[index_];
    file_ = openPath(e.path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    remaining_ = e.fileSize;
    return file_.valid();
  }

  const std::vector<ArchiveEntry>& entries_;
  size_t index_ = 0;
  uint64_t remaining_ = 0;
  FileHandle file_;
};

}  // namespace

bool isSafeEntryName(const std::string& name) {
  if (name.find('\0') != std::string::npos) return false;
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

int decryptArchive(int inputFd, const std::string& key, int outputFd, std::string& failure) {
  uint8_t keyBytes[32] = {0};
  memcpy(keyBytes, key.data(), std::min<size_t>(key.size(), sizeof keyBytes));
  const uint8_t zeroIv[16] = {0};
  CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption cipher;
  cipher.SetKeyWithIV(keyBytes, sizeof keyBytes, zeroIv, sizeof zeroIv);
  CryptoPP::SecureWipeArray(keyBytes, sizeof keyBytes);

  std::unique_ptr<uint8_t[]> in(new uint8_t[kArchiveSegmentSize]);
  // The plaintext buffer is wiped on every way out.
  struct Plaintext {
    std::unique_ptr<uint8_t[]> bytes{new uint8_t[kArchiveSegmentSize]};
    ~Plaintext() { CryptoPP::SecureWipeArray(bytes.get(), kArchiveSegmentSize); }
  } out;
  // A read or write failure is an I/O failure, not a wrong key: it answers as the table's other I/O failures do.
  auto ioFailure = [&failure] {
    failure += "decompress fail";
    return kRestoreDecompressFail;
  };
  bool first = true;
  for (;;) {
    ssize_t got = readFull(inputFd, in.get(), kArchiveSegmentSize);
    if (got < 0) return ioFailure();
    size_t s = static_cast<size_t>(got);
    if (s == 0) break;
    // A trailing partial block is decrypted as a whole one over zero filler.
    size_t padded = (s + 15) / 16 * 16;
    memset(in.get() + s, 0, padded - s);
    cipher.Resynchronize(zeroIv, sizeof zeroIv);
    cipher.ProcessData(out.bytes.get(), in.get(), padded);
    if (first) {
      if (s < kMagicLength || memcmp(out.bytes.get(), kMagic, kMagicLength) != 0) {
        failure += "invalid signature";
        return kRestoreDecryptFail;
      }
      first = false;
    }
    if (!writeFull(outputFd, out.bytes.get(), s)) return ioFailure();
    if (s < kArchiveSegmentSize) break;
  }
  return kRestoreOk;
}

bool extractFiles(ContentReader& content, uint64_t streamBytes,
                  const std::vector<ArchiveEntry>& entries) {
  if (entries.empty()) return true;
  LzmaStream lz;
  if (lzma_stream_decoder(&lz.strm, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) return false;
  FileSink sink(entries);
  if (!sink.openFirst()) return false;

  std::unique_ptr<uint8_t[]> in(new uint8_t[kArchiveSegmentSize]);
  std::unique_ptr<uint8_t[]> out(new uint8_t[kArchiveSegmentSize]);
  lzma_action action = streamBytes == 0 ? LZMA_FINISH : LZMA_RUN;
  uint64_t remaining = streamBytes;
  lz.strm.next_out = out.get();
  lz.strm.avail_out = kArchiveSegmentSize;
  for (;;) {
    if (lz.strm.avail_in == 0 && action == LZMA_RUN) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, kArchiveSegmentSize));
      size_t got = content.read(in.get(), want);
      if (content.failed()) return false;
      remaining -= got;
      lz.strm.next_in = in.get();
      lz.strm.avail_in = got;
      if (got < want || remaining == 0 || content.atEnd()) action = LZMA_FINISH;
    }
    lzma_ret ret = lzma_code(&lz.strm, action);
    if (ret != LZMA_OK && ret != LZMA_STREAM_END) return false;
    if (lz.strm.avail_out == 0 || ret == LZMA_STREAM_END) {
      size_t produced = kArchiveSegmentSize - lz.strm.avail_out;
      if (!sink.take(out.get(), produced)) return false;
      if (sink.done()) return true;
      lz.strm.next_out = out.get();
      lz.strm.avail_out = kArchiveSegmentSize;
    }
    if (ret == LZMA_STREAM_END) {
      // The stream ended before every listed file was complete: keep what was decoded.
      return sink.closeCurrent();
    }
  }
}

int readArchive(int contentFd, const std::string& outputFolder, std::string& failure) {
  ContentReader reader(contentFd);
  uint32_t length = 0;
  reader.seek(6);
  if (reader.readU32(length) < 4) length = 0;
  if (static_cast<int32_t>(length - static_cast<uint32_t>(kHashStart)) < 0) {
    failure += "invalid hash data length";
    return kRestoreBadLength;
  }
  uint32_t stored = 0;
  reader.seek(10);
  if (reader.readU32(stored) < 4) stored = 0;

  XXH32_state_t* state = XXH32_createState();
  if (state == nullptr) throw std::bad_alloc();
  std::unique_ptr<XXH32_state_t, XXH_errorcode (*)(XXH32_state_t*)> stateOwner(state, XXH32_freeState);
  XXH32_reset(state, 0);
  {
    std::unique_ptr<uint8_t[]> piece(new uint8_t[kArchiveSegmentSize]);
    uint64_t left = length - kHashStart;
    reader.seek(kHashStart);
    while (left > 0) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(left, kArchiveSegmentSize));
      size_t got = reader.read(piece.get(), want);
      XXH32_update(state, piece.get(), got);
      left -= got;
      if (got < want) break;
    }
  }
  if (XXH32_digest(state) != stored) {
    failure += "checksum mismatch";
    return kRestoreChecksumMismatch;
  }

  reader.seek(kHashStart);
  uint32_t count = 0;
  if (reader.readU32(count) < 4) {
    failure += "EOF while restoring";
    return kRestoreEof;
  }
  std::vector<ArchiveEntry> entries;
  for (uint32_t i = 0; i < count; ++i) {
    int code = 0;
    uint32_t nameLength = 0;
    std::string name;
    uint32_t size = 0;
    size_t got = reader.readU32(nameLength);
    if (got == 0) {
      code = kEntryEnd;
    } else if (got < 4) {
      code = kEntryShortNameLength;
    } else if (nameLength > kArchiveMaxNameLength) {
      code = kEntryNameTooLong;
    } else {
      name.resize(nameLength);
      if (reader.read(&name[0], nameLength) < nameLength) {
        code = kEntryShortName;
      } else if (reader.readU32(size) < 4) {
        code = kEntryShortSize;
      } else if (size > kArchiveMaxFileSize) {
        code = kEntrySizeTooBig;
      } else if (!isSafeEntryName(name)) {
        code = kEntryUnsafeName;
      }
    }
    if (code < 0) {
      failure += "read header fail. error:" + std::to_string(code);
      return kRestoreBadHeader;
    }
    if (code == kEntryEnd || reader.atEnd()) {
      failure += "EOF while restoring";
      return kRestoreEof;
    }
    ArchiveEntry entry;
    entry.path = outputFolder + name;
    entry.fileSize = size;
    printLine("found file: " + entry.path);
    entries.push_back(std::move(entry));
  }

  printLine("start decompress");
  printLine("list_files.size(): " + std::to_string(count));
  uint64_t position = reader.position();
  uint64_t streamBytes = length > position ? length - position : 0;
  if (!extractFiles(reader, streamBytes, entries)) {
    failure += "decompress fail";
    return kRestoreDecompressFail;
  }
  return kRestoreOk;
}

int restoreArchive(const std::string& inputPath, const std::string& outputFolder,
                   const std::string& key, std::string& failure) {
  FileHandle input = openPath(inputPath, O_RDONLY);
  struct stat st;
  if (!input.valid() || fstat(input.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
    failure += "can't open input file";
    return kRestoreCantOpenInput;
  }
  if (key.empty()) return readArchive(input.get(), outputFolder, failure);

  // The decrypted content lives in an unnamed owner-only file beside the output. A folder where it cannot be
  // made (or a full disk) is an I/O failure like an output file that cannot be created.
  FileHandle content = createPrivateTempFile(parentFolderOf(outputFolder));
  if (!content.valid()) {
    failure += "decompress fail";
    return kRestoreDecompressFail;
  }
  const int decrypted = decryptArchive(input.get(), key, content.get(), failure);
  if (decrypted != kRestoreOk) return decrypted;
  input.close();
  return readArchive(content.get(), outputFolder, failure);
}

}  // namespace dbbridge
