#include "kestro_process/source/ui/control/participant/yparticipantsetting.h"

#include <gtest/gtest.h>

#include "tests/kestro_process/source/ui/control/participant/shown_tooltip.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/control/participant/memlist.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/ymodal.h"
#include "kestro_process/source/ui/main/participantui.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"

namespace kestro_native {
namespace {

QString text(int id) { return LanguageManager::instance().getText(id); }

void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class HostEvents : public testing_support::KestroUiEventsStub {
 public:
  void OnUiMutePartner(uint32_t id, bool mute) override { mutes.emplace_back(id, mute); }
  void OnUiEnableVideoPartner(uint32_t id, bool on) override { cameras.emplace_back(id, on); }
  std::vector<std::pair<uint32_t, bool>> mutes, cameras;
};

class ParticipantPanelTest : public ::testing::Test {
 protected:
  void SetUp() override { LanguageManager::instance().setLanguage(1); }
  void add(int id, const char* name, bool mic, bool cam) {
    auto user = std::make_shared<KestroUserInfo>();
    user->peerId = id;
    user->id = "u" + std::to_string(id);
    user->name = name;
    user->audioOn = mic;
    user->videoOn = cam;
    map[id] = std::make_shared<ParticipantUI>(&window, nullptr, user, 0);
  }
  void TearDown() override {
    for (auto& [id, tile] : map) tile->release();
  }
  void fill(YParticipantSetting& panel, const QList<int>& order) {
    panel.setParticipants(map, order);
    QApplication::processEvents();
  }
  std::shared_ptr<YRoomInfo> ownedBy(int peer) {
    auto room = std::make_shared<YRoomInfo>();
    room->owner = std::make_shared<KestroUserInfo>();
    room->owner->peerId = peer;
    return room;
  }
  static QStringList texts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << a->text();
    return out;
  }
  static QAction* action(QMenu* menu, int id) {
    for (QAction* a : menu->actions())
      if (a->text() == text(id)) return a;
    return nullptr;
  }
  static std::vector<int> ids(const YParticipantSetting& panel) {
    std::vector<int> out;
    for (const MemDataItem* m : panel.members()) out.push_back(m->userId());
    return out;
  }
  static QString title(YParticipantSetting& panel) { return panel.card()->findChild<QLabel*>()->text(); }

  QWidget window;
  ParticipantMap map;
  HostEvents events;
};

TEST_F(ParticipantPanelTest, HostFirstThenThisUserThenTheOthers) {
  add(2, "Me", true, true);
  add(5, "Five", true, true);
  add(7, "<b>Seven</b>", false, true);
  add(9, "Nine", true, false);
  YParticipantSetting panel(&window, &events, false);
  EXPECT_EQ(title(panel), text(29).replace("%1", "0"));  // before the first fill
  panel.setRoomInfo(ownedBy(7));
  fill(panel, {5, 7, 9});  // 2 missing from the order: still listed
  EXPECT_EQ(ids(panel), (std::vector<int>{7, 2, 5, 9}));
  EXPECT_EQ(panel.rowCount(), 4);
  EXPECT_EQ(title(panel), text(29).replace("%1", "4"));
  ItemParticipantSetting* host = panel.rowWidget(0);
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(host->hostMark()->isVisibleTo(host->hostMark()->parentWidget()));
  EXPECT_EQ(host->nameText()->font().weight(), 75);
  EXPECT_EQ(host->nameText()->text(), "<b>Seven</b>");  // plain text
  EXPECT_EQ(host->nameText()->textFormat(), Qt::PlainText);
  EXPECT_EQ(shownToolTip(host->nameText()->toolTip()), "<b>Seven</b>");
  // A non-host sees the "more" button on its own row only.
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(panel.rowWidget(i), nullptr);
    EXPECT_EQ(!panel.rowWidget(i)->more()->isHidden(), panel.members()[i]->userId() == 2);
  }
  emit SignalSender::instance()->actionParterLeave(9);
  EXPECT_EQ(ids(panel), (std::vector<int>{7, 2, 5}));
  EXPECT_EQ(panel.rowCount(), 3);
  EXPECT_EQ(title(panel), text(29).replace("%1", "3"));
}

