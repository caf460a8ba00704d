#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>

#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/control/yinfomeeting.h"
#include "kestro_process/source/ui/control/ymoresetting.h"
#include "kestro_process/source/ui/kit/yraisehand.h"
#include "kestro_process/source/ui/control/yparticipantsetting.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/ymodal.h"
#include "kestro_process/source/ui/kit/ytoast.h"
#include "kestro_process/source/ui/main/participantui.h"
#include "tests/kestro_process/source/ui/qt_app.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"

namespace kestro_native {
namespace {

struct AppFirst {
  AppFirst() {
    testing_support::ensureOffscreenApp();
    LanguageManager::instance().setLanguage(1);
  }
};

QString text(int id) { return LanguageManager::instance().getText(id); }

class HostEvents : public testing_support::KestroUiEventsStub {
 public:
  void OnUiMutePartner(uint32_t id, bool mute) override { mutes.emplace_back(id, mute); }
  void OnUiEnableVideoPartner(uint32_t id, bool on) override { cameras.emplace_back(id, on); }
  std::vector<std::pair<uint32_t, bool>> mutes, cameras;
};

class ParticipantPanelTest : public ::testing::Test, private AppFirst {
 protected:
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
  std::vector<int> ids(const YParticipantSetting& panel) {
    std::vector<int> out;
    for (const auto& m : panel.members()) out.push_back(m.participantId);
    return out;
  }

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
  EXPECT_EQ(panel.card()->findChild<QLabel*>() != nullptr, true);
  panel.setRoomInfo(ownedBy(7));
  panel.setParticipants(map, {5, 7, 9});  // 2 missing from the order: still listed
  EXPECT_EQ(ids(panel), (std::vector<int>{7, 2, 5, 9}));
  EXPECT_EQ(panel.rowCount(), 4);
  ItemParticipantSetting* host = panel.rowWidget(0);
  EXPECT_TRUE(host->hostMark()->isVisibleTo(host->hostMark()->parentWidget()));
  EXPECT_EQ(host->nameText()->font().weight(), 75);
  EXPECT_EQ(host->nameText()->text(), "<b>Seven</b>");  // plain text
  EXPECT_EQ(host->nameText()->textFormat(), Qt::PlainText);
  EXPECT_EQ(host->nameText()->toolTip(), "&lt;b&gt;Seven&lt;/b&gt;");
  // A non-host sees the "more" button on its own row only.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(!panel.rowWidget(i)->more()->isHidden(), panel.members()[i].participantId == 2);
  emit SignalSender::instance()->actionParterLeave(9);
  EXPECT_EQ(ids(panel), (std::vector<int>{7, 2, 5}));
  EXPECT_EQ(panel.rowCount(), 3);
}

TEST_F(ParticipantPanelTest, HostActionsReachTheMeeting) {
  add(2, "Me", true, true);
  add(5, "Five", false, true);
  add(6, "Six", true, true);
  YParticipantSetting panel(&window, &events, true);
  panel.setRoomInfo(ownedBy(2));
  panel.setParticipants(map, {6, 5, 2});
  EXPECT_EQ(ids(panel), (std::vector<int>{2, 6, 5}));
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

TEST_F(ParticipantPanelTest, UpdatesFollowRowsAndRowsGoBackToThePool) {
  add(2, "Me", true, true);
  add(5, "Five", true, true);
  YParticipantSetting panel(&window, &events, true);
  panel.setParticipants(map, {5});
  ItemParticipantSetting* five = panel.rowWidget(1);
  emit SignalSender::instance()->actionUpdateMuteParticipant(5, true);
  emit SignalSender::instance()->actionUpdateCameraParticipant(5, false);
  emit SignalSender::instance()->actionUpdateMuteParticipant(42, true);  // no row: nothing
  EXPECT_TRUE(five->micShownMuted());
  EXPECT_FALSE(five->cameraShownOn());
  EXPECT_FALSE(panel.members()[1].micOn);
  QPointer<ItemParticipantSetting> kept(five);
  panel.clearList();
  EXPECT_EQ(panel.rowCount(), 0);
  ASSERT_TRUE(kept);  // idle in the pool, not leaked into the panel
  EXPECT_EQ(kept->parentWidget(), nullptr);
  panel.setParticipants(map, {5});
  EXPECT_TRUE(kept == panel.rowWidget(0) || kept == panel.rowWidget(1));  // reused
}

TEST_F(ParticipantPanelTest, IdleRowsAreFreedWithThePanel) {
  add(2, "Me", true, true);
  add(5, "Five", true, true);
  QPointer<ItemParticipantSetting> row;
  {
    YParticipantSetting panel(&window, &events, true);
    panel.setParticipants(map, {5});
    row = panel.rowWidget(1);
    emit SignalSender::instance()->actionParterLeave(5);  // back to the pool
    ASSERT_TRUE(row);
    EXPECT_EQ(panel.rowCount(), 1);
  }
  EXPECT_FALSE(row);  // the panel's pool goes with it
}

class InfoPopupTest : public ::testing::Test, private AppFirst {
 protected:
  QWidget window;
  ManualKitTimer clock;
  YToastManager toasts{&clock};
};

TEST_F(InfoPopupTest, JoinNoticeByFlags) {
  const struct {
    bool mic, cam;
    int notice;
    int icons;
  } rows[] = {{false, false, 0, 0}, {true, false, 119, 1}, {false, true, 120, 1}, {true, true, 121, 2}};
  auto room = std::make_shared<YRoomInfo>();
  room->name = "<i>Topic</i>";
  for (const auto& r : rows) {
    auto* popup = new YInfoJoinMeeting(room, r.mic, r.cam, &window);
    EXPECT_EQ(popup->notice()->isHidden(), r.notice == 0);
    if (r.notice) EXPECT_EQ(popup->notice()->text(), text(r.notice));
    EXPECT_EQ(popup->findChildren<YSvgButton*>().size(), static_cast<size_t>(r.icons));
    EXPECT_EQ(popup->topic()->textFormat(), Qt::PlainText);
    delete popup;
  }
}

TEST_F(InfoPopupTest, ShortUrlGroupedIdAndCopy) {
  const QString url35 = "https://meet.example.com/j/abcdefgh";
  ASSERT_EQ(url35.size(), 35);
  EXPECT_EQ(YInfoMeetingPopup::shortUrl(url35, 0), url35);
  EXPECT_EQ(YInfoMeetingPopup::shortUrl(url35, 1), url35.left(28) + "..." + url35.right(4));
  const QString url36 = url35 + "x";
  EXPECT_EQ(YInfoMeetingPopup::shortUrl(url36, 0), url36.left(31) + "..." + url36.right(4));
  window.resize(800, 600);
  window.show();
  toasts.setParentWidget(&window);
  auto* popup = new YInfoMeetingPopup(&window, false);
  popup->setToastManager(&toasts);
  popup->setMeetingId("123456789");
  EXPECT_EQ(popup->idLabel()->fullText(), "1234-5678-9");
  QGuiApplication::clipboard()->setText("before");
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(popup->copyUrl(), &release);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");  // no URL: nothing copied
  EXPECT_EQ(toasts.currentToast(), nullptr);
  popup->setMeetingUrl(url36);
  QApplication::sendEvent(popup->copyUrl(), &release);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), url36);
  ASSERT_NE(toasts.currentToast(), nullptr);
  EXPECT_EQ(toasts.currentToast()->text(), text(110));
  QSignalSpy copies(SignalSender::instance(), &SignalSender::actionCopyInfoRoomMeeting);
  QPointer<YInfoMeetingPopup> alive(popup);
  emit popup->onSecondaryClick();
  EXPECT_EQ(copies.count(), 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(alive);  // deleted after closing
}

}  // namespace
}  // namespace kestro_native

