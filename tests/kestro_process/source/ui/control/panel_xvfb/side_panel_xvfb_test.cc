// Under a private Xvfb: the side panel showing a chat with messages above the note, as the user
// sees it; a picture of the X server's screen shows the bubbles, the input and a white panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cstdlib>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/kestro_common/config/yconfigapp.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/ui/control/chat/ychatinput.h"
#include "kestro_process/source/ui/control/chat/ychatview.h"
#include "kestro_process/source/ui/control/chat/ymenusendto.h"
#include "kestro_process/source/ui/control/transcript/ytranscriptlist.h"
#include "kestro_process/source/ui/control/transcript/ytranscriptpanel.h"
#include "kestro_process/source/ui/kit/smallwidgets.h"
#include "kestro_process/source/ui/kit/yraisehand.h"
#include "kestro_process/source/ui/kit/ytoast.h"
#include "tests/support/xvfb/x_screen.h"
#include "tests/support/xvfb/xvfb_qt_main.h"

namespace {

using testing_support::screenImage;
using testing_support::countNear;

using namespace kestro_native;

// Each call makes a new object, so the Ann in the user cache and the Ann who owns the room are
// separate objects that agree only in id and name.
std::shared_ptr<KestroUserInfo> user(const std::string& id, const std::string& name) {
  auto u = std::make_shared<KestroUserInfo>();
  u->id = id;
  u->name = name;
  return u;
}

// time is in milliseconds since the epoch, as the chat test derives it from the current time.
// toIds stays empty unless the caller names recipients, which only the fourth message of that test
// does.
std::shared_ptr<YMessage> message(const std::string& from, const std::string& name, uint64_t time,
                                  const std::string& text, std::vector<std::string> toIds = {}) {
  auto m = std::make_shared<YMessage>();
  m->fromId = from;
  m->senderName = name;
  m->time = time;
  m->message = text;
  m->toIds = std::move(toIds);
  return m;
}

// The language manager, configuration and caches are reached through process-wide instances, so
// values set here stay for later tests in the same run. They are set before any widget is built,
// so that the widgets find the language, the local user and the room in place from the start.
TEST(SidePanelXvfbTest, ChatWithMessagesAboveTheNote) {
  LanguageManager::instance().setLanguage(1);
  YConfigApp::instance().transcriptEnable = 1;
  MeetingUserCache::instance().setMyInfo(user("u-me", "Me"));
  MeetingUserCache::instance().addUser(user("u-ann", "Ann Lee"));
  auto room = std::make_shared<YRoomInfo>();
  room->id = "room-x";
  room->owner = user("u-ann", "Ann Lee");
  YInfoCache::instance().setRoom(room);

  // The chat part as the chat panel frame lays it out: the list above a 90 px input.
  auto* chat = new QWidget();
  auto* chatLayout = new QVBoxLayout(chat);
  chatLayout->setContentsMargins(0, 0, 0, 0);
  chatLayout->setSpacing(0);
  auto* view = new YChatView();
  view->setStyleSheet("QFrame {background-color: white;}");
  auto* input = new YChatInput();
  input->setFixedHeight(90);
  chatLayout->addWidget(view, 1);
  chatLayout->addWidget(input);
  // The messages outlive the model that points at them (declared first, released last).
  std::vector<std::unique_ptr<YItemMessageData>> items;
  ChatViewModel model;
  view->setItemModel(&model);

  // Declared after the model and the items, the panel is destroyed before them. The chat widget
  // has no other owner: it has to sit below the panel in the widget tree, which mapTo further down
  // also requires, and so the view goes before its model.
  YTranscriptPanel panel;
  panel.setMeetingInfo(room, false);
  panel.setChatPanel(chat, [view] { view->scrollToBottomLater(); });
  panel.setGeometry(100, 20, 320, 720);
  panel.toggleChatPart();
  panel.toggleNotePart();
  panel.noteEditor()->setPlainText("Agenda: budget");
  input->edit()->setPlainText("Typing a reply");

  const uint64_t now = QDateTime::currentMSecsSinceEpoch();
  // The model gets a plain pointer and items keeps the ownership. Growing the vector moves only
  // the unique_ptrs, so the addresses held by the model stay valid. Both are appended to together,
  // so row 2 in the model is items[2].
  auto add = [&](std::shared_ptr<YMessage> m, bool name, bool time) {
    auto item = std::make_unique<YItemMessageData>();
    item->setMessage(std::move(m));
    item->setShowName(name);
    item->setShowAvatar(name);
    item->setShowTime(time);
    model.insertItem(model.rowCount(), item.get());
    items.push_back(std::move(item));
  };
  // The first two messages form a run from one sender: only the first shows name and avatar, only
  // the second the time. The other two stand alone and show all of it.
  add(message("u-ann", "Ann Lee", now - 60000, "Good morning, everyone"), true, false);
  add(message("u-ann", "Ann Lee", now - 50000, "Shall we start with the budget?"), false, true);
  add(message("u-me", "Me", now - 40000, "Yes, let us begin"), true, true);
  add(message("u-ann", "Ann Lee", now - 30000, "Only to you: the numbers are late", {"u-me"}), true, true);
  items[3]->setStatus(0);

  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, 10000));
  QTest::qWait(400);  // scrolling and painting settle

  QImage screen;
  // The picture can come back null, so it is tried up to ten times, with events handled and 100 ms
  // waited before each try.
  for (int attempt = 0; attempt < 10; ++attempt) {
    QApplication::processEvents();
    QTest::qWait(100);
    screen = screenImage();
    if (!screen.isNull()) break;
  }
  ASSERT_FALSE(screen.isNull());
  // Widget coordinates serve directly as picture pixels here, which holds at a device pixel ratio
  // of 1. With the panel at 100, 20 and 320 by 720 in size, the crop covers x 100 to 419 and y 20
  // to 739.
  const QRect area(panel.mapToGlobal(QPoint(0, 0)), panel.size());
  const QImage shot = screen.copy(area);
  const QString out = QDir::temp().filePath("side_panel_xvfb.png");
  shot.save(out);
  printf("screenshot: %s\n", out.toUtf8().constData());

  // The crop starts at the panel's top left corner, so positions mapped to the panel are also
  // positions in the shot.
  const QRect chatRect(view->mapTo(&panel, QPoint(0, 0)), view->size());
  // Grey bubbles of Ann's messages and the blue one of this user's.
  EXPECT_GT(countNear(shot, chatRect, QColor("#f4f5f7"), 2), 3000);
  EXPECT_GT(countNear(shot, chatRect, QColor("#e5efff"), 2), 1000);
  // The list background is white, not a grey box.
  EXPECT_GT(countNear(shot, chatRect, Qt::white, 0), chatRect.width() * chatRect.height() / 2);
  // The note part carries its own yellow.
  const QRect noteRect(panel.noteContainer()->mapTo(&panel, QPoint(0, 0)), panel.noteContainer()->size());
  EXPECT_GT(countNear(shot, noteRect, QColor("#fff9e5"), 2), noteRect.width() * noteRect.height() / 3);
  // The SEND button lies fully inside the panel and shows its blue text.
  QWidget* send = input->sendButton();
  const QRect sendRect(send->mapTo(&panel, QPoint(0, 0)), send->size());
  EXPECT_TRUE(QRect(QPoint(0, 0), panel.size()).contains(sendRect));
  // Smoothed letter edges blend into the background, hence the wide tolerance of 40 and the low
  // count for a text this small.
  EXPECT_GT(countNear(shot, sendRect, QColor("#0068ff"), 40), 10);
  // A one-line bubble holds its line, the gap and the time, nothing more.
  EXPECT_EQ(view->row(2)->bubble()->height(), 22 + 7 + 15 + 20);
  // Every message row is as high as its content needs: nothing is clipped.
  int shownRows = 0;
  // row(i) gives null for a row without a widget, and such rows are skipped. Counting the others
  // keeps the loop from passing without having checked a row.
  for (int i = 0; i < model.rowCount(); ++i) {
    YItemMessageUI* row = view->row(i);
    if (!row) continue;
    ++shownRows;
    EXPECT_GE(row->height(), row->bubble()->geometry().bottom()) << i;
  }
  EXPECT_GE(shownRows, 3);
}

