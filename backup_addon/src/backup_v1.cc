#include "backup_addon/src/backup_v1.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/aes.h>
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>
#include <errno.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "backup_addon/src/file_io.h"

namespace dbbridge {
namespace {

constexpr size_t kBlock = 16;
constexpr size_t kBatchSize = 65536;
constexpr size_t kLzmaHeaderSize = 13;
constexpr size_t kLeadingFieldSize = 4;
constexpr size_t kDigestFieldSize = 64;

void setMessage(char* message, const char* text) {
  if (message != nullptr) snprintf(message, kBackupV1MessageSize, "%s", text);
}

void printLine(const char* text) {
  fputs(text, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

int lzmaSetupCode(lzma_ret ret) {
  return ret == LZMA_MEM_ERROR || ret == LZMA_MEMLIMIT_ERROR ? kDecodeCantOpen : kDecodeNoDigestField;
}

// The output under construction: a new file beside the final path, renamed over it on commit and
// removed otherwise.
class PendingOutput {
 public:
  ~PendingOutput() { discard(); }

  bool create(const std::string& finalPath) {
    if (finalPath.find('\0') != std::string::npos) return false;
    struct stat existing;
    bool exists = stat(finalPath.c_str(), &existing) == 0;
    if (exists && (S_ISDIR(existing.st_mode) || access(finalPath.c_str(), W_OK) != 0)) return false;
    std::random_device random;
    for (int attempt = 0; attempt < 64; ++attempt) {
      char suffix[32];
      snprintf(suffix, sizeof suffix, ".part-%08x%08x", random(), random());
      std::string path = finalPath + suffix;
      file_ = openPath(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (file_.valid()) {
        tempPath_ = path;
        finalPath_ = finalPath;
        if (exists) fchmod(file_.get(), existing.st_mode & 07777);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  int fd() const { return file_.get(); }

  bool commit() {
    bool ok = fdatasync(file_.get()) == 0;
    ok = file_.close() && ok;
    ok = ok && rename(tempPath_.c_str(), finalPath_.c_str()) == 0;
    if (ok) tempPath_.clear();
    return ok;
  }

  void discard() {
    file_.close();
    if (!tempPath_.empty()) unlink(tempPath_.c_str());
    tempPath_.clear();
  }

 private:
  FileHandle file_;
  std::string tempPath_;
  std::string finalPath_;
};

// Feeds plaintext to the LZMA-alone decoder and writes what it produces.
class StreamDecoder {
 public:
  ~StreamDecoder() { lzma_end(&strm_); }

  // 0, or the setup failure code (-2 memory, -4 unsupported properties).
  int start(const uint8_t* header, uint64_t size) {
    if (size != UINT64_MAX) knownSize_ = size;
    lzma_ret ret = lzma_alone_decoder(&strm_, UINT64_MAX);
    if (ret != LZMA_OK) return lzmaSetupCode(ret);
    strm_.next_in = header;
    strm_.avail_in = kLzmaHeaderSize;
    strm_.next_out = out_;
    strm_.avail_out = sizeof out_;
    ret = lzma_code(&strm_, LZMA_RUN);
    if (ret != LZMA_OK) return lzmaSetupCode(ret);
    return 0;
  }

  bool ended() const { return ended_; }

  // 0, or a failure code with its message.
  int feed(const uint8_t* data, size_t count, int outFd, char* message) {
    if (count == 0) return 0;
    if (ended_) {
      // Bytes after the end mark are not part of the database.
      if (knownSize_ == 0) setMessage(message, "inProcessed == 0 && outProcessed ==0");
      return 0;
    }
    strm_.next_in = data;
    strm_.avail_in = count;
    return run(LZMA_RUN, outFd, message);
  }

  // Settles the end of the input: 0 when the stream is complete.
  int finish(int outFd, char* message) {
    if (ended_) return 0;
    strm_.next_in = nullptr;
    strm_.avail_in = 0;
    int code = run(LZMA_FINISH, outFd, message);
    if (code != 0) return code;
    if (!ended_) {
      setMessage(message, "Z_ERROR_DATA");
      return kDecodeTruncated;
    }
    return 0;
  }

 private:
  int run(lzma_action action, int outFd, char* message) {
    int idleRounds = 0;
    for (;;) {
      strm_.next_out = out_;
      strm_.avail_out = sizeof out_;
      lzma_ret ret = lzma_code(&strm_, action);
      size_t produced = sizeof out_ - strm_.avail_out;
      if (produced > 0 && !writeFull(outFd, out_, produced)) {
        setMessage(message, "Can't write to output. FAIL");
        return kDecodeWriteFail;
      }
      written_ += produced;
      // A known size ends the stream once reached, whether an end mark follows or not.
      if (ret == LZMA_STREAM_END || (knownSize_ != 0 && written_ >= knownSize_)) {
        ended_ = true;
        return 0;
      }
      if (ret == LZMA_BUF_ERROR && action == LZMA_FINISH) {
        setMessage(message, "Z_ERROR_DATA");
        return kDecodeTruncated;
      }
      if (ret != LZMA_OK) {
        setMessage(message, "Res != SZ_OK");
        return ret == LZMA_MEM_ERROR ? kDecodeCantOpen : kDecodeDataError;
      }
      // Done with this input once it is used up and the output had room to spare.
      if (strm_.avail_in == 0 && strm_.avail_out > 0 && action == LZMA_RUN) return 0;
      // liblzma reports a stall as LZMA_BUF_ERROR; this only guards against spinning.
      idleRounds = produced == 0 ? idleRounds + 1 : 0;
      if (idleRounds > 4) {
        setMessage(message, "Z_ERROR_DATA");
        return kDecodeTruncated;
      }
    }
  }

  lzma_stream strm_ = LZMA_STREAM_INIT;
  uint8_t out_[kBatchSize];
  bool ended_ = false;
  uint64_t knownSize_ = 0;  // 0: unknown (a known size of 0 is refused before)
  uint64_t written_ = 0;
};

}  // namespace

std::string md5Hex(const uint8_t* bytes, size_t count) {
  CryptoPP::Weak::MD5 md5;
  uint8_t digest[CryptoPP::Weak::MD5::DIGESTSIZE];
  md5.CalculateDigest(digest, bytes, count);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

int decodeBackupV1(const std::string& inputPath, const std::string& outputPath,
                   const uint8_t* password, size_t passwordLength, char* message) {
  if (inputPath.empty() || outputPath.empty()) {
    setMessage(message, "Input & output file path can not empty. FAIL");
    return kDecodeEmptyArgument;
  }
  if (password == nullptr || passwordLength == 0 || password[0] == 0) {
    setMessage(message, "Password can not empty. FAIL");
    return kDecodeEmptyArgument;
  }
  FileHandle input = openPath(inputPath, O_RDONLY);
  struct stat st;
  if (!input.valid() || fstat(input.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
    setMessage(message, "Can't access input file. FAIL");
    return kDecodeCantOpen;
  }
  PendingOutput output;
  if (!output.create(outputPath)) {
    printLine("Decode FAIL: can not open output file");
    return kDecodeCantOpen;
  }
  const std::string keyText = md5Hex(password, passwordLength);

  uint8_t leading[kLeadingFieldSize];
  if (readFull(input.get(), leading, sizeof leading) != static_cast<ssize_t>(sizeof leading))
    return kDecodeNoLeadingField;
  uint8_t digestField[kDigestFieldSize];
  if (readFull(input.get(), digestField, sizeof digestField) != static_cast<ssize_t>(sizeof digestField))
    return kDecodeNoDigestField;
  // The digest text itself is not shown: with the file it would give away the key text.
  printLine("MD5 read from encrypted file: ");
  uint8_t iv[kBlock];
  if (readFull(input.get(), iv, sizeof iv) != static_cast<ssize_t>(sizeof iv)) return kDecodeNoIv;

  CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption cipher;
  cipher.SetKeyWithIV(reinterpret_cast<const uint8_t*>(keyText.data()), CryptoPP::AES::DEFAULT_KEYLENGTH, iv, sizeof iv);

  uint8_t firstCipher[kBlock] = {0};
  ssize_t got = readFull(input.get(), firstCipher, kBlock);
  if (got <= 0) return kDecodeNoData;
  uint8_t previous[kBlock];  // plaintext block held back until the next read tells its length
  cipher.ProcessData(previous, firstCipher, kBlock);
  uint64_t size = 0;
  for (int i = 7; i >= 0; --i) size = (size << 8) | previous[5 + i];
  if (size == 0) return kDecodeZeroSize;

  auto decoder = std::make_unique<StreamDecoder>();
  int code = decoder->start(previous, size);
  if (code != 0) return code;
  size_t skip = kLzmaHeaderSize;  // the header went to the decoder already

  std::unique_ptr<uint8_t[]> cipherText(new uint8_t[kBatchSize]);
  std::unique_ptr<uint8_t[]> plain(new uint8_t[kBatchSize]);
  auto feedHeld = [&](size_t count) {
    size_t from = std::min(skip, count);
    skip -= from;
    return decoder->feed(previous + from, count - from, output.fd(), message);
  };
  if (got == static_cast<ssize_t>(kBlock)) {
    for (;;) {
      got = readFull(input.get(), cipherText.get(), kBatchSize);
      if (got < 0) got = 0;
      size_t n = static_cast<size_t>(got);
      size_t whole = n / kBlock * kBlock;
      if (whole > 0) {
        cipher.ProcessData(plain.get(), cipherText.get(), whole);
        code = feedHeld(kBlock);
        if (code == 0) code = decoder->feed(plain.get(), whole - kBlock, output.fd(), message);
        if (code != 0) return code;
        memcpy(previous, plain.get() + whole - kBlock, kBlock);
      }
      if (n < kBatchSize) {
        if (n > whole) {
          // The final short piece: the low 4 bits of its first byte count the meaningful bytes of
          // the last block, 0 meaning all 16.
          size_t meaningful = cipherText[whole] & 0x0F;
          code = feedHeld(meaningful == 0 ? kBlock : meaningful);
          if (code != 0) return code;
        }
        break;
      }
      if (decoder->ended()) break;
    }
  }
  code = decoder->finish(output.fd(), message);
  if (code != 0) return code;
  if (!output.commit()) {
    setMessage(message, "Can't write to output. FAIL");
    return kDecodeWriteFail;
  }
  return kDecodeOk;
}

}  // namespace dbbridge
