/*
 * Checks that UiWidgetRegistry hands recycled rows back by id, frees pooled rows on request, and
 * finds participant tiles through a map it is pointed at. The registry is one shared instance, so
 * what a test leaves pooled is still there for the next one. The tests therefore use separate ids
 * and take back or free what they pooled.
 */
#include "kestro_process/source/ui/kit/uiwidgetregistry.h"

#include <gtest/gtest.h>

#include <QPointer>

namespace kestro_native {

class ParticipantUI {
 public:
  // The lookup test writes this and reads it back, to prove that the tile returned is the one
  // stored under the key.
  int id = 0;
};

namespace {

using Kind = UiWidgetRegistry::RowKind;

TEST(RowPoolTest, RecycledRowsComeBackInOrderPerId) {
  auto* reg = UiWidgetRegistry::instance();
  QWidget* a = reg->takeInviteMember(101);
  QWidget* b = reg->takeInviteMember(101);
  EXPECT_EQ(a->size(), QSize(220, 56));
  QWidget parent;
  // A pooled row still attached to a parent would be deleted along with it, so recycling has to
  // detach and hide the row.
  a->setParent(&parent);
  reg->recycleInviteMember(a, 101);
  reg->recycleInviteMember(b, 101);
  EXPECT_EQ(a->parentWidget(), nullptr);
  EXPECT_FALSE(a->isVisible());
  EXPECT_EQ(reg->idleCount(Kind::inviteMember, 101), 2);
  QWidget* other = reg->takeInviteMember(102);  // another id never gets them
  EXPECT_NE(other, a);
  EXPECT_NE(other, b);
  // First in, first out: a was recycled before b, so it comes back first, and the third take finds
  // the pool empty.
  EXPECT_EQ(reg->takeInviteMember(101), a);
  EXPECT_EQ(reg->takeInviteMember(101), b);
  QWidget* fresh = reg->takeInviteMember(101);
  EXPECT_NE(fresh, a);
  EXPECT_NE(fresh, b);
  delete a;
  delete b;
  delete other;
  delete fresh;
}

TEST(RowPoolTest, PooledRowsAreFreedWithTheirList) {
  auto* reg = UiWidgetRegistry::instance();
  QPointer<QWidget> message(reg->takeItemMessageUI(201));
  reg->recycleItemMessageUI(message, 201);
  reg->removeRowsFrom(201);
  // QPointer turns null when its object is destroyed; no events run in between, so the row must be
  // deleted directly.
  EXPECT_TRUE(message.isNull());
  reg->removeRowsFrom(999);  // nothing pooled: nothing happens
}

TEST(RowPoolTest, ParticipantTileFollowsTheWindowMap) {
  auto* reg = UiWidgetRegistry::instance();
  EXPECT_EQ(reg->participantTile(2), nullptr);
  ParticipantMap map;
  map[2] = std::make_shared<ParticipantUI>();
  map[2]->id = 2;
  reg->setParticipantMap(&map);
  auto tile = reg->participantTile(2);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->id, 2);
  EXPECT_EQ(reg->participantTile(3), nullptr);
  // The map is a local, so the registry must let go of its address before the test returns.
  reg->setParticipantMap(nullptr);
  EXPECT_EQ(reg->participantTile(2), nullptr);
  EXPECT_EQ(tile.use_count(), 2);  // the copy keeps the tile alive
}

}  // namespace
}  // namespace kestro_native