TEST(SidePanelXvfbTest, RecipientMenuShowsWhiteRowsInARoundedFrame) {
  LanguageManager::instance().setLanguage(1);
  MeetingUserCache::instance().setMyInfo(user("u-me", "Me"));
  MeetingUserCache::instance().addUser(user("u-ann", "Ann Lee"));
  MeetingUserCache::instance().addUser(user("u-bo", "Bo Tran"));
  auto room = std::make_shared<YRoomInfo>();
  room->id = "room-x";
  room->owner = user("u-ann", "Ann Lee");
  YInfoCache::instance().setRoom(room);
  YChatInput input;
  input.setGeometry(100, 500, 320, 90);
  input.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&input, 10000));
  input.openSendToMenu();
  YMenuSendTo* menu = input.sendToMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, 10000));
  QTest::qWait(300);
  QApplication::processEvents();
  const QImage screen = screenImage();
  ASSERT_FALSE(screen.isNull());
  const QRect area(menu->mapToGlobal(QPoint(0, 0)), menu->size());
  const QImage shot = screen.copy(area);
  shot.save(QDir::temp().filePath("send_to_menu_xvfb.png"));
  EXPECT_EQ(menu->shownIds().size(), 3);
  // Three entries of 40 px and 20 px around them give a menu 140 px high.
  EXPECT_EQ(area.height(), 3 * 40 + 20);
  // White inside, the grey outline at the middle of the top edge.
  EXPECT_GT(countNear(shot, QRect(2, 2, shot.width() - 4, shot.height() - 4), Qt::white, 0),
            shot.width() * shot.height() / 2);
  // The strip is one pixel high and 20 wide, centred on the top edge to stay clear of the rounded
  // corners. In a menu 200 px wide it covers x 90 to 109, and more than half of its pixels have to
  // be grey.
  EXPECT_GT(countNear(shot, QRect(shot.width() / 2 - 10, 0, 20, 1), QColor("#e1e4ea"), 24), 10);
}

