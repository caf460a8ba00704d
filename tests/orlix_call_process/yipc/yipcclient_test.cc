/*
 * Runs the FIFO pipe client against a fake chat client and checks what crosses in each direction,
 * which state the client reports and what it logs. Log lines go through a sink into a global list
 * behind a mutex, because the client's own threads log as well as the test; the fixture installs
 * the sink and empties the list before each test. Receiver gathers the callbacks and lets a test
 * wait for them with a time limit. The fake chat client and the receiver are declared before the
 * client, so they outlive it and stay usable until its destructor has finished.
 */
#include "orlix_call_process/yipc/yipcclient.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orlix_call_process/yipc/yipclog.h"
#include "tests/support/chat_client/fake_chat_client.h"
#include "tests/support/wait_until.h"

namespace {

using rora_call::YIpcClient;
using rora_call::YIpcClientFifo;
using testsupport::FakeChatClient;

std::mutex g_logMutex;
std::vector<std::string> g_logLines;

// Stores a line as its level, a space and the formatted text, for example "1 WriteFile failed".
// Text beyond 511 characters is cut.
void captureSink(int level, const char*, int, const char* format, va_list args) {
  char text[512];
  vsnprintf(text, sizeof(text), format, args);
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_logLines.push_back(std::to_string(level) + " " + text);
}

// Compares whole lines, so the level has to match as well as the text.
bool logged(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  for (const auto& l : g_logLines)
    if (l == line) return true;
  return false;
}

class Receiver : public rora_call::YIpcCallBack {
 public:
  void onReceive(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    reads_.push_back(text);
    // A pipe keeps no borders between writes, so tests compare the joined text and not the single
    // reads.
    received_ += text;
    cv_.notify_all();
  }
  // Waits until the concatenated reads hold `bytes` bytes.
  bool waitFor(size_t bytes, int ms = 3000) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked before sleeping and after each wake-up, so data that came before
    // the call is not missed.
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return received_.size() >= bytes; });
  }
  std::string received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  void onClosed() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // A count rather than a flag, so that a second call would show.
    ++closed_;
    cv_.notify_all();
  }
  bool waitClosed(int ms = 3000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return closed_ > 0; });
  }
  int closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> reads_;
  std::string received_;
  int closed_ = 0;
};

class YIpcClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rora_call::setIpcLogSink(&captureSink);
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logLines.clear();
  }
  void TearDown() override { rora_call::setIpcLogSink(nullptr); }

  static YIpcClientFifo::Options fastOptions() {
    YIpcClientFifo::Options o;
    // Limits the wait for a reader on the send pipe, which keeps the tests without a reader short.
    o.openWaitMs = 100;
    return o;
  }
};

TEST_F(YIpcClientTest, PipePairMustNameExactlyTwoPipes) {
  FakeChatClient chat(FakeChatClient::testSettings());
  Receiver receiver;
  // fields is the number the log line must give. An empty field between two semicolons counts, so
  // "a;;b" has 3, while an empty pair has none.
  struct Case { std::string pair; int fields; } cases[] = {
      {chat.toChatPath(), 1},
      {chat.pipePair() + ";" + chat.fromChatPath(), 3},
      {chat.toChatPath() + ";;" + chat.fromChatPath(), 3},
      {"", 0},
  };
  for (const auto& c : cases) {
    YIpcClient client(c.pair, &receiver, fastOptions());
    EXPECT_EQ(client.getState(), 1) << c.pair;
    EXPECT_TRUE(logged("1 wrong ipcId, num=" + std::to_string(c.fields))) << c.pair;
  }
  // A trailing semicolon is fine.
  YIpcClient client(chat.pipePair() + ";", &receiver, fastOptions());
  EXPECT_EQ(client.getState(), 0);
}

TEST_F(YIpcClientTest, MovesFramesBothWays) {
  FakeChatClient chat(FakeChatClient::testSettings());
  Receiver receiver;
  YIpcClient client(chat.pipePair(), &receiver, fastOptions());
  ASSERT_EQ(client.getState(), 0);
  ASSERT_TRUE(chat.connect(1000));
  // 0 says the frame was queued, not that the other side has it.
  EXPECT_EQ(client.send("one"), 0);
  EXPECT_EQ(client.send("two"), 0);
  std::string frame;
  ASSERT_TRUE(chat.readFrame(frame, 2000));
  EXPECT_EQ(frame, "one");
  ASSERT_TRUE(chat.readFrame(frame, 2000));
  EXPECT_EQ(frame, "two");

  // Received bytes are passed on as they are, '$' included; cutting them into frames is not the
  // client's job.
  ASSERT_TRUE(chat.writeRaw("a$b$"));
  ASSERT_TRUE(receiver.waitFor(4));
  EXPECT_EQ(receiver.received(), "a$b$");
}

