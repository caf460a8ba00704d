#include "rora/network/loopback_io_module.h"

#include <cstring>

#include "rora/common/rtc_log.h"
#include "rora/network/byte_io.h"
#include "rora/network/yrtp_packet.h"

namespace rora {

LoopbackIOModule::LoopbackIOModule() : loop_(std::make_unique<evloop::EventLoop>()) {}

LoopbackIOModule::~LoopbackIOModule() {
  if (thread_.isRunning()) {
    std::lock_guard<std::mutex> lock(loopLock_);
    loop_->Stop();
  }
  if (thread_.isRunning()) thread_.join();
}

void LoopbackIOModule::start() {
  if (started_.load()) return;
  std::lock_guard<std::mutex> lock(loopLock_);
  if (thread_.isRunning()) return;  // a stop that timed out; the old loop is still ending
  if (loop_->status() == evloop::EventLoop::kStopped || loop_->status() == evloop::EventLoop::kStopping)
    loop_ = std::make_unique<evloop::EventLoop>();
  started_.store(1);
  thread_.start(*this);
}

void LoopbackIOModule::stop() {
  if (!started_.load()) return;
  started_.store(0);
  {
    std::lock_guard<std::mutex> lock(loopLock_);
    loop_->Stop();
  }
  thread_.tryJoin(kStopWaitMs);
}

void LoopbackIOModule::run() {
  evloop::EventLoop* loop;
  {
    std::lock_guard<std::mutex> lock(loopLock_);
    loop = loop_.get();
  }
  RORA_LOG("Started loopback module.");
  loop->Run();
}

void LoopbackIOModule::send(const uint8_t* data, int length, const sockaddr_storage& source) {
  if (data == nullptr || length <= 0) return;
  auto packet = std::make_shared<LoopbackPacket>();
  packet->data.reset(new uint8_t[static_cast<size_t>(length)]);
  memcpy(packet->data.get(), data, static_cast<size_t>(length));
  packet->length = length;
  memcpy(&packet->source, &source, sizeof(source));
  std::lock_guard<std::mutex> lock(loopLock_);
  loop_->QueueInLoop([this, packet] { process(*packet); });
}

void LoopbackIOModule::deliver(const uint8_t* data, int length, const sockaddr_storage& source) {
  if (callback_) callback_(data, length, source);
}

void LoopbackIOModule::process(const LoopbackPacket& packet) {
  const uint8_t* data = packet.data.get();
  const int length = packet.length;
  const uint8_t type = data[0];
  if (type == 0 || type > 15) return;

  switch (type) {
    case kYRTPRequest: {
      ByteReader r(data + 1, static_cast<size_t>(length - 1));
      uint8_t flag = 0, subCmd = 0;
      int32_t reserved = 0, seq = 0, userId = 0, token = 0;
      uint16_t cmd = 0;
      if (!(r.readUInt8(flag) && r.readInt32(reserved) && r.readInt32(seq) && r.readInt32(userId) &&
            r.readInt32(token) && r.readUInt16(cmd) && r.readUInt8(subCmd)) ||
          reserved != 0) {
        RORA_LOG("Invalid packet.");
        return;
      }
      if (cmd != kYRTPCmdInitCaller) return;
      uint8_t answer[kInitResponseSize];
      ByteWriter w(answer, sizeof(answer));
      w.writeUInt8(kYRTPResponse);
      w.writeUInt8(flag);
      w.writeInt32(0);
      w.writeInt32(seq);
      w.writeInt32(userId);
      w.writeInt32(token);
      w.writeUInt16(kYRTPCmdInitCaller);
      w.writeUInt8(2);
      w.writeUInt32(0);   // result
      w.writeInt32(10);   // value
      w.writeInt32(sessionToken_);
      deliver(answer, static_cast<int>(w.written()), packet.source);
      return;
    }
    case kYRTPAudioRtpSend:
    case 6:
    case kYRTPOtherData:
    case kYRTPVideoRtpSend: {
      // Type byte and token come first; a shorter packet has nothing to strip.
      if (length < 5) {
        RORA_LOG("Invalid packet.");
        return;
      }
      const int outLength = length - 4;
      std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(outLength)]);
      uint8_t received = type;
      if (type == kYRTPAudioRtpSend) received = kYRTPAudioRtpRecv;
      if (type == kYRTPVideoRtpSend) received = kYRTPVideoRtpRecv;
      out[0] = received;
      memcpy(out.get() + 1, data + 5, static_cast<size_t>(length - 5));
      deliver(out.get(), outLength, packet.source);
      return;
    }
    case kYRTPAudioRtcp:
    case kYRTPVideoRtcp:
      deliver(data, length, packet.source);
      return;
    default:
      return;
  }
}

}  // namespace rora
