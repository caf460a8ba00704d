#include "tests/support/xvfb/xvfb_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testing_support {
namespace {

TEST(XvfbServerTest, StartsAServerThatClientsReachAndStopsIt) {
  XvfbServer server;
  ASSERT_TRUE(server.start(640, 480)) << server.error();
  ASSERT_FALSE(server.display().empty());
  const std::string probe = "DISPLAY=" + server.display() + " xdpyinfo 2>/dev/null | grep -q '640x480 pixels'";
  EXPECT_EQ(std::system(probe.c_str()), 0);
  const std::string display = server.display();
  server.stop();
  EXPECT_FALSE(server.running());
  const std::string after = "DISPLAY=" + display + " xdpyinfo >/dev/null 2>&1";
  EXPECT_NE(std::system(after.c_str()), 0);
}

TEST(XvfbServerTest, TwoServersGetTheirOwnDisplays) {
  XvfbServer a, b;
  ASSERT_TRUE(a.start()) << a.error();
  ASSERT_TRUE(b.start()) << b.error();
  EXPECT_NE(a.display(), b.display());
}

}  // namespace
}  // namespace testing_support
