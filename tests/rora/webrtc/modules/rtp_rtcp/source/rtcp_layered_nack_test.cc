/*
 * Checks how missing per-layer counters are packed into five-byte NACK items, how an item looks on
 * the wire and how items expand back. An item holds a first counter, a 16-bit mask and a layer id;
 * mask bit n names the counter first + n + 1, so one item covers at most 17 counters. Packing and
 * expansion are tested as inverses.
 */
#include "rora/webrtc/modules/rtp_rtcp/source/rtcp_layered_nack.h"

#include <gtest/gtest.h>

namespace webrtc {
namespace {

TEST(LayeredNackItemsTest, MaskCoversSixteenFollowingCounters) {
  LayerNackRequest request;
  // 11 is 10 + 1 (bit 0) and 13 is 10 + 3 (bit 2), giving 0x0005; 30 lies 20 past the first
  // counter, beyond bit 15, and so starts a second item.
  request[5] = {10, 11, 13, 30};
  std::vector<LayerNackItem> items = BuildLayerNackItems(request);
  ASSERT_EQ(2u, items.size());
  EXPECT_EQ((LayerNackItem{10, 0x0005, 5}), items[0]);
  EXPECT_EQ((LayerNackItem{30, 0x0000, 5}), items[1]);
}

TEST(LayeredNackItemsTest, WrapsAt16Bits) {
  LayerNackRequest request;
  request[0] = {65535, 0, 1};
  std::vector<LayerNackItem> items = BuildLayerNackItems(request);
  ASSERT_EQ(1u, items.size());
  EXPECT_EQ((LayerNackItem{65535, 0x0003, 0}), items[0]);
}

TEST(LayeredNackItemsTest, RangeEdgeAndLayerOrder) {
  LayerNackRequest request;
  request[4] = {100, 116, 117};
  request[1] = {7};
  // An empty list must yield no item, and layers come out in ascending order although layer 4 is
  // filled first.
  request[2] = {};
  std::vector<LayerNackItem> items = BuildLayerNackItems(request);
  ASSERT_EQ(3u, items.size());
  EXPECT_EQ((LayerNackItem{7, 0, 1}), items[0]);
  EXPECT_EQ((LayerNackItem{100, 0x8000, 4}), items[1]);
  EXPECT_EQ((LayerNackItem{117, 0, 4}), items[2]);
}

TEST(LayeredNackItemsTest, WireItemAndLengths) {
  uint8_t bytes[5];
  WriteLayerNackItem(LayerNackItem{0x1234, 0x8001, 14}, bytes);
  const uint8_t expected[] = {0x12, 0x34, 0x80, 0x01, 14};
  EXPECT_EQ(0, memcmp(expected, bytes, 5));
  EXPECT_EQ((LayerNackItem{0x1234, 0x8001, 14}), ReadLayerNackItem(bytes));
  struct Case {
    // Lengths are 12 + 5n bytes plus padding to a multiple of four: two items take 22 + 2 = 24.
    size_t items, length, padding;
  } cases[] = {{1, 20, 3}, {2, 24, 2}, {3, 28, 1}, {4, 32, 0}, {5, 40, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.length, LayerNackPacketLength(c.items)) << c.items;
    EXPECT_EQ(c.padding, LayerNackPaddingLength(c.items)) << c.items;
    // The length field formula: ((5n + 15) >> 2) - 1.
    EXPECT_EQ(c.length / 4 - 1, ((5 * c.items + 15) >> 2) - 1);
  }
}

TEST(LayeredNackItemsTest, Expansion) {
  // Bit 15 names first + 16, the same rule the builder packs with.
  std::vector<LayerNackPair> pairs = ExpandLayerNackItems({LayerNackItem{7, 0x8000, 2}});
  EXPECT_EQ((std::vector<LayerNackPair>{{2, 7}, {2, 23}}), pairs);
  LayerNackRequest request;
  request[2] = {7, 23};
  EXPECT_EQ(pairs, ExpandLayerNackItems(BuildLayerNackItems(request)));
  pairs = ExpandLayerNackItems({LayerNackItem{65534, 0x0003, 0}});
  EXPECT_EQ((std::vector<LayerNackPair>{{0, 65534}, {0, 65535}, {0, 0}}), pairs);
}

}  // namespace
}  // namespace webrtc
