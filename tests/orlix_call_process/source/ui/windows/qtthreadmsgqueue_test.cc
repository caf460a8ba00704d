/*
 * Checks that messages posted to a queue reach its processor on the GUI thread, at once when
 * posted there and through the event loop when posted from another thread. The tests run on the
 * GUI thread themselves, so a message from another thread can arrive only while they pump events.
 * Processors that record or count show what was delivered, where, and in which order.
 */
#include "orlix_call_process/source/ui/windows/qtthreadmsgqueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/qt_pump.h"

namespace {

using rora_call::QtThreadMsgQueue;
using rora_call::QtThreadProcessor;

class Recorder : public QtThreadProcessor {
 public:
  void processThreadMsg(int msgId, void* data) override {
    // Once false it stays false, so one delivery on a wrong thread is still visible after hundreds
    // of right ones.
    onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
    got.emplace_back(msgId, reinterpret_cast<intptr_t>(data));
  }
  std::vector<std::pair<int, intptr_t>> got;
  bool onGuiThread = true;
};

using testing_support::pumpUntil;

TEST(QtThreadMsgQueueTest, PostOnTheGuiThreadIsHandledAtOnce) {
  Recorder r;
  QtThreadMsgQueue q;
  q.setProcessor(&r);
  q.post(16);
  q.post(4, reinterpret_cast<void*>(7));
  EXPECT_EQ(r.got, (std::vector<std::pair<int, intptr_t>>{{16, 0}, {4, 7}}));
}

TEST(QtThreadMsgQueueTest, MessagesFromOtherThreadsArriveOnTheGuiThreadInOrder) {
  Recorder r;
  QtThreadMsgQueue q;
  q.setProcessor(&r);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&q, t] {
      // The id names the sending thread, 1 to 3, and the data pointer carries a running number
      // instead of an address.
      for (int i = 0; i < 200; ++i) q.post(t + 1, reinterpret_cast<void*>(intptr_t(i)));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(r.got.empty()) << "nothing runs before the event loop";
  ASSERT_TRUE(pumpUntil([&] { return r.got.size() == 600; }));
  EXPECT_TRUE(r.onGuiThread);
  // Indexed by message id, so slot 0 stays unused. Messages of different threads may mix freely;
  // only the order within one sender is checked.
  intptr_t next[4] = {0, 0, 0, 0};
  for (const auto& m : r.got) {
    ASSERT_EQ(m.second, next[m.first]) << "thread " << m.first;
    ++next[m.first];
  }
}

// Counts into a tally that outlives it, so a delivery after its destruction would show.
class CountingProcessor : public QtThreadProcessor {
 public:
  explicit CountingProcessor(int* tally) : tally_(tally) {}
  void processThreadMsg(int, void*) override { ++*tally_; }

 private:
  int* tally_;
};

TEST(QtThreadMsgQueueTest, QueuedMessageForAGoneProcessorIsDropped) {
  QtThreadMsgQueue q;
  int goneTally = 0;
  // On the heap, so that it can be destroyed between the posting and the delivery.
  auto* gone = new CountingProcessor(&goneTally);
  q.setProcessor(gone);
  // The join makes sure the message is already queued when the processor is deleted.
  std::thread([&q] { q.post(17); }).join();
  delete gone;
  // A message queued after the hand-over reaches the new processor; the gone one's never arrives.
  Recorder next;
  q.setProcessor(&next);
  std::thread([&q] { q.post(18); }).join();
  ASSERT_TRUE(pumpUntil([&] { return !next.got.empty(); }));
  // Delivers whatever is still queued, so that a late message 17 would show up in one of the two
  // checks below.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(goneTally, 0);
  EXPECT_EQ(next.got, (std::vector<std::pair<int, intptr_t>>{{18, 0}}));
}

}  // namespace
