/*
 * Tests the participant items and the list that shows them. An item tells of a change with a token
 * only when a value really differs, and the row bound to it updates from that. An item scrolled
 * out of view has no row, so a row that comes back is filled from the item. The list fixture owns
 * the items, the model and a MenuOwner that records the context menu calls.
 */
#include "kestro_process/source/ui/control/participant/memlist.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "kestro_process/source/ui/control/participant/namesearch.h"
#include "kestro_process/source/ui/control/participant/yparticipantsetting.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "tests/kestro_process/source/ui/control/participant/participant_fixtures.h"

namespace kestro_native {
namespace {

MemDataItem* member(int id, const QString& name, bool host = false, bool ownerHost = false) {
  auto* item = new MemDataItem();
  item->setUserId(id);
  item->setName(name);
  item->setHost(host);
  item->setOwnerHost(ownerHost);
  return item;
}

TEST(MemDataItemTest, OnlyRealChangesNotifyWithTheirTokens) {
  MemDataItem item;
  std::vector<QString> tokens;
  QObject::connect(&item, &NotifyBaseModel::onNotifyChanged, [&](NotifyBaseModel*, QString t) { tokens.push_back(t); });
  item.setName("An");
  item.setName("An");
  item.setHost(false);
  item.setHost(true);
  item.setOwnerHost(true);
  item.setCameraOn(true);
  item.setMicOn(true);
  item.setMicOn(true);
  item.setRaiseHand(true);
  item.setUserId(5);
  item.setAvatarUrl("http://a");
  // Six of the eleven calls notify: the repeated name and microphone values and the host value
  // false match what the item already holds, and the user id and picture address changes send no
  // token.
  EXPECT_EQ(tokens, (std::vector<QString>{"isNameChanged", "isHostChanged", "ownerHostChanged", "isOnCamChanged",
                                         "isMuteMicChanged", "isRaiseHand"}));
}

TEST(MemDataItemTest, OwnRowIsAlwaysManageable) {
  MemDataItem own, other;
  // Two things give the right to manage a row: being the local user's own, or the owner host flag,
  // even for another user's row.
  own.setUserId(MemDataItem::kLocalUser);
  other.setUserId(7);
  EXPECT_TRUE(own.canManage());
  EXPECT_FALSE(other.canManage());
  other.setOwnerHost(true);
  EXPECT_TRUE(other.canManage());
}

class MemListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list = new MemList(&owner);
    list->resize(334, 400);
    model = new YListBoxStandardItemModel<MemDataItem>();
    items = {member(2, "Me"), member(10, QString::fromUtf8("Nguyễn Văn A"), true), member(11, "Binh")};
    for (auto* i : items) model->addItem(i);
    list->setItemModel(model);
    list->show();
    QApplication::processEvents();
  }
  // List, model, items: each is deleted before what it refers to. The MenuOwner is a member and
  // outlives the list that was given its address.
  void TearDown() override {
    delete list;
    delete model;
    qDeleteAll(items);
  }
  MemUIContainer* rowOf(MemDataItem* item) {
    return qobject_cast<MemUIContainer*>(list->listBox()->rowOf(item->itemId()));
  }

  MenuOwner owner;
  MemList* list = nullptr;
  YListBoxStandardItemModel<MemDataItem>* model = nullptr;
  std::vector<MemDataItem*> items;
};

TEST_F(MemListTest, RowsShowTheItemsAndFollowTheirChanges) {
  MemUIContainer* me = rowOf(items[0]);
  MemUIContainer* host = rowOf(items[1]);
  ASSERT_NE(me, nullptr);
  ASSERT_NE(host, nullptr);
  ASSERT_NE(host->row(), nullptr);
  EXPECT_FALSE(me->row()->more()->isHidden());  // own row, viewer not host
  EXPECT_TRUE(host->row()->more()->isHidden());
  EXPECT_TRUE(host->row()->micShownMuted());

  // No events are processed between the change and the checks, so the row has to update within the
  // setter call.
  items[1]->setMicOn(true);
  EXPECT_FALSE(host->row()->micShownMuted());
  EXPECT_TRUE(host->micOnCopy());
  items[1]->setOwnerHost(true);
  EXPECT_FALSE(host->row()->more()->isHidden());
  items[1]->setName("Renamed");
  EXPECT_EQ(host->row()->nameText()->fullText(), "Renamed");
}

TEST_F(MemListTest, ContextMenuGetsTheValuesOfTheLastBindingOrChange) {
  items[2]->setCameraOn(true);
  list->listBox()->onStopScroll();
  MemUIContainer* row = rowOf(items[2]);
  ASSERT_NE(row, nullptr);
  emit row->row()->signalActionMore(11, QPoint(3, 4));
  ASSERT_EQ(owner.calls.size(), 1u);
  EXPECT_EQ(owner.calls[0].id, 11u);
  EXPECT_FALSE(owner.calls[0].mic);
  EXPECT_TRUE(owner.calls[0].camera);
}

TEST_F(MemListTest, RowScrolledBackIsFilledFromTheItemsCurrentValues) {
  // With 33 items in a list 400 px high, the bottom is far enough away to take the row of items[1]
  // out of view.
  for (int i = 0; i < 30; ++i) {
    items.push_back(member(100 + i, QString("Guest %1").arg(i)));
    model->addItem(items.back());
  }
  QApplication::processEvents();
  ASSERT_NE(rowOf(items[1]), nullptr);
  list->listBox()->scrollToBottom();
  QApplication::processEvents();
  EXPECT_EQ(rowOf(items[1]), nullptr);  // out of view: no row
  // No row shows this item now, so the new name and raised hand can reach the screen only when a
  // row is bound to it again.
  items[1]->setName("Hidden rename");
  items[1]->setRaiseHand(true);
  list->resetScroll();
  QApplication::processEvents();
  MemUIContainer* row = rowOf(items[1]);
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->row(), nullptr);
  EXPECT_EQ(row->row()->nameText()->fullText(), "Hidden rename");
  EXPECT_FALSE(row->row()->raisedHand()->isHidden());
}

TEST_F(MemListTest, FilteringByNameIgnoresAccents) {
  std::vector<int> found;
  for (auto* item : model->items())
    if (nameMatches(item->name(), "nguyen")) found.push_back(item->userId());
  EXPECT_EQ(found, (std::vector<int>{10}));
}

}  // namespace
}  // namespace kestro_native
