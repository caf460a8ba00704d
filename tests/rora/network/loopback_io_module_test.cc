/*
 * Sends hand-built datagrams through a LoopbackIOModule and checks what its receive callback gets
 * back: an answer, an echo or nothing. The fixture's callback runs on another thread and stores
 * the packets under a mutex. A test sends its packets and then calls drain(), whose marker comes
 * back last, so even the absence of a reply can be checked without a fixed sleep. This relies on
 * packets being handled in the order they were sent, which has a test of its own. The last test
 * uses a module that is never started.
 */
#include "rora/network/loopback_io_module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "rora/network/yrtp_packet.h"
#include "tests/support/log_capture.h"

namespace rora {
namespace {

using Bytes = std::vector<uint8_t>;

class LoopbackFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    module_.setReceiveCallback([this](const uint8_t* data, int length, const sockaddr_storage& source) {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.emplace_back(data, data + length);
      sources_.push_back(source);
      threads_.push_back(std::this_thread::get_id());
      changed_.notify_all();
    });
    module_.start();
  }
  // module_ is declared first and so destroyed last, after the mutex and vectors its callback
  // uses. The module therefore has to be stopped here, before the members go away.
  void TearDown() override { module_.stop(); }

  void send(const Bytes& b) {
    sockaddr_storage source{};
    source.ss_family = AF_INET;
    module_.send(b.data(), static_cast<int>(b.size()), source);
  }
  // Sends a marker that is always echoed, and waits for it: everything sent before has been handled.
  std::vector<Bytes> drain() {
    // Type 5 is echoed unchanged, so the marker can be recognised by comparing the whole packet.
    send({5, 0xEE, 0xEE, 0xEE, 0xEE});
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(2), [&] {
      return !received_.empty() && received_.back() == Bytes{5, 0xEE, 0xEE, 0xEE, 0xEE};
    });
    // Leaves the marker out of the result. If the wait timed out with nothing received, there is
    // no last element to step back over.
    std::vector<Bytes> out(received_.begin(), received_.end() - (received_.empty() ? 0 : 1));
    received_.clear();
    return out;
  }

  LoopbackIOModule module_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Bytes> received_;
  std::vector<sockaddr_storage> sources_;
  std::vector<std::thread::id> threads_;
};

// Gives seq, token and user id different byte patterns, so a test can tell which value came back
// in which place. A nonzero reserved turns the request into a malformed one.
Bytes initRequest(uint16_t cmd, int32_t reserved = 0) {
  YRTPPacketPtr p = YRTPPacket::create();
  p->setInitRequestOneToOne(cmd == 11, 0x01020304, 2, 3, "room", 1, "x", false);
  p->seq = 0x0A0B0C0D;
  p->token = 0x55667788;
  p->reserved = reserved;
  Bytes b(1500);
  int n = p->serializeTo(b.data(), 1500);
  b.resize(static_cast<size_t>(n));
  return b;
}

TEST_F(LoopbackFixture, InitRequestOfTheCallerIsAnswered) {
  send(initRequest(11));
  auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].size(), 33u);
  YRTPPacketPtr answer = YRTPPacket::create();
  ASSERT_TRUE(answer->parse(got[0].data(), got[0].size()));
  EXPECT_EQ(answer->msgType, 2);
  EXPECT_EQ(answer->flag, 0x7E);
  EXPECT_EQ(answer->cmd, 11);
  EXPECT_EQ(answer->subCmd, 2);
  EXPECT_EQ(answer->seq, 0x0A0B0C0D);
  EXPECT_EQ(answer->userId, 0x01020304);
  EXPECT_EQ(answer->result, 0);
  EXPECT_EQ(answer->value, 10);
  // parse() reports the session token here, while raw byte 14 holds 0x88, the lowest byte of the
  // request's token 0x55667788: two tokens in two places of the packet.
  EXPECT_EQ(answer->token, LoopbackIOModule::kDefaultSessionToken);
  // The header token of the answer is the request's.
  EXPECT_EQ(got[0][14], 0x88);
  EXPECT_NE(threads_[0], std::this_thread::get_id());
}

TEST_F(LoopbackFixture, OtherRequestsAreDropped) {
  send(initRequest(12));
  YRTPPacketPtr ping = YRTPPacket::create();
  ping->setPingRequest(1, 2, "p");
  Bytes b(100);
  b.resize(static_cast<size_t>(ping->serializeTo(b.data(), 100)));
  send(b);
  EXPECT_TRUE(drain().empty());
}

