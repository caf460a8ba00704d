/*
 * Checks PreConnectCache under a fake clock: entries are stored per zone, some with a partner as
 * well, and read back through getCacheTime and getCacheFrom, whose last argument selects the kind
 * of entry. getCacheTime yields the age in milliseconds while an entry is valid and 0 otherwise,
 * so the clock has to move before a valid entry can be told from an expired one. getCacheFrom
 * yields the stored source, or 0 when there is nothing to return.
 */
#include "rora/conference/controller/server_cache.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/rtc/time_utils.h"

namespace rora {
namespace {

ServerList oneServer() {
  YRTPServerInfo s;
  s.parseRtpAddress("10.0.0.1:5000", ':');
  s.parseRtcpAddress("10.0.0.1:5000", ':');
  return {s};
}

class ServerCacheTest : public ::testing::Test {
 protected:
  rtc::ScopedFakeClock clock;
  PreConnectCache cache;
  IPAddress local = IPAddress::fromString("127.0.0.1");
};

TEST_F(ServerCacheTest, EntryOfUserZeroIsKeptButNeverValid) {
  cache.updatePreCache(0, 7, 20, 5000, oneServer(), 2, local);
  EXPECT_EQ(cache.getCacheTime(7, 1), 0);
  EXPECT_EQ(cache.getCacheFrom(7, 0, 1), 2);
}

TEST_F(ServerCacheTest, ValidityEndsAtTheExpiry) {
  cache.updatePreCache(5, 7, 20, 5000, oneServer(), 2, local);
  clock.AdvanceTimeMillis(4999);
  EXPECT_EQ(cache.getCacheTime(7, 1), 4999);
  clock.AdvanceTimeMillis(1);
  EXPECT_EQ(cache.getCacheTime(7, 1), 0);
  EXPECT_EQ(cache.getCacheFrom(7, 0, 1), 2);  // expired entries keep their contents
}

TEST_F(ServerCacheTest, OneHourExpiry) {
  cache.updatePreCache(5, 1, 20, 3600000, oneServer(), 2, local);
  clock.AdvanceTimeMillis(3599999);
  EXPECT_EQ(cache.getCacheTime(1, 1), 3599999);
}

TEST_F(ServerCacheTest, SetCacheExpireOnlyForTheOwnerAndWithoutRestamp) {
  cache.updatePreCache(5, 7, 20, 1000, oneServer(), 2, local);
  // User 6 does not own the entry, so the 1000 ms expiry stands and the entry reads as expired at
  // 2000 ms.
  cache.setCacheExpire(6, 7, 10000);
  clock.AdvanceTimeMillis(2000);
  EXPECT_EQ(cache.getCacheTime(7, 1), 0);
  // The owner's change makes the expired entry valid again, and the age of 2000 shows that it
  // still counts from the original store.
  cache.setCacheExpire(5, 7, 10000);
  EXPECT_EQ(cache.getCacheTime(7, 1), 2000);
}

TEST_F(ServerCacheTest, ClearKeepsAnEmptyZoneEntry) {
  cache.updatePreCache(5, 7, 20, 5000, oneServer(), 2, local);
  cache.updatePreCache(9, 7, "1.2.3.4", oneServer(), 2);
  EXPECT_EQ(cache.getCacheFrom(7, 9, 2), 2);
  cache.clearCache(7, true, false);
  EXPECT_EQ(cache.getCacheFrom(7, 0, 1), 0);
  EXPECT_EQ(cache.getCacheFrom(7, 9, 2), 0);
  // Accepted because the cleared zone entry is still there; zone 8 below has none, so the same
  // call keeps nothing for it.
  cache.updatePreCache(9, 7, "1.2.3.4", oneServer(), 3);
  EXPECT_EQ(cache.getCacheFrom(7, 9, 2), 3);
  // A new first-form store drops the partners' choices.
  cache.updatePreCache(5, 7, 20, 5000, oneServer(), 2, local);
  EXPECT_EQ(cache.getCacheFrom(7, 9, 2), 0);
  // No entry for the zone: the partner choice is dropped.
  cache.updatePreCache(9, 8, "1.2.3.4", oneServer(), 2);
  EXPECT_EQ(cache.getCacheFrom(8, 9, 2), 0);
}

TEST_F(ServerCacheTest, IncomingEntryKinds) {
  cache.updateCacheIncoming(5, 9, "1.2.3.4", 7, 20, 5000, oneServer(), 2, local);
  clock.AdvanceTimeMillis(10);
  EXPECT_EQ(cache.getCacheTime(7, 3), 10);   // zone only
  EXPECT_EQ(cache.getCacheFrom(7, 9, 4), 2);  // zone and partner
  EXPECT_EQ(cache.getCacheFrom(7, 8, 3), 0);
  EXPECT_EQ(cache.getCacheTime(7, 0), 0);
  EXPECT_EQ(cache.getCacheFrom(7, 9, 0), 0);
  cache.updatePreCache(5, 7, 20, 5000, oneServer(), 2, local);
  EXPECT_EQ(cache.getCacheTime(7, 5), 0);
  clock.AdvanceTimeMillis(3);
  // The zone entry is 3 ms old by now and the incoming one 13 ms, so kind 5 reads the zone entry
  // here.
  EXPECT_EQ(cache.getCacheTime(7, 5), 3);
  EXPECT_EQ(cache.getCacheFrom(7, 9, 5), 0);
  cache.updateCacheIncoming(-1, 9, "", 7, 20, 5000, oneServer(), 2, local);  // refused
  EXPECT_EQ(cache.incomingEntry().userId, 5);
}

TEST_F(ServerCacheTest, ConcurrentUseIsSerialised) {
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) cache.updatePreCache(5, i % 4, 20, 5000, oneServer(), 2, local);
  });
  // Every read sees a whole entry or none: the source stored, or nothing after a clear.
  int torn = 0;
  for (int i = 0; i < 2000; ++i) {
    const int32_t from = cache.getCacheFrom(i % 4, 0, 1);
    if (from != 0 && from != 2) ++torn;
    ServerCacheInfo entry;
    // clearCache can leave a zone entry without servers, so an empty list is not counted as torn.
    if (cache.zoneEntry(i % 4, entry) && !entry.servers.empty() &&
        (entry.servers.size() != 1 || entry.expireTimeMs != 5000 || entry.userId != 5))
      ++torn;
    cache.clearCache(i % 4, true, true);
  }
  writer.join();
  EXPECT_EQ(torn, 0);
  // User 6, expiry 7000 and source 3 differ from the writer's values, so a leftover of the loops
  // above cannot pass for this store.
  for (int zone = 0; zone < 4; ++zone) {
    cache.updatePreCache(6, zone, 20, 7000, oneServer(), 3, local);
    ServerCacheInfo entry;
    ASSERT_TRUE(cache.zoneEntry(zone, entry));
    EXPECT_EQ(entry.userId, 6);
    EXPECT_EQ(entry.servers.size(), 1u);
    EXPECT_EQ(cache.getCacheFrom(zone, 0, 1), 3);
  }
}

}  // namespace
}  // namespace rora
