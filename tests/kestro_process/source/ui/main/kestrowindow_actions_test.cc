#include <gtest/gtest.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include <json/json.h>

#include "kestro_process/source/communication/requestbase.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/main/kestrowindow.h"
#include "tests/kestro_process/source/ui/qt_app.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"
#include "tests/support/qt_pump.h"

namespace kestro_native {
namespace {

std::shared_ptr<YRoomInfo> room() {
  auto r = std::make_shared<YRoomInfo>();
  r->id = "123456789";
  r->name = "Weekly & review";
  r->password = "pw1";
  r->shareLink = "https://meet.example/j/1?a=b&c=d";
  r->owner = std::make_shared<KestroUserInfo>();
  r->owner->name = "Ana";
  return r;
}

class UrlCatcher : public QObject {
  Q_OBJECT
 public slots:
  void open(const QUrl& url) { urls.push_back(url); }

 public:
  std::vector<QUrl> urls;
};

class PagingEvents : public testing_support::KestroUiEventsStub {
 public:
  void OnUiRequestRoomUsers(const std::string& id, const std::string& scrollId, ARequestListener* l) override {
    asked.emplace_back(id, scrollId);
    listener = l;
  }
  std::vector<std::pair<std::string, std::string>> asked;
  ARequestListener* listener = nullptr;
};

// Answers the last request 2071 with one page.
void answerPage(PagingEvents& events, const std::string& roomId, int hasMore, const std::string& scrollId,
                int peer) {
  std::unique_ptr<RequestBase> request(createRequestRoomUsers(roomId, events.asked.back().second, events.listener));
  Json::Value answer;
  answer["err"] = 0;
  answer["data"]["hasMore"] = hasMore;
  answer["data"]["id"] = roomId;
  answer["data"]["scrollId"] = scrollId;
  Json::Value user;
  user["peer"] = peer;
  user["id"] = "user" + std::to_string(peer);
  user["name"] = "User " + std::to_string(peer);
  user["type"] = 1;
  answer["data"]["listUser"].append(user);
  request->onResponse(answer);
}

TEST(KestroWindowActions, InvitationTextOnClipboardAndMailUrl) {
  testing_support::ensureOffscreenApp();
  LanguageManager::instance().setLanguage(1);
  KestroWindow window(nullptr);
  window.setJoinRoomInfo(room());
  emit SignalSender::instance()->actionCopyInfoRoomMeeting();
  const QString expected =
      "Meeting invitation\n\nMeeting topic: Weekly & review\nHost: Ana\n\nMeeting URL: "
      "https://meet.example/j/1?a=b&c=d\n\nMeeting ID: 1234-5678-9\nPassword: pw1";
  EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
  EXPECT_EQ(expected.split('\n').size(), 9);

  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("mailto", &catcher, "open");
  emit SignalSender::instance()->actionSendInviteViaEmail();
  QDesktopServices::unsetUrlHandler("mailto");
  ASSERT_EQ(catcher.urls.size(), 1u);
  const QString url = catcher.urls[0].toString(QUrl::FullyEncoded);
  EXPECT_TRUE(url.startsWith("mailto:?subject=Kestro%20meeting%20invitation&body=Meeting%20invitation%0A")) << url.toStdString();
  EXPECT_EQ(url.count('&'), 1) << "the room name's & and the link's & stay inside the body";
  EXPECT_TRUE(url.contains("Weekly%20%26%20review"));
  // The body, decoded once as the mail program does, is the invitation with a link that opens.
  const QString body = QUrl::fromPercentEncoding(url.mid(url.indexOf("&body=") + 6).toUtf8());
  EXPECT_EQ(body, expected);
}

TEST(KestroWindowActions, RoomUserPagingUntilNoMore) {
  testing_support::ensureOffscreenApp();
  PagingEvents events;
  KestroWindow window(&events);
  auto me = std::make_shared<KestroUserInfo>();
  me->id = "user1";
  me->name = "Me";
  window.updateLocalPartner(me);
  window.setJoinRoomInfo(room());
  ASSERT_EQ(events.asked.size(), 1u);
  EXPECT_EQ(events.asked[0], std::make_pair(std::string("123456789"), std::string()));
  answerPage(events, "123456789", 1, "s1", 5);
  ASSERT_TRUE(testing_support::pumpUntil([&] { return events.asked.size() == 2; }));
  EXPECT_EQ(events.asked[1].second, "s1");
  answerPage(events, "123456789", 1, "s2", 1);  // this user's own entry
  ASSERT_TRUE(testing_support::pumpUntil([&] { return events.asked.size() == 3; }));
  answerPage(events, "123456789", 0, "s3", 6);
  testing_support::pumpUntil([&] { return window.userRecord(6) != nullptr; });
  EXPECT_EQ(events.asked.size(), 3u);
  ASSERT_TRUE(window.userRecord(5));
  EXPECT_EQ(window.userRecord(5)->name, "User 5");
  EXPECT_EQ(window.userRecord(5)->userType, 1);
  EXPECT_EQ(window.userRecord(2)->name, "Me");
  EXPECT_EQ(window.userRecordCount(), 3u);
}

TEST(KestroWindowActions, PagingStopsOnRepeatedOrEmptyScrollIdAndOtherRoom) {
  testing_support::ensureOffscreenApp();
  struct Case {
    std::string roomId, second;
    size_t asks;
    bool recorded;
  } cases[] = {
      {"123456789", "s1", 2, true},   // repeats the first page's scroll id
      {"123456789", "", 2, true},     // empty scroll id while more is announced
      {"999", "s2", 2, false},        // an answer for another room
  };
  for (const auto& c : cases) {
    PagingEvents events;
    KestroWindow window(&events);
    window.setJoinRoomInfo(room());
    answerPage(events, "123456789", 1, "s1", 5);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return events.asked.size() == 2; }));
    answerPage(events, c.roomId, 1, c.second, 6);
    QCoreApplication::processEvents();
    testing_support::pumpUntil([&] { return events.asked.size() > 2; }, 200);
    EXPECT_EQ(events.asked.size(), c.asks) << c.roomId << " " << c.second;
    EXPECT_EQ(window.userRecord(6) != nullptr, c.recorded) << c.roomId << " " << c.second;
  }
}

TEST(KestroWindowActions, PagingStopsAtThePageCap) {
  testing_support::ensureOffscreenApp();
  PagingEvents events;
  KestroWindow window(&events);
  window.setJoinRoomInfo(room());
  // A server that always announces more, each time with a new scroll id.
  for (int page = 1; page <= KestroWindow::kMaxRoomUserPages + 5; ++page) {
    const size_t asked = events.asked.size();
    answerPage(events, "123456789", 1, "s" + std::to_string(page), 100 + page);
    if (!testing_support::pumpUntil([&] { return events.asked.size() > asked; }, 200)) break;
  }
  EXPECT_EQ(events.asked.size(), static_cast<size_t>(KestroWindow::kMaxRoomUserPages));
}

}  // namespace
}  // namespace kestro_native

#include "kestrowindow_actions_test.moc"