TEST_F(ParticipantPanelTest, ThisUserAsHostIsOneBoldRowAtTheTop) {
  add(2, "Me", true, true);
  add(5, "Five", true, true);
  YParticipantSetting panel(&window, &events, true);
  panel.setRoomInfo(ownedBy(2));
  fill(panel, {5, 2});
  EXPECT_EQ(ids(panel), (std::vector<int>{2, 5}));
  ASSERT_NE(panel.rowWidget(0), nullptr);
  EXPECT_EQ(panel.rowWidget(0)->nameText()->font().weight(), 75);
  EXPECT_FALSE(panel.rowWidget(0)->hostMark()->isHidden());
  EXPECT_TRUE(panel.rowWidget(1)->hostMark()->isHidden());
  EXPECT_FALSE(panel.rowWidget(1)->more()->isHidden());  // the host manages every row
}

TEST_F(ParticipantPanelTest, HostActionsReachTheMeeting) {
  add(2, "Me", true, true);
  add(5, "Five", false, true);
  add(6, "Six", true, true);
  YParticipantSetting panel(&window, &events, true);
  panel.setRoomInfo(ownedBy(2));
  fill(panel, {6, 5, 2});
  EXPECT_EQ(ids(panel), (std::vector<int>{2, 6, 5}));
  ASSERT_NE(panel.rowWidget(0), nullptr);
  EXPECT_TRUE(panel.rowWidget(0)->hostMark()->isVisibleTo(panel.rowWidget(0)));

  std::unique_ptr<QMenu> five(panel.buildContextMenu(5, false, true));
  EXPECT_EQ(texts(five.get()), (QStringList{text(42), text(101)}));  // microphone off: no item
  std::unique_ptr<QMenu> self(panel.buildContextMenu(2, false, true));
  EXPECT_EQ(texts(self.get()), (QStringList{text(39), text(42)}));  // never "Kick out"
  std::unique_ptr<QMenu> six(panel.buildContextMenu(6, true, true));
  QSignalSpy kicks(SignalSender::instance(), &SignalSender::actionHostKickout);
  action(six.get(), 40)->trigger();
  action(six.get(), 42)->trigger();
  action(six.get(), 101)->trigger();
  EXPECT_EQ(events.mutes, (std::vector<std::pair<uint32_t, bool>>{{6, true}}));
  EXPECT_EQ(events.cameras, (std::vector<std::pair<uint32_t, bool>>{{6, false}}));
  ASSERT_EQ(kicks.count(), 1);
  EXPECT_EQ(kicks.at(0).at(0).value<uint32_t>(), 6u);

  panel.setShareStreamId(9);
  EXPECT_EQ(panel.buildContextMenu(9, true, true), nullptr);

  QSignalSpy muteAll(SignalSender::instance(), &SignalSender::actionMuteAllPartner);
  panel.setAllMuted(false);
  emit panel.card()->onPrimaryClick();
  ASSERT_EQ(muteAll.count(), 1);
  EXPECT_TRUE(muteAll.at(0).at(0).toBool());
  EXPECT_EQ(panel.rowCount(), 0);  // emptied; filled again at the next show
}

// The list's row container hands the row's "more" to the panel with the item's values.
TEST_F(ParticipantPanelTest, RowMoreReachesThePanelsMenuWithTheRowsValues) {
  add(2, "Me", true, true);
  add(5, "Five", false, true);
  YParticipantSetting panel(&window, &events, true);
  fill(panel, {5});
  panel.list()->listBox()->onStopScroll();
  ItemParticipantSetting* five = panel.rowWidget(1);
  ASSERT_NE(five, nullptr);
  QMenu* shown = nullptr;
  // The menu runs modally: close it as soon as it shows, and keep what it offered.
  QStringList offered;
  QTimer::singleShot(0, [&] {
    shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (shown) {
      offered = texts(shown);
      shown->close();
    }
  });
  emit five->signalActionMore(5, QPoint(10, 10));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(offered, (QStringList{text(42), text(101)}));  // microphone off, camera on
}

