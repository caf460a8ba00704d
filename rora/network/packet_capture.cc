#include "rora/network/packet_capture.h"

#include <cryptopp/aes.h>

#include <cstring>
#include <vector>

#include "platform/rtc/logging.h"
#include "rora/common/redact.h"
#include "rora/common/utils.h"

namespace rora {
namespace {


constexpr size_t kBlock = 16;

bool writeAll(FILE* f, const void* data, size_t n) { return n == 0 || fwrite(data, 1, n, f) == n; }

void putU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t getU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void putI64(uint8_t* p, int64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}
int64_t getI64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return static_cast<int64_t>(v);
}

bool isRecordedAudio(const YRTPPacket& p) {
  return p.msgType == kYRTPAudioRtpRecv || (p.msgType == kYRTPDirect && p.cmd == kDirectAudioRtp);
}
bool isRecordedVideo(const YRTPPacket& p) {
  return p.msgType == kYRTPVideoRtpRecv || (p.msgType == kYRTPDirect && p.cmd == kDirectVideoRtp);
}

std::string headerText() { return stringFormat("RORA PACKET VER %s\n", kPacketCaptureVersion); }

}  // namespace

std::string packetCaptureKey() { return kDefaultPacketCaptureKey; }

// ---- recorder

ROraPacketRecorder::~ROraPacketRecorder() {
  if (file_) {
    fflush(file_);
    fclose(file_);
  }
}

void ROraPacketRecorder::setOutputFile(const std::string& path) {
  RTC_LOG(LS_TRACE) << "setOutputFile: filePath=" << path;
  if (file_) fclose(file_);
  file_ = fopen(path.c_str(), "wb");
  if (!file_) {
    RTC_LOG(LS_ERROR) << "Open file for write failed, filePath=" << path;
    return;
  }
  const std::string header = headerText();
  writeAll(file_, header.data(), header.size());
}