TEST(SidePanelXvfbTest, TranscriptLinesOfTwoDaysWithTheirDateLabel) {
  LanguageManager::instance().setLanguage(1);
  YConfigApp::instance().transcriptEnable = 1;
  auto room = std::make_shared<YRoomInfo>();
  room->id = "room-t";
  YTranscriptPanel panel;
  panel.setMeetingInfo(room, true);
  panel.setGeometry(100, 20, 320, 720);
  panel.toggleChatPart();
  panel.handleSwitchTab(panel.transcriptTabId());
  auto line = [](int id, const QDateTime& when, const std::string& name, const std::string& text) {
    auto l = std::make_shared<YTranscriptMsgData>(Json::Value());
    l->msgId = id;
    l->dName = name;
    l->text = text;
    l->ts = std::to_string(when.toMSecsSinceEpoch());
    return l;
  };
  // The times are built in local time and passed on as milliseconds, so the test relies on the
  // panel turning them back into dates in the same time zone.
  const QDate d5(2021, 3, 5), d6(2021, 3, 6);
  panel.addTranscript(line(1, QDateTime(d5, QTime(9, 5)), "Ann Lee", "Welcome to the weekly review."));
  panel.addTranscript(line(2, QDateTime(d5, QTime(9, 7)), "Bo Tran", "The release is on track for Friday, with two open items."));
  panel.addTranscript(line(3, QDateTime(d6, QTime(10, 0)), "Ann Lee", "Next day: the budget."));
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, 10000));
  QTest::qWait(400);
  QApplication::processEvents();
  const QImage screen = screenImage();
  ASSERT_FALSE(screen.isNull());
  const QImage shot = screen.copy(QRect(panel.mapToGlobal(QPoint(0, 0)), panel.size()));
  shot.save(QDir::temp().filePath("transcript_xvfb.png"));
  EXPECT_EQ(panel.displayState(), YTranscriptPanel::DisplayState::list);
  // Three lines give four rows: the two lines of 5 March at 0 and 1, the date label at 2 and the
  // line of 6 March at 3.
  ASSERT_EQ(panel.transcriptModel()->rowCount(), 4);
  auto* sep = qobject_cast<YTranscriptSep*>(panel.transcriptList()->rowWidget(2));
  ASSERT_NE(sep, nullptr);
  // The label names the day of the lines above it, 5 March, with the day first and no leading
  // zeros.
  EXPECT_EQ(sep->text(), "5/3/2021");
  const QRect sepRect(sep->mapTo(&panel, QPoint(0, 0)), sep->size());
  EXPECT_GT(countNear(shot, sepRect, QColor("#72808e"), 3), 200) << "the date label's grey pill";
  const QRect listRect(panel.transcriptList()->mapTo(&panel, QPoint(0, 0)), panel.transcriptList()->size());
  EXPECT_GT(countNear(shot, listRect, Qt::white, 0), listRect.width() * listRect.height() / 2);
}

