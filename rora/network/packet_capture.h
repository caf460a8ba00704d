// Capture files of received media: the recorder writes the RTP media packets a call receives,
// with their receive times; the player replays such a file into a call with the recorded timing.
//
// File layout (little-endian): the 22-byte header "RORA PACKET VER 1.0.0\n"; one text record
// (u32 length, a multiple of 16, then the text zero-padded and encrypted block by block with
// AES-256 under the capture key); then packet records until the end: i64 receive time (us),
// u32 length, the datagram as received.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/rtc/module.h"
#include "platform/rtc/process_thread.h"
#include "rora/network/yrtp_packet.h"

namespace rora {

constexpr char kPacketCaptureVersion[] = "1.0.0";
constexpr size_t kPacketCaptureHeaderSize = 22;
constexpr char kDefaultPacketCaptureKey[] = "rora.packet.capture.key.32bytes!";

// The capture key (32 bytes for AES-256) of recorder and player: kDefaultPacketCaptureKey.
std::string packetCaptureKey();

class ROraPacketRecorder {
 public:
  ROraPacketRecorder() = default;
  ~ROraPacketRecorder();
  ROraPacketRecorder(const ROraPacketRecorder&) = delete;
  ROraPacketRecorder& operator=(const ROraPacketRecorder&) = delete;

  // Replaces any file of that name and writes the header.
  void setOutputFile(const std::string& path);
  void setRecordAudio(bool on) { recordAudio_ = on; }
  void setRecordVideo(bool on) { recordVideo_ = on; }
  // The text record. Values of secret members (keys, tokens) are blanked before they are stored.
  void writeEncrypted(const std::string& text);
  // Writes audio or video RTP (as enabled); skips everything else. Takes over the reference.
  bool recordPacket(int64_t receiveTimeUs, YRTPPacketPtr packet, const uint8_t* data, size_t length);

 private:
  FILE* file_ = nullptr;
  bool recordAudio_ = true;
  bool recordVideo_ = true;
};

class ROraPacketPlayer : public webrtc::Module {
 public:
  static constexpr int kMaxRecordLength = 1500;
  static constexpr int64_t kFirstDelayMs = 1000;
  static constexpr int64_t kEndDelayMs = 5000;

  using PacketCallback = std::function<void(int64_t receiveTimeUs, const uint8_t* data, int length)>;

  ROraPacketPlayer();
  ~ROraPacketPlayer() override;
  ROraPacketPlayer(const ROraPacketPlayer&) = delete;
  ROraPacketPlayer& operator=(const ROraPacketPlayer&) = delete;

  // Before start.
  void setPacketCallback(PacketCallback callback) { callback_ = std::move(callback); }
  bool open(const std::string& path);
  void start();
  void stop();

  // The decrypted text record (its zero padding removed).
  const std::string& text() const { return text_; }

  int64_t TimeUntilNextProcess() override;
  void Process() override;

 private:
  bool readRecord(int64_t& time, uint32_t& length, uint8_t* data);
  void closeFile();

  FILE* file_ = nullptr;
  std::unique_ptr<webrtc::ProcessThread> processThread_;
  int64_t currentTime_ = -1;
  uint32_t currentLength_ = 0;
  uint8_t currentData_[kMaxRecordLength];
  std::atomic<int64_t> delayMs_{kFirstDelayMs};
  PacketCallback callback_;
  std::string text_;
  std::mutex fileLock_;
};

}  // namespace rora