// The chat client closing its end is told once, after what it wrote; this side's own stop is not.
TEST_F(YIpcClientTest, TheOtherSideClosingTheReceivePipeIsToldOnce) {
  FakeChatClient chat(FakeChatClient::testSettings());
  Receiver receiver;
  {
    YIpcClient client(chat.pipePair(), &receiver, fastOptions());
    ASSERT_EQ(client.getState(), 0);
    ASSERT_TRUE(chat.connect(1000));
    ASSERT_TRUE(chat.writeRaw("last$"));
    chat.closeWriteEnd();
    // The close is told only after the data, so the text can be compared without another wait.
    ASSERT_TRUE(receiver.waitClosed());
    EXPECT_EQ(receiver.received(), "last$");
  }
  // Read after the client is destroyed, so a further call during its shutdown would be counted
  // too.
  EXPECT_EQ(receiver.closed(), 1);
  FakeChatClient other(FakeChatClient::testSettings());
  Receiver stopped;
  {
    YIpcClient client(other.pipePair(), &stopped, fastOptions());
    ASSERT_TRUE(other.connect(1000));
  }
  EXPECT_EQ(stopped.closed(), 0);
}

TEST_F(YIpcClientTest, ReadIsCutAtItsFirstNul) {
  FakeChatClient chat(FakeChatClient::testSettings());
  Receiver receiver;
  YIpcClient client(chat.pipePair(), &receiver, fastOptions());
  ASSERT_TRUE(chat.connect(1000));
  // The explicit length of 5 keeps the NUL and the "cd" behind it in the text that is written.
  ASSERT_TRUE(chat.writeRaw(std::string("ab\0cd", 5)));
  ASSERT_TRUE(receiver.waitFor(2));
  // The wait above already ends at "ab"; the pause gives a wrongly delivered "cd" time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(receiver.received(), "ab");
}

TEST_F(YIpcClientTest, MissingSendPipeLeavesStateFiveButStillReceives) {
  FakeChatClient chat(FakeChatClient::testSettings());
  chat.closeReadEnd();  // nobody reads the send pipe: its open times out
  Receiver receiver;
  YIpcClient client(chat.pipePair(), &receiver, fastOptions());
  // The same state as for a missing receive pipe; only the log lines tell which side failed.
  EXPECT_EQ(client.getState(), 5);
  EXPECT_TRUE(logged("1 Create send pipe failed!"));
  EXPECT_TRUE(logged("1 set send pipe attribute failed!"));
  EXPECT_EQ(client.send("x"), -1) << "nothing is queued without a send thread";
  ASSERT_TRUE(chat.connect(1000));
  ASSERT_TRUE(chat.writeRaw("hi$"));
  EXPECT_TRUE(receiver.waitFor(3));
}

TEST_F(YIpcClientTest, MissingReceivePipeFileIsAnOpenFailure) {
  FakeChatClient chat(FakeChatClient::testSettings());
  Receiver receiver;
  YIpcClient client(chat.toChatPath() + ";" + chat.folder() + "/nope", &receiver, fastOptions());
  EXPECT_EQ(client.getState(), 5);
  EXPECT_TRUE(logged("1 Create recv pipe failed!"));
  EXPECT_TRUE(logged("1 set recv pipe attribute failed!"));
}

