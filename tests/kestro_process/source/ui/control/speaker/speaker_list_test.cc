/*
 * Drives a speaker list through its item model and checks who holds a tile's thumb container while
 * a row shows it and afterwards, and when the top-edge signal is emitted around a press of the
 * scroll bar. The fixture owns the window, two participant tiles, the model and the list, and
 * publishes the tiles through the process-wide widget registry. Added and removed items show in
 * the rows once the event loop has run, so the tests pump events before they read a row.
 */
#include "kestro_process/source/ui/main/speakerlist.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>

#include "kestro_process/source/ui/kit/uiwidgetregistry.h"
#include "kestro_process/source/ui/main/participantui.h"
#include "orlix_call_process/source/ui/control/verticalscrollbar.h"

namespace {

using namespace kestro_native;

class SpeakerListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    for (int id : {11, 12}) {
      auto user = std::make_shared<KestroUserInfo>();
      user->id = "u-" + std::to_string(id);
      user->name = "User " + std::to_string(id);
      user->peerId = id;
      tiles_[id] = std::make_shared<ParticipantUI>(window_.get(), nullptr, user, 0);
    }
    // The registry is given the address of this fixture's map, so TearDown has to replace it with
    // null before the map dies.
    UiWidgetRegistry::instance()->setParticipantMap(&tiles_);
    list_ = std::make_unique<SpeakerList>(nullptr, nullptr);
    list_->resize(212, 400);
    list_->setItemModel(&model_);
    list_->show();
  }
  void TearDown() override {
    // The list goes first, while the model and the tiles it borrows widgets from are still alive.
    list_.reset();
    model_.clearItems();
    UiWidgetRegistry::instance()->setParticipantMap(nullptr);
  }
  SpeakerUIContainer* rowOf(SpeakerDataItem& item) {
    // The cast is unchecked but keeps a null row null, so callers can still test for a missing
    // row.
    return static_cast<SpeakerUIContainer*>(list_->listBox()->rowOf(item.itemId()));
  }

  std::unique_ptr<QWidget> window_;
  ParticipantMap tiles_;
  YListBoxStandardItemModel<SpeakerDataItem> model_;
  std::unique_ptr<SpeakerList> list_;
};

TEST_F(SpeakerListTest, RowsBorrowTheTilesBarWidgetAndGiveItBack) {
  EXPECT_EQ(list_->listBox()->size(), QSize(212, 367));
  SpeakerDataItem known, unknown;
  known.setUserId(11);
  // Only peers 11 and 12 have tiles; 99 makes the row without one.
  unknown.setUserId(99);
  model_.addItem(&known);
  model_.addItem(&unknown);
  QApplication::processEvents();
  SpeakerUIContainer* row = rowOf(known);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->size(), QSize(212, 148));
  QWidget* bar = tiles_[11]->thumbContainer();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->parentWidget(), row);
  EXPECT_EQ(tiles_[11]->thumbState(), 0);
  ASSERT_NE(rowOf(unknown), nullptr);
  EXPECT_EQ(rowOf(unknown)->height(), 1) << "no tile: a 1 px row";

  model_.removeItem(&known);
  QApplication::processEvents();
  // Given back hidden under its window, never a window of its own.
  EXPECT_EQ(bar->parentWidget(), window_.get());
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(tiles_[11]->thumbState(), 3);
  // The tile's state 0 shows it again, still inside the window.
  window_->show();
  tiles_[11]->setThumbState(0);
  EXPECT_FALSE(bar->isWindow());
  EXPECT_EQ(bar->window(), window_.get());
  tiles_[11]->setThumbState(3);
  model_.removeItem(&unknown);  // the item lives on this stack only
}

TEST_F(SpeakerListTest, TopEdgeWaitsWhileTheScrollBarIsHeldAndComesOnceOnRelease) {
  SpeakerDataItem head, body;
  head.setUserId(11);
  body.setUserId(12);
  head.setRowKind(BaseYListBoxDataItem::kHeadRow);
  QSignalSpy top(list_->listBox(), &AbstractYListBox::sigYListBoxHitTop);
  VerticalScrollbar* bar = list_->listBox()->overlayScrollBar();
  ASSERT_NE(bar, nullptr);

  // The bar's own signals are emitted directly, so no mouse position or visible bar is needed.
  emit bar->onMousePress();  // the user holds the strip's scroll bar
  model_.addItems({&head, &body});
  QApplication::processEvents();
  EXPECT_EQ(top.count(), 0) << "held back while the bar is pressed";
  list_->onRejectLayoutViewport(true);
  list_->onRejectLayoutViewport(false);  // another layout at the top, still held
  EXPECT_EQ(top.count(), 0);
  emit bar->onMouseRelease();
  EXPECT_EQ(top.count(), 1) << "the held signal, once";
  emit bar->onMouseRelease();  // nothing held any more
  EXPECT_EQ(top.count(), 1);

  list_->onRejectLayoutViewport(true);
  list_->onRejectLayoutViewport(false);  // bar free: at once
  EXPECT_EQ(top.count(), 2);
  // The items are locals and the model outlives them, so it must let go of them here.
  model_.clearItems();
}

}  // namespace