TEST(SidePanelXvfbTest, HostChatMenuShowsSaveAndThePermissionRows) {
  LanguageManager::instance().setLanguage(1);
  MeetingUserCache::instance().setMyInfo(user("u-me", "Me"));
  auto room = std::make_shared<YRoomInfo>();
  room->id = "room-x";
  // The local user owns the room here, unlike in the chat and recipient tests where Ann does, and
  // so gets the host's rows in the menu.
  room->owner = user("u-me", "Me");
  YInfoCache::instance().setRoom(room);
  YChatInput input;
  input.setGeometry(100, 500, 320, 90);
  input.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&input, 10000));
  input.applyChatSetting(2);
  input.openMoreMenu();
  YMoreMenuChat* menu = input.moreMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, 10000));
  QTest::qWait(300);
  QApplication::processEvents();
  const QImage screen = screenImage();
  ASSERT_FALSE(screen.isNull());
  const QImage shot = screen.copy(QRect(menu->mapToGlobal(QPoint(0, 0)), menu->size()));
  shot.save(QDir::temp().filePath("chat_menu_xvfb.png"));
  EXPECT_EQ(shot.height(), 200);
  // Every row lies inside the menu.
  for (int key : {0, 1, 2, 3, 4}) {
    QWidget* row = menu->row(key);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(menu->rect().contains(row->geometry())) << key;
  }
  EXPECT_GT(countNear(shot, shot.rect(), Qt::white, 0), shot.width() * shot.height() / 2);
}

TEST(SidePanelXvfbTest, ToastIsADarkRoundedLabelWithWhiteText) {
  QWidget window;
  window.setStyleSheet("background: white;");
  window.setGeometry(100, 100, 600, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
  // The toast is allocated as a child of the window and is removed through hideAndDelete, so the
  // pointer must not be used after that call.
  auto* toast = new Toast(&window, "Host locked chat", -1, true, 0);
  toast->showToast();
  QTest::qWait(300);
  QApplication::processEvents();
  const QImage screen = screenImage();
  ASSERT_FALSE(screen.isNull());
  const QImage shot = screen.copy(QRect(toast->mapToGlobal(QPoint(0, 0)), toast->size()));
  shot.save(QDir::temp().filePath("toast_xvfb.png"));
  // 80 % black over white, with white letters.
  EXPECT_GT(countNear(shot, shot.rect(), QColor(51, 51, 51), 12), shot.width() * shot.height() / 2);
  EXPECT_GT(countNear(shot, shot.rect(), Qt::white, 40), 30);
  // pos() is relative to the window, whose centre is 300, 150. A toast 200 wide and 40 high would
  // sit at 200, 130.
  EXPECT_EQ(toast->pos(), QPoint(300 - toast->width() / 2, 150 - toast->height() / 2));
  toast->hideAndDelete();
}

}  // namespace

int main(int argc, char** argv) { return testing_support::runQtTestsUnderXvfb(argc, argv, 1024, 768); }
