#include "rora/ycommon/webrtc_thread.h"

#include <gtest/gtest.h>

#include <thread>

namespace rora {
namespace {

TEST(WebRtcThreadTest, InvokeRunsOnTheThreadAndWaits) {
  auto thread = WebRtcThread::acquire();
  EXPECT_EQ(thread, WebRtcThread::acquire());  // one per process
  std::thread::id ran;
  int value = 0;
  EXPECT_TRUE(thread->invoke([&] {
    ran = std::this_thread::get_id();
    value = 1;
  }));
  EXPECT_EQ(value, 1);  // done when invoke returns
  EXPECT_NE(ran, std::this_thread::get_id());
  // From the thread itself a nested call runs at once instead of waiting for itself.
  EXPECT_TRUE(thread->invoke([&] { thread->invoke([&] { value = 2; }); }));
  EXPECT_EQ(value, 2);
  WebRtcThread::release();
  EXPECT_FALSE(thread->invoke([&] { value = 3; }));  // stopped
  EXPECT_EQ(value, 2);
  EXPECT_NE(WebRtcThread::acquire(), thread);  // the next user gets a fresh one
  WebRtcThread::release();
}

}  // namespace
}  // namespace rora
