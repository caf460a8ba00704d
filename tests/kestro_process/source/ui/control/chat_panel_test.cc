/*
 * Runs a YChatPanel against a real KestroChatManager whose outgoing requests end in a counting
 * stub and whose clock is a plain variable. Text typed into the input travels by signal to the
 * manager and from there to the stub, while stored messages travel back through the model that the
 * view shows. The chat permission takes another path: it is read from the YInfoCache singleton,
 * which keeps its value between tests, so the fixture sets it again before each one.
 */
#include <gtest/gtest.h>

#include <json/reader.h>

#include <QSignalSpy>

#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/communication/yparser.h"
#include "kestro_process/source/kestro_common/chat/kestrochatmanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/control/chat/ychatinput.h"
#include "kestro_process/source/ui/control/chat/ychatview.h"
#include "kestro_process/source/ui/control/ychatpanel.h"
#include "tests/kestro_process/source/ui/control/chat/chat_fixture.h"
#include "tests/kestro_process/source/ui/qt_app.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"

namespace kestro_native {
namespace {

class SentRequests : public testing_support::KestroUiEventsStub {
 public:
  // Ownership of the request arrives with the call, so it has to be freed here once it is counted.
  void OnUiSendRequest(RequestBase* request) override {
    ++sent;
    delete request;
  }
  int sent = 0;
};

struct ChatAppFirst {
  // As a base class this is constructed before the fixture's own members, so the Qt application
  // exists before the manager is built. Doing the same in SetUp would be too late.
  ChatAppFirst() { testing_support::ensureOffscreenApp(); }
};

class ChatPanelTest : public ::testing::Test, private ChatAppFirst {
 protected:
  void SetUp() override {
    chat_test::setMeeting("u-me", "u-host");
    manager.setTransport(&transport);
    YInfoCache::instance().setAllowParticipantChat(2);
  }
  int64_t now = 0;
  // The clock callback reads the fixture's variable. The second callback drops the function it is
  // handed, so work passed to it does not run during a test.
  KestroChatManager manager{[this] { return now; }, [](int64_t, SimpleFunc) {}};
  SentRequests transport;
};

TEST_F(ChatPanelTest, PermissionIsAppliedOnFirstShowAndAfterTheMeetingEnds) {
  YChatPanel panel(nullptr, &manager);
  // The cache already holds 2 from SetUp; the input stays at 0 until the panel is shown.
  EXPECT_EQ(panel.input()->chatSetting(), 0);
  panel.showPanel();
  EXPECT_EQ(panel.input()->chatSetting(), 2);
  YInfoCache::instance().setAllowParticipantChat(1);
  panel.showPanel();  // not the first: nothing applied
  EXPECT_EQ(panel.input()->chatSetting(), 2);
  emit manager.actionChangeConfigSendTo();  // a change is applied at once
  EXPECT_EQ(panel.input()->chatSetting(), 1);
  emit SignalSender::instance()->actionEndMeeting();
  EXPECT_EQ(panel.input()->chatSetting(), 0);  // menus closed, permission forgotten
  // A value not used before proves that this show reads the cache again, so the end of the meeting
  // made the next show count as a first one.
  YInfoCache::instance().setAllowParticipantChat(3);
  panel.showPanel();
  EXPECT_EQ(panel.input()->chatSetting(), 3);
}

TEST_F(ChatPanelTest, SendingGoesThroughTheManagerAndNotesAreForwarded) {
  YChatPanel panel(nullptr, &manager);
  emit panel.input()->actionSendMessage("hello all", {});
  EXPECT_EQ(transport.sent, 1);
  EXPECT_EQ(manager.pendingSends(), 1u);
  EXPECT_EQ(panel.model()->rowCount(), 1);  // the view's model is the manager's
  EXPECT_TRUE(panel.model()->listItem(0)->data()->toIds().empty());  // everyone
  QSignalSpy notes(&panel, &YChatPanel::addNote);
  emit panel.view()->addNote("remember this");
  ASSERT_EQ(notes.count(), 1);
  EXPECT_EQ(notes.at(0).at(0).toString(), "remember this");
}

// A message that comes while no chat panel exists is held, and shown once the panel is made.
TEST_F(ChatPanelTest, MessagesHeldBeforeThePanelExistsAreShown) {
  // The inner data field is itself JSON stored as a string, hence the escaped quotes: the text
  // "early" appears only after a second decoding.
  Json::Value data;
  Json::Reader().parse(
      R"({"roomId":"room-1","msg":{"fromId":"u-bob","msgId":31,"clientMsgId":500,"ts":"500",)"
      R"("toIds":[],"data":"{\"text\":\"early\"}"}})",
      data);
  // The same number picks the parser class and tells the manager what it receives, so both uses
  // have to agree. release() passes the parser on to the manager.
  std::unique_ptr<ParserBase> parser(createResponseParser(552));
  parser->parse(data);
  manager.onSignal(parser.release(), 552);
  ASSERT_EQ(manager.items().size(), 1u);
  YChatPanel panel(nullptr, &manager);
  ASSERT_EQ(panel.model()->rowCount(), 1);
  EXPECT_EQ(panel.model()->listItem(0)->data()->message()->message, "early");
  panel.showPanel();  // the first show reads the store: the message is not shown twice
  EXPECT_EQ(panel.model()->rowCount(), 1);
}

}  // namespace
}  // namespace kestro_native