namespace kestro_native {
namespace {

class HostMenuTest : public ::testing::Test, private AppFirst {
 protected:
  QWidget window;
};

TEST_F(HostMenuTest, LanguageSetsWidthAndRelabelsEveryRowWithTheLockState) {
  LanguageManager::instance().setLanguage(0);
  YMoreSetting menu(true, 1, &window);
  EXPECT_EQ(menu.width(), 300);
  menu.setMeetingLocked(true);
  LanguageManager::instance().setLanguage(1);
  emit SignalSender::instance()->actionChangeLanguage();
  EXPECT_EQ(menu.width(), 270);
  EXPECT_EQ(menu.row(6)->textLabel()->text(), text(63));  // "Unlock meeting"
  EXPECT_EQ(menu.row(11)->textLabel()->text(), text(68));
  EXPECT_EQ(static_cast<QLabel*>(menu.item(23))->text(), text(61));
  // A text wider than the row is elided, whole in the tooltip.
  const QString shown = menu.row(10)->textLabel()->text();
  EXPECT_TRUE(shown == text(160) || (shown.endsWith(QChar(0x2026)) && !menu.row(10)->toolTip().isEmpty()));
}

TEST_F(HostMenuTest, LockEntriesToggleAndReportThroughTheHub) {
  YMoreSetting menu(true, 0, &window);
  QSignalSpy locks(SignalSender::instance(), &SignalSender::actionLockMeeting);
  QSignalSpy shareLocks(SignalSender::instance(), &SignalSender::actionLockAllShareScreen);
  emit menu.row(6)->mouseClicked();
  emit menu.row(6)->mouseClicked();
  emit menu.row(10)->mouseClicked();
  ASSERT_EQ(locks.count(), 2);
  EXPECT_TRUE(locks.at(0).at(0).toBool());
  EXPECT_FALSE(locks.at(1).at(0).toBool());
  EXPECT_EQ(shareLocks.count(), 1);
  EXPECT_EQ(menu.row(6)->textLabel()->text(), text(62));
  EXPECT_EQ(menu.row(14), nullptr);  // user mode 0: no transcript or note entries
  EXPECT_EQ(menu.row(18), nullptr);
  emit SignalSender::instance()->actionEndMeeting();  // the meeting ends: unlocked
  emit menu.row(6)->mouseClicked();
  EXPECT_TRUE(locks.at(2).at(0).toBool());
}

}  // namespace
}  // namespace kestro_native