TEST_F(ParticipantPanelTest, UpdatesReachTheRowsThroughTheItems) {
  add(2, "Me", true, true);
  add(5, "Five", true, true);
  YParticipantSetting panel(&window, &events, true);
  fill(panel, {5});
  ItemParticipantSetting* five = panel.rowWidget(1);
  ASSERT_NE(five, nullptr);
  emit SignalSender::instance()->actionUpdateMuteParticipant(5, true);
  emit SignalSender::instance()->actionUpdateCameraParticipant(5, false);
  emit SignalSender::instance()->actionUpdateMuteParticipant(42, true);  // no row: nothing
  panel.setRaiseHand(5, true);
  EXPECT_TRUE(five->micShownMuted());
  EXPECT_FALSE(five->cameraShownOn());
  EXPECT_FALSE(five->raisedHand()->isHidden());
  EXPECT_FALSE(panel.members()[1]->isMicOn());
  EXPECT_FALSE(panel.members()[1]->isCameraOn());
}

// Rows and items leave with the list: a clear, a refill and a leave release both, also while the
// panel is hidden (the window clears it as it hides).
TEST_F(ParticipantPanelTest, ClearedRowsAndItemsAreReleased) {
  add(2, "Me", true, true);
  add(5, "Five", true, true);
  add(6, "Six", true, true);
  YParticipantSetting panel(&window, &events, true);
  fill(panel, {5, 6});
  QPointer<ItemParticipantSetting> row(panel.rowWidget(1));
  QPointer<MemDataItem> item(panel.members()[1]);
  ASSERT_TRUE(row);
  panel.hide();
  panel.clearList();
  EXPECT_EQ(panel.rowCount(), 0);
  EXPECT_TRUE(panel.list()->listBox()->visibleRows().isEmpty());  // no row bound to a released item
  runDeferredDeletes();
  EXPECT_FALSE(row);
  EXPECT_FALSE(item);

  fill(panel, {5, 6});
  QPointer<MemDataItem> before(panel.members()[2]);
  fill(panel, {5, 6});  // a refill replaces every item
  runDeferredDeletes();
  EXPECT_FALSE(before);
  ASSERT_EQ(panel.rowCount(), 3);
  ASSERT_NE(panel.rowWidget(2), nullptr);
  EXPECT_EQ(panel.rowWidget(2)->userId(), 6);

  QPointer<MemDataItem> six(panel.members()[2]);
  QPointer<ItemParticipantSetting> sixRow(panel.rowWidget(2));
  emit SignalSender::instance()->actionParterLeave(6);
  runDeferredDeletes();
  EXPECT_FALSE(six);
  EXPECT_FALSE(sixRow);
  EXPECT_EQ(panel.rowCount(), 2);
}

TEST_F(ParticipantPanelTest, RowsAndItemsGoWithThePanel) {
  add(2, "Me", true, true);
  add(5, "Five", true, true);
  QPointer<ItemParticipantSetting> row;
  QPointer<MemDataItem> item;
  {
    YParticipantSetting panel(&window, &events, true);
    fill(panel, {5});
    row = panel.rowWidget(1);
    item = panel.members()[1];
    ASSERT_TRUE(row);
  }
  runDeferredDeletes();
  EXPECT_FALSE(row);
  EXPECT_FALSE(item);
}

// The shown panel paints its rows: every participant's name is on the picture, in the list area.
TEST_F(ParticipantPanelTest, ShownPanelPaintsEveryRow) {
  add(2, "Me", true, true);
  add(5, "Five", false, true);
  add(6, "Six", true, false);
  window.resize(1000, 700);
  window.show();
  YParticipantSetting panel(&window, &events, true);
  panel.setRoomInfo(ownedBy(2));
  fill(panel, {5, 6});
  panel.popup(window.mapToGlobal(QPoint(500, 200)));
  QApplication::processEvents();
  const QImage shot = panel.grab().toImage();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ItemParticipantSetting* row = panel.rowWidget(i);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->isVisible());
    const QRect name(row->nameText()->mapTo(&panel, QPoint(0, 0)), row->nameText()->size());
    ASSERT_TRUE(QRect(QPoint(0, 0), shot.size()).contains(name));
    int ink = 0;
    for (int y = name.top(); y <= name.bottom(); ++y)
      for (int x = name.left(); x <= name.right(); ++x) ink += qGray(shot.pixel(x, y)) < 100;
    EXPECT_GT(ink, 20) << "the name is drawn";
  }
  panel.hide();
}

}  // namespace
}  // namespace kestro_native
