/*
 * Checks the filter for local network addresses on a fixed table, then the list of the running
 * system, and last a scripted source put in its place.
 */
#include "platform/net/local_interfaces.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

namespace platform {
namespace {

TEST(LocalInterfacesTest, FilterTable) {
  // The table has one row for each reason to drop an address: loopback, link-local (fe80:: and
  // 169.254) and, for eth2, a first flag that is false. The order of the rest is kept.
  const std::vector<LocalInterface> all = {
      {"lo", "127.0.0.1", AF_INET, true, true},
      {"lo", "::1", AF_INET6, true, true},
      {"eth0", "192.168.1.5", AF_INET, true, false},
      {"eth0", "fe80::1", AF_INET6, true, false},
      {"eth0", "2001:db8::5", AF_INET6, true, false},
      {"eth1", "169.254.3.4", AF_INET, true, false},
      {"eth2", "10.0.0.2", AF_INET, false, false},
  };
  std::vector<std::string> got;
  for (const auto& i : usableInterfaces(all, false)) got.push_back(i.address);
  EXPECT_EQ(got, (std::vector<std::string>{"192.168.1.5", "2001:db8::5"}));
  got.clear();
  for (const auto& i : usableInterfaces(all, true)) got.push_back(i.address);
  EXPECT_EQ(got, (std::vector<std::string>{"127.0.0.1", "::1", "192.168.1.5", "2001:db8::5"}));
}

TEST(LocalInterfacesTest, SystemListHasLoopbackAndSourceIsReplaceable) {
  bool loopback = false;
  // Needs a host whose loopback interface is up with 127.0.0.1.
  for (const auto& i : localInterfaces(true)) loopback |= i.address == "127.0.0.1" && i.loopback;
  EXPECT_TRUE(loopback);
  for (const auto& i : localInterfaces(false)) EXPECT_FALSE(i.loopback) << i.address;
  setInterfaceSource([] { return std::vector<LocalInterface>{{"x", "203.0.113.9", AF_INET, true, false}}; });
  const auto scripted = localInterfaces(false);
  ASSERT_EQ(scripted.size(), 1u);
  EXPECT_EQ(scripted[0].address, "203.0.113.9");
  // Takes the scripted source out again so that later tests in this process do not get its
  // address.
  setInterfaceSource(nullptr);
}

}  // namespace
}  // namespace platform