TEST_F(LoopbackFixture, MalformedRequestsAreReported) {
  testing_support::LogCapture log;
  // One request has a nonzero reserved field but full length, the other is cut to 20 bytes. The
  // log is counted after drain(), when both have been handled.
  send(initRequest(11, 1));
  Bytes shortHeader = initRequest(11);
  shortHeader.resize(20);
  send(shortHeader);
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(log.count("Invalid packet."), 2);
}

// A sent packet is a type byte, four token bytes and 100 bytes of payload. The echo lacks the
// token, so 105 bytes become 101 and the byte at index 5 moves to index 1.
TEST_F(LoopbackFixture, MediaComesBackWithoutToken) {
  struct Case {
    uint8_t sent;
    uint8_t back;
  } cases[] = {{3, 4}, {13, 14}, {7, 7}, {6, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.sent));
    Bytes packet(105);
    packet[0] = c.sent;
    for (size_t i = 1; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(i);
    send(packet);
    auto got = drain();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), 101u);
    EXPECT_EQ(got[0][0], c.back);
    EXPECT_TRUE(std::equal(got[0].begin() + 1, got[0].end(), packet.begin() + 5));
  }
}

TEST_F(LoopbackFixture, RtcpComesBackUnchanged) {
  for (uint8_t type : {5, 15}) {
    Bytes packet = {type, 1, 2, 3, 4, 0x80, 0xC8, 0, 1};
    send(packet);
    auto got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], packet);
  }
}

TEST_F(LoopbackFixture, PacketsShorterThanTheirHeaderAreRefused) {
  testing_support::LogCapture log;
  for (uint8_t type : {3, 6, 7, 13}) {
    send({type});
    send({type, 1, 2, 3});
  }
  EXPECT_TRUE(drain().empty());
  // Four types, each sent with one byte and with four, give eight reports.
  EXPECT_EQ(log.count("Invalid packet."), 8);
  // Exactly the header: an empty packet of the received kind.
  send({3, 1, 2, 3, 4});
  auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], Bytes{4});
}

TEST_F(LoopbackFixture, OtherKindsAreIgnored) {
  // Seven bytes are more than the five-byte header needs, so it is the type and not the length
  // that gets these ignored.
  for (uint8_t type : {0, 2, 4, 8, 9, 10, 11, 12, 14, 16, 127, 255}) send({type, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(drain().empty());
}

TEST_F(LoopbackFixture, OrderIsKept) {
  for (uint8_t i = 0; i < 100; ++i) send({3, 0, 0, 0, 0, i});
  auto got = drain();
  ASSERT_EQ(got.size(), 100u);
  // The counter is sent at index 5 and comes back at index 1, because the four token bytes are
  // removed.
  for (uint8_t i = 0; i < 100; ++i) EXPECT_EQ(got[i][1], i);
}

TEST_F(LoopbackFixture, RestartsAfterStop) {
  module_.stop();
  module_.start();
  // The callback was set once in SetUp, so it has to survive the stop and the second start.
  send({3, 0, 0, 0, 0, 9});
  auto got = drain();
  ASSERT_EQ(got.size(), 1u);
}

TEST(LoopbackIOModuleTest, StopWithoutStartAndDestructionWithQueuedPackets) {
  std::atomic<int> delivered{0};
  auto alive = std::make_shared<int>(0);
  {
    LoopbackIOModule module;
    // The captured shared_ptr makes the callback's lifetime visible: the count is 2 while the
    // module holds the callback and 1 after its destructor has released it.
    module.setReceiveCallback([&delivered, alive](const uint8_t*, int, const sockaddr_storage&) { ++delivered; });
    module.stop();
    Bytes b = {3, 0, 0, 0, 0, 1};
    sockaddr_storage source{};
    module.send(b.data(), static_cast<int>(b.size()), source);
    EXPECT_EQ(alive.use_count(), 2);  // the module holds its callback
  }
  // Destroyed with the packet still queued: nothing ran, and the callback is gone with the module.
  EXPECT_EQ(delivered.load(), 0);
  EXPECT_EQ(alive.use_count(), 1);
}

}  // namespace
}  // namespace rora