void ROraPacketRecorder::writeEncrypted(const std::string& text) {
  if (!file_) return;
  const std::string key = packetCaptureKey();
  CryptoPP::AES::Encryption cipher;
  try {
    if (key.size() != 32) throw CryptoPP::InvalidKeyLength("AES-256", key.size());
    cipher.SetKey(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
  } catch (const CryptoPP::Exception&) {
    RTC_LOG(LS_ERROR) << "srtp_aes_expand_encryption_key failed !";
    return;
  }
  const std::string stored = redactSecrets(text);
  const size_t padded = (stored.size() + kBlock - 1) / kBlock * kBlock;
  if (padded > 0xFFFFFFFFu) return;
  std::vector<uint8_t> plain(padded, 0);
  if (!stored.empty()) memcpy(plain.data(), stored.data(), stored.size());
  std::vector<uint8_t> record(4 + padded);
  putU32(record.data(), static_cast<uint32_t>(padded));
  for (size_t off = 0; off < padded; off += kBlock) cipher.ProcessBlock(plain.data() + off, record.data() + 4 + off);
  writeAll(file_, record.data(), record.size());
}

bool ROraPacketRecorder::recordPacket(int64_t receiveTimeUs, YRTPPacketPtr packet, const uint8_t* data,
                                      size_t length) {
  YRTPPacketPtr held = std::move(packet);  // released on return
  if (!file_ || !held || data == nullptr || length == 0 || length > 0xFFFFFFFFu) return false;
  const bool audio = isRecordedAudio(*held);
  const bool video = isRecordedVideo(*held);
  if (!((audio && recordAudio_) || (video && recordVideo_))) return false;
  uint8_t head[12];
  putI64(head, receiveTimeUs);
  putU32(head + 8, static_cast<uint32_t>(length));
  return writeAll(file_, head, sizeof(head)) && writeAll(file_, data, length);
}

// ---- player

ROraPacketPlayer::ROraPacketPlayer() { memset(currentData_, 0, sizeof(currentData_)); }

ROraPacketPlayer::~ROraPacketPlayer() { stop(); }

void ROraPacketPlayer::closeFile() {
  if (file_) fclose(file_);
  file_ = nullptr;
}

bool ROraPacketPlayer::readRecord(int64_t& time, uint32_t& length, uint8_t* data) {
  uint8_t head[12];
  if (fread(head, 1, sizeof(head), file_) != sizeof(head)) return false;
  time = getI64(head);
  length = getU32(head + 8);
  if (length > static_cast<uint32_t>(kMaxRecordLength)) return false;
  return length == 0 || fread(data, 1, length, file_) == length;
}

bool ROraPacketPlayer::open(const std::string& path) {
  std::lock_guard<std::mutex> lock(fileLock_);
  closeFile();
  text_.clear();
  file_ = fopen(path.c_str(), "rb");
  if (!file_) {
    RTC_LOG(LS_ERROR) << "Open file to read failed, filepath=" << path;
    return false;
  }
  char header[kPacketCaptureHeaderSize];
  const std::string expected = headerText();
  if (fread(header, 1, sizeof(header), file_) != sizeof(header) ||
      memcmp(header, expected.data(), 16) != 0 /* "RORA PACKET VER " */) {
    RTC_LOG(LS_ERROR) << "Can not read the RORA PACKET PLAYER header !!!";
    closeFile();
    return false;
  }
  RTC_LOG(LS_TRACE) << std::string(header, sizeof(header));

  // Text record: its length must be whole blocks and present in the file.
  uint8_t lengthField[4];
  long here = ftell(file_);
  fseek(file_, 0, SEEK_END);
  long end = ftell(file_);
  fseek(file_, here, SEEK_SET);
  if (fread(lengthField, 1, 4, file_) != 4) {
    RTC_LOG(LS_ERROR) << "Can not read the text record, filepath=" << path;
    closeFile();
    return false;
  }
  const uint32_t textLength = getU32(lengthField);
  if (textLength % kBlock != 0 || static_cast<long>(textLength) > end - here - 4) {
    RTC_LOG(LS_ERROR) << "Can not read the text record, filepath=" << path;
    closeFile();
    return false;
  }
  std::vector<uint8_t> cipherText(textLength);
  if (textLength && fread(cipherText.data(), 1, textLength, file_) != textLength) {
    RTC_LOG(LS_ERROR) << "Can not read the text record, filepath=" << path;
    closeFile();
    return false;
  }
  if (textLength) {
    const std::string key = packetCaptureKey();
    CryptoPP::AES::Decryption cipher;
    try {
      if (key.size() != 32) throw CryptoPP::InvalidKeyLength("AES-256", key.size());
      cipher.SetKey(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
      std::vector<uint8_t> plain(textLength);
      for (size_t off = 0; off < textLength; off += kBlock)
        cipher.ProcessBlock(cipherText.data() + off, plain.data() + off);
      size_t n = plain.size();
      while (n > 0 && plain[n - 1] == 0) --n;
      text_.assign(reinterpret_cast<const char*>(plain.data()), n);
    } catch (const CryptoPP::Exception&) {
      RTC_LOG(LS_ERROR) << "srtp_aes_expand_decryption_key failed !";
    }
  }

  if (!readRecord(currentTime_, currentLength_, currentData_)) {
    RTC_LOG(LS_ERROR) << "Can not read first packet, filepath=" << path;
    closeFile();
    return false;
  }
  return true;
}

void ROraPacketPlayer::start() {
  RTC_LOG(LS_INFO) << "ROraPacketPlayer start !";
  if (processThread_) return;
  processThread_ = webrtc::ProcessThread::Create("ROraPacketPlayerThread");
  delayMs_ = kFirstDelayMs;
  processThread_->RegisterModule(this);
  processThread_->Start();
}

void ROraPacketPlayer::stop() {
  if (processThread_) {
    RTC_LOG(LS_INFO) << "ROraPacketPlayer stop!";
    processThread_->DeRegisterModule(this);
    processThread_->Stop();
    processThread_.reset();
  }
  std::lock_guard<std::mutex> lock(fileLock_);
  closeFile();
}

int64_t ROraPacketPlayer::TimeUntilNextProcess() { return delayMs_; }

void ROraPacketPlayer::Process() {
  std::lock_guard<std::mutex> lock(fileLock_);
  if (!file_) return;
  if (callback_) callback_(currentTime_, currentData_, static_cast<int>(currentLength_));
  int64_t nextTime = 0;
  uint32_t nextLength = 0;
  if (!readRecord(nextTime, nextLength, currentData_)) {
    RTC_LOG(LS_TRACE) << "Read end of file, stop playing !";
    closeFile();
    delayMs_ = kEndDelayMs;
    return;
  }
  // Recorded spacing, rounded to milliseconds; a corrupt time cannot overflow the sum.
  const __int128 delay = (static_cast<__int128>(nextTime) - currentTime_ + 500) / 1000;
  delayMs_ = delay > INT32_MAX ? INT32_MAX : delay < 0 ? 0 : static_cast<int64_t>(delay);
  currentTime_ = nextTime;
  currentLength_ = nextLength;
}

}  // namespace rora