TEST_F(YIpcClientTest, FailedWriteBreaksTheSendSide) {
  FakeChatClient chat(FakeChatClient::testSettings());
  Receiver receiver;
  // Held by a pointer so that the test can destroy it at a chosen moment and time that.
  auto client = std::make_shared<YIpcClientFifo>(chat.pipePair(), &receiver, fastOptions());
  ASSERT_EQ(client->getState(), 0);
  chat.closeReadEnd();  // the chat client goes away
  EXPECT_EQ(client->send("lost$"), 0);
  // send() above only queued the frame. The write fails later on another thread, so the flag is
  // polled for up to 300 times 5 ms, or 1.5 s.
  for (int i = 0; i < 300 && !client->isBroken(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(client->isBroken());
  EXPECT_TRUE(logged("1 WriteFile failed"));
  EXPECT_EQ(client->send("later$"), -1);
  auto start = std::chrono::steady_clock::now();
  client.reset();
  // A working client drains its queue when destroyed; a broken one must not spend time on frames
  // nobody can read.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500))
      << "nothing left to drain";
}

TEST_F(YIpcClientTest, QueueIsBounded) {
  FakeChatClient chat(FakeChatClient::testSettings());
  Receiver receiver;
  YIpcClientFifo::Options o = fastOptions();
  o.maxQueuedBytes = 200000;
  // Nobody empties this queue, so the wait at destruction is kept short.
  o.destroyWaitMs = 100;
  YIpcClientFifo client(chat.pipePair(), &receiver, o);
  // The chat client reads nothing: the FIFO fills, then the queue.
  std::string frame(50000, 'q');
  int refused = 0;
  // 20 frames are 1000000 bytes, far above the 200000 of the queue plus what a FIFO takes (64 KiB
  // by default on Linux), so some must be refused.
  for (int i = 0; i < 20; ++i) refused += client.send(frame) == -1;
  EXPECT_GT(refused, 0);
}

// A chat client that stops reading gets every further frame refused: one line a second, with the
// count of the refusals it stands for.
TEST_F(YIpcClientTest, RefusedFramesLogALineASecond) {
  FakeChatClient chat(FakeChatClient::testSettings());
  Receiver receiver;
  // The test moves this clock by hand, which makes the one-second limit exact. It is atomic
  // because the client may read it from a thread other than the test's.
  std::atomic<int64_t> now{0};
  YIpcClientFifo::Options o = fastOptions();
  o.maxQueuedBytes = 200000;
  o.destroyWaitMs = 100;
  o.nowMs = [&now] { return now.load(); };
  YIpcClientFifo client(chat.pipePair(), &receiver, o);
  auto fullLines = [] {
    std::vector<std::string> out;
    std::lock_guard<std::mutex> lock(g_logMutex);
    for (const auto& l : g_logLines)
      if (l.find("send queue full") != std::string::npos) out.push_back(l);
    return out;
  };
  // Frames of whole pages fill the FIFO to its last byte. The send thread fills it and then waits in the write
  // of the frame it took last; only from then on does the queue stay as full as the sends below make it.
  const std::string frame(size_t(12 * sysconf(_SC_PAGESIZE)), 'q');
  const size_t capacity = chat.fifoCapacity();
  ASSERT_GT(capacity, 0u);
  // Sends just more than the FIFO holds. With 65536 bytes of capacity and frames of 49152, two go
  // out, 98304 bytes together: the first fits, the second fills the rest and blocks. Both would
  // also fit the queue at once, so none is refused however slow the send thread is.
  for (size_t sent = 0; sent <= capacity; sent += frame.size()) ASSERT_EQ(client.send(frame), 0);
  ASSERT_TRUE(testing_support::waitUntil([&] { return chat.unreadBytes() == capacity; }, 60000))
      << chat.unreadBytes() << " of " << capacity << " bytes in the FIFO";
  // The queue takes four frames (48 KiB with 4 KiB pages) of its 200000 bytes, then 50 refusals in one second.
  int accepted = 0, refused = 0;
  // Four frames are 196608 bytes and a fifth would make 245760, above the limit. The cap of 400
  // rounds ends the loop even if too few are refused.
  for (int i = 0; i < 400 && refused < 50; ++i) (client.send(frame) == 0 ? accepted : refused) += 1;
  EXPECT_EQ(accepted, 4);
  ASSERT_EQ(refused, 50);
  ASSERT_EQ(fullLines().size(), 1u);
  EXPECT_EQ(fullLines()[0].find("more since the last line"), std::string::npos) << fullLines()[0];
  now = 999;
  EXPECT_EQ(client.send(frame), -1);
  EXPECT_EQ(fullLines().size(), 1u) << "still the same second";
  now = 1000;
  EXPECT_EQ(client.send(frame), -1);
  ASSERT_EQ(fullLines().size(), 2u);
  // The first refusal wrote its own line, the other 49 of that second and the one at 999 ms did
  // not: 50 in all.
  EXPECT_NE(fullLines()[1].find("dropped (50 more since the last line)"), std::string::npos) << fullLines()[1];
}

TEST_F(YIpcClientTest, DestructionDrainsTheQueue) {
  FakeChatClient chat(FakeChatClient::testSettings());
  Receiver receiver;
  std::string big(200000, 'd');  // more than the FIFO holds at once
  std::string frame;
  // The reader has to run alongside: the frame does not fit the FIFO, so the destructor can only
  // finish draining while someone reads.
  std::thread reader([&] { chat.readFrame(frame, 3000); });
  {
    YIpcClient client(chat.pipePair(), &receiver, fastOptions());
    client.send(big);
    // Destroyed at once: the frame must still leave whole.
  }
  // frame is written by the reader thread, so it may be looked at only after the join.
  reader.join();
  EXPECT_EQ(frame, big);
}

TEST_F(YIpcClientTest, DestructionCompletesWhileTheChatClientIsSilent) {
  FakeChatClient chat(FakeChatClient::testSettings());
  Receiver receiver;
  auto start = std::chrono::steady_clock::now();
  {
    YIpcClient client(chat.pipePair(), &receiver, fastOptions());
    ASSERT_TRUE(chat.connect(1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // receive thread blocked in poll
  }
  // The chat client neither writes nor closes, so the destructor itself has to wake the receive
  // thread.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_TRUE(logged("3 destructor ok"));
}

}  // namespace
