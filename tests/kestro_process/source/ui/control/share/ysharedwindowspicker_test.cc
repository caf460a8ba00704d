/*
 * Drives the share picker and its manager from source list to started share. Lists go in through
 * the manager, rows and thumbnails are read back from the widgets, clicks choose a source, and a
 * hand-made server answer grants the request. Lists and answers may come from other threads, and
 * the picker acts on them when the GUI thread runs its events, so pump() has to come between a
 * delivery and the check of its effect. Callbacks record what the manager reports as strings and
 * counters, and the clock is a number the tests set, so the throttling is tested without waiting.
 */
#include "kestro_process/source/ui/control/share/ysharedwindowspicker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <json/json.h>

#include <thread>

#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "orlix_call_process/source/ui/control/ypushbutton.h"
#include "tests/kestro_process/source/ui/control/screenshot.h"

namespace kestro_native {
namespace {

using rora::DesktopFrameNSP::WindowInfo;

// Makes a source whose picture tells which one it is: the red channel is id * 40 % 256 over the
// whole thumbnail, so id 10 gives 400 % 256 = 144, the value the picture test looks for.
std::shared_ptr<WindowInfo> source(int id, bool screen, const std::string& title) {
  auto info = std::make_shared<WindowInfo>();
  info->id = id;
  info->isScreen = screen ? 1 : 0;
  info->title = title;
  auto frame = std::make_shared<webrtc::BasicDesktopFrame>(webrtc::DesktopSize(160, 90));
  for (int y = 0; y < 90; ++y) {
    // The stride counts bytes, so the row address is worked out on the byte pointer before the
    // cast to 32-bit pixels.
    auto* row = reinterpret_cast<uint32_t*>(frame->data() + y * frame->stride());
    for (int x = 0; x < 160; ++x) row[x] = 0xff000000u | (id * 40 % 256) << 16 | (x + y) % 256;
  }
  info->setThumbnail(frame);
  return info;
}

// Keyed by id, so of two sources with the same id the later one stays. The id is read from each
// record, so none may be null here; a test that wants a null record adds it to the finished map.
YSharedWindowsManager::WindowMapPtr mapOf(const std::vector<std::shared_ptr<WindowInfo>>& infos) {
  auto map = std::make_shared<YSharedWindowsManager::WindowMap>();
  for (const auto& info : infos) (*map)[info->id] = info;
  return map;
}

// Ids run on from first and each title carries its id: windows(10, 5) gives "Window 10" to "Window
// 14". Calls with ranges that don't overlap, such as 10 and 20, make a list in which all earlier
// windows are gone.
std::vector<std::shared_ptr<WindowInfo>> windows(int first, int n) {
  std::vector<std::shared_ptr<WindowInfo>> out;
  for (int i = 0; i < n; ++i) out.push_back(source(first + i, false, "Window " + std::to_string(first + i)));
  return out;
}

// The rows of the list: "H:<title>" for a heading, else the ids of a row's sources.
std::vector<std::string> shownRows(YSharedWindowsPicker& picker) {
  std::vector<std::string> out;
  for (const ShareRow& row : picker.list()->rowData()) {
    // A negative id marks a heading, whose text is in the title. front() needs a row with at least
    // one entry.
    if (row.front()->id < 0) {
      out.push_back("H:" + row.front()->title);
      continue;
    }
    std::string ids;
    for (const auto& r : row) ids += (ids.empty() ? "" : ",") + std::to_string(r->id);
    out.push_back(ids);
  }
  return out;
}

// The thumbnails in view, as "H:<title>" or ids, row by row.
std::vector<std::string> drawnRows(YSharedWindowsPicker& picker) {
  std::vector<std::string> out;
  for (YSharedWindowsItem* row : picker.list()->rows()) {
    if (row->heading()) {
      out.push_back("H:" + row->heading()->text().toStdString());
      continue;
    }
    std::string ids;
    for (YSharedWindowsSingleItem* t : row->thumbnails()) ids += (ids.empty() ? "" : ",") + std::to_string(t->sourceId());
    out.push_back(ids);
  }
  return out;
}

// Searches the row widgets that exist now, so the result is null for a source whose row the list
// box has not built. Callers use the pointer unchecked and therefore ask for ids in the first
// rows.
YSharedWindowsSingleItem* thumbnailOf(YSharedWindowsPicker& picker, int id) {
  for (YSharedWindowsItem* row : picker.list()->rows())
    for (YSharedWindowsSingleItem* t : row->thumbnails())
      if (t->sourceId() == id) return t;
  return nullptr;
}

void pump() {
  // Handling one event can post another; the further rounds give such follow-up work a chance to
  // run before the test looks at the result.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// A granted 2072 answer delivered the way the link does it, on another thread.
void answerShare(ARequestListener* listener, int peerId) {
  // The thread is joined before returning, so onResponse has finished by then, but what it queued
  // for the GUI thread still waits for pump(). The request is deleted here, the listener is not:
  // it goes away by itself after its last answer, so the caller must not use the pointer again.
  std::thread receive([listener, peerId] {
    RequestBase* request = createRequestWithToken("room-1", "tok", listener);
    Json::Value answer;
    answer["err"] = 0;
    // This peer id comes back as the stream id of the share: 55 here is what shareStreamId() and
    // the share callbacks report.
    answer["data"]["callSetting"]["peerId"] = peerId;
    answer["data"]["callSetting"]["session"]["key"] = "s";
    answer["data"]["callSetting"]["roraConfig"]["fps"] = 15;
    request->onResponse(answer);
    delete request;
  });
  receive.join();
}

class PickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The row tests compare the English headings, so the language is set before the picker is
    // built.
    LanguageManager::instance().setLanguage(1);
    window.resize(900, 700);
    window.show();
    manager.setCallback([this] { ++opened; }, 0, 1);
    manager.setCallback([this] { ++closed; }, 0, 2);
    // Keeps the listener instead of answering, so that each test decides when, and on which
    // thread, the answer arrives.
    manager.addListCallback(YSharedWindowsManager::ShareRequestFn(
        [this](ARequestListener* l, const std::string& room, const std::string& token) {
          requests.push_back(room + "|" + token);
          shareListener = l;
        }));
    manager.addListCallback(YSharedWindowsManager::ShareStatusFn(
        [this](ARequestListener* l, int peer, const std::string& room, int status) {
          statuses.push_back(std::to_string(peer) + "|" + room + "|" + std::to_string(status));
          l->onRequestError(nullptr);  // the link's answer: the listener goes away
        }));
    manager.setShareWindowCallback([this](bool start, std::string title, int stream) {
      shares.push_back("window " + std::to_string(start) + " " + title + " " + std::to_string(stream));
    });
    manager.setShareScreenCallback([this](bool start, int id, int stream) {
      shares.push_back("screen " + std::to_string(start) + " " + std::to_string(id) + " " + std::to_string(stream));
    });
    manager.setIdCallback([this](bool on) { sound.push_back(on); }, 0, YSharedWindowsManager::kSystemSoundSlot);
    auto room = std::make_shared<YRoomInfo>();
    room->id = "room-1";
    // The token is taken out of the link's query: the request must carry "tok", without the lang
    // parameter behind it.
    room->shareLink = "https://meet.example/r/1?token=tok&lang=vi";
    manager.setRoomInfo(room);
    // The clock reads the member at each call, so assigning to now moves the picker's time.
    picker = new YSharedWindowsPicker(&window, &manager, [this] { return now; });
  }
  // Runs before the members are destroyed, so the picker goes while its window and manager still
  // exist. A test that deletes the picker itself sets it to null, which makes this a no-op.
  void TearDown() override { delete picker; }

  bool primaryEnabled() { return picker->modalBody()->primary()->isEnabled(); }

  QWidget window;
  YSharedWindowsManager manager;
  YSharedWindowsPicker* picker = nullptr;
  int64_t now = 1000;
  int opened = 0;
  int closed = 0;
  std::vector<std::string> requests;
  std::vector<std::string> statuses;
  std::vector<std::string> shares;
  std::vector<bool> sound;
  // Not owned. It holds the listener of the latest request and is stale once that request has been
  // answered.
  ARequestListener* shareListener = nullptr;
};

// Nine sources between two headings make rows of 4, 4 and 1. The second heading closes the short
// row, so source 20 starts a row of its own instead of filling it up.
TEST(ShareRowsTest, HeadingsStandAloneAndSourcesGoByFour) {
  YSharedWindowsManager::WindowList list;
  auto h = std::make_shared<WindowInfo>();
  h->id = -1;
  list.push_back(h);
  for (int i = 0; i < 9; ++i) list.push_back(source(i, false, "w"));
  list.push_back(h);
  list.push_back(source(20, true, "s"));
  std::vector<size_t> sizes;
  for (const auto& row : groupShareRows(list)) sizes.push_back(row.size());
  EXPECT_EQ(sizes, (std::vector<size_t>{1, 4, 4, 1, 1, 1}));
}

TEST_F(PickerTest, ShareFlowFromListToGrantedShare) {
  picker->showModal();
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(picker->loadingPanel()->isVisible());
  EXPECT_FALSE(primaryEnabled());

  // The engine reports from its own thread; the picker shows the lists on the GUI thread.
  std::thread engine([this] {
    manager.updateScreenList(mapOf({source(1, true, "Screen 1")}));
    manager.updateWindowList(mapOf(windows(10, 5)));
  });
  engine.join();
  pump();
  EXPECT_EQ(shownRows(*picker), (std::vector<std::string>{"H:An entire screen", "1", "H:An application screen",
                                                          "10,11,12,13", "14"}));
  EXPECT_TRUE(picker->list()->isVisible());
  EXPECT_FALSE(picker->loadingPanel()->isVisible());
  // The 300 px body shows the first rows; the list box builds row widgets for those only.
  const std::vector<std::string> drawn = drawnRows(*picker);
  // How many rows get built depends on the room in the view, so the test asks for at least four
  // and compares those; the row with window 14 may or may not be there.
  ASSERT_GE(drawn.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(drawn.begin(), drawn.begin() + 4),
            (std::vector<std::string>{"H:An entire screen", "1", "H:An application screen", "10,11,12,13"}));

  QTest::mouseClick(thumbnailOf(*picker, 12), Qt::LeftButton);
  EXPECT_TRUE(thumbnailOf(*picker, 12)->isSelected());
  EXPECT_FALSE(thumbnailOf(*picker, 11)->isSelected());
  EXPECT_TRUE(primaryEnabled());
  picker->soundBox()->setChecked(true);

  picker->modalBody()->primary()->click();
  EXPECT_FALSE(picker->isVisible());
  EXPECT_EQ(closed, 1);
  ASSERT_EQ(requests, (std::vector<std::string>{"room-1|tok"}));
  ASSERT_NE(shareListener, nullptr);

  // Neither a later selection nor the box changes what was asked for.
  manager.selectSource(1, -1);
  picker->soundBox()->setChecked(false);
  answerShare(shareListener, 55);
  EXPECT_TRUE(shares.empty());  // not before the GUI thread runs it
  pump();
  EXPECT_EQ(manager.shareStreamId(), 55);
  Json::Value config;
  // The session and roraConfig parts of the answer's callSetting must come through in the config
  // text.
  ASSERT_TRUE(Json::Reader().parse(manager.shareConfig(), config));
  EXPECT_EQ(config["session"]["key"].asString(), "s");
  EXPECT_EQ(config["roraConfig"]["fps"].asInt(), 15);
  EXPECT_TRUE(manager.isSharing());
  EXPECT_EQ(statuses, (std::vector<std::string>{"55|room-1|1"}));
  // The fields are start flag, title and stream id. A window is reported by its title, a screen by
  // its id, as in "screen 1 2 56" further down.
  EXPECT_EQ(shares, (std::vector<std::string>{"window 1 Window 12 55"}));
  EXPECT_EQ(sound, (std::vector<bool>{true}));
}

TEST_F(PickerTest, RefreshesAreThrottledFiveSecondsOrOneWhileAListIsEmpty) {
  picker->showModal();
  manager.updateScreenList(mapOf({source(1, true, "Screen 1")}));
  manager.updateWindowList(mapOf(windows(10, 2)));
  pump();
  // Two headings, one row for the screen and one for the windows. Five windows need a second row,
  // so a count of 5 below shows that the new list was taken.
  ASSERT_EQ(shownRows(*picker).size(), 4u);

  // The limit itself is still too early: 1005 - 1000 = 5 is refused, 1006 - 1000 = 6 is let in.
  now = 1005;  // 5 s: ignored
  manager.updateWindowList(mapOf(windows(10, 5)));
  pump();
  EXPECT_EQ(shownRows(*picker).size(), 4u);
  now = 1006;
  manager.updateWindowList(mapOf(windows(10, 5)));
  pump();
  EXPECT_EQ(shownRows(*picker).size(), 5u);

  // Only screens: the next list is taken a second later.
  now = 1012;
  manager.updateWindowList(mapOf({}));
  pump();
  EXPECT_EQ(shownRows(*picker), (std::vector<std::string>{"H:An entire screen", "1"}));
  // Still second 1012, in which the empty list was taken, so this one is ignored and the two rows
  // stay; at 1013 the same list is accepted.
  manager.updateWindowList(mapOf(windows(10, 1)));
  pump();
  EXPECT_EQ(shownRows(*picker).size(), 2u);
  now = 1013;
  manager.updateWindowList(mapOf(windows(10, 1)));
  pump();
  EXPECT_EQ(shownRows(*picker).size(), 4u);
}

TEST_F(PickerTest, VanishedSelectionDisablesStartAndHoverRestoresTheLook) {
  picker->showModal();
  // The empty screen list matters later: it keeps the short one-second limit in force, so the list
  // sent at 1001 is not held back for five seconds.
  manager.updateScreenList(mapOf({}));
  manager.updateWindowList(mapOf(windows(10, 3)));
  pump();
  auto* thumb = thumbnailOf(*picker, 11);
  QTest::mouseClick(thumb, Qt::LeftButton);
  ASSERT_TRUE(primaryEnabled());
  QEvent enter(QEvent::Enter), leave(QEvent::Leave);
  auto* other = thumbnailOf(*picker, 10);
  // Enter and leave are sent straight to the widget, so the result does not depend on where the
  // pointer is. After leaving, an unselected thumbnail turns transparent again, while the selected
  // one must keep its blue.
  QApplication::sendEvent(other, &enter);
  EXPECT_EQ(other->styleSheet(), "background: #0068ff");
  QApplication::sendEvent(other, &leave);
  EXPECT_EQ(other->styleSheet(), "background: transparent");
  QApplication::sendEvent(thumb, &leave);
  EXPECT_EQ(thumb->styleSheet(), "background: #0068ff");

  now = 1001;  // an empty screen list lets the next one in at once
  manager.updateWindowList(mapOf(windows(20, 2)));
  pump();
  // Window 11 is not among 20 and 21, so the selection falls back to -1, which stands for no
  // source, and the start button follows it.
  EXPECT_EQ(manager.currentSourceId(), -1);
  EXPECT_FALSE(primaryEnabled());
}

TEST_F(PickerTest, StoppedShareSignalBecomesCloneLeaveOnce) {
  std::vector<std::string> leaves;
  // Connected without a receiver object, so the lambda runs on whichever thread emits the signal.
  auto c = QObject::connect(SignalSender::instance(), &SignalSender::actionCloneLeave,
                            [&](uint32_t id, std::string room) { leaves.push_back(std::to_string(id) + "|" + room); });
  // Status 1 must emit nothing and status 0 one leave, hence the single entry expected after both
  // rounds.
  for (int status : {1, 0}) {
    ParserUserShare signal;
    Json::Value data;
    data["id"] = 88;
    data["roomId"] = "room-1";
    data["status"] = status;
    signal.parse(data);
    std::thread receive([&] { SignalListenerRegistry::instance().notify(516, &signal); });
    receive.join();
    pump();
  }
  // The sender is a singleton that outlives this test, and the lambda refers to the local vector,
  // so the connection has to be cut before the vector goes.
  QObject::disconnect(c);
  EXPECT_EQ(leaves, (std::vector<std::string>{"88|room-1"}));
}

TEST_F(PickerTest, LateAnswerAfterThePickerIsGoneStillStartsTheChosenScreen) {
  picker->showModal();
  manager.updateScreenList(mapOf({source(1, true, "Screen 1"), source(2, true, "Screen 2")}));
  manager.updateWindowList(mapOf(windows(10, 1)));
  pump();
  QTest::mouseClick(thumbnailOf(*picker, 2), Qt::LeftButton);
  picker->modalBody()->primary()->click();
  ASSERT_NE(shareListener, nullptr);
  // The request is still open here. Its listener has to outlive the picker and remember screen 2,
  // although window 10 is selected afterwards.
  delete picker;
  picker = nullptr;
  // The picker's refresh and selection callbacks went with it.
  manager.updateWindowList(mapOf(windows(10, 2)));
  manager.selectSource(10, -1);
  pump();
  answerShare(shareListener, 56);
  pump();
  EXPECT_EQ(shares, (std::vector<std::string>{"screen 1 2 56"}));
  EXPECT_TRUE(sound.empty());
}

// Each request sent for a listener answers once; the listener goes after the last answer, also
// when answers come before the sending returns, and when no request was sent at all.
TEST(PickerRequestsTest, EveryRequestOfAListenerIsAnsweredOnce) {
  QWidget window;
  YSharedWindowsManager manager;
  std::vector<ARequestListener*> pending;
  for (int i = 0; i < 2; ++i) {
    manager.addListCallback(YSharedWindowsManager::ShareRequestFn(
        [&](ARequestListener* l, const std::string&, const std::string&) { pending.push_back(l); }));
  }
  // The third function answers with an error inside the call itself, while the sending is still
  // going on. That early answer must not end the listener, which the two held requests still need.
  manager.addListCallback(YSharedWindowsManager::ShareRequestFn(
      [](ARequestListener* l, const std::string&, const std::string&) { l->onRequestError(nullptr); }));
  std::vector<std::string> shares;
  manager.setShareScreenCallback([&](bool start, int id, int stream) {
    shares.push_back(std::to_string(start) + " " + std::to_string(id) + " " + std::to_string(stream));
  });
  manager.updateScreenList(mapOf({source(1, true, "Screen 1")}));
  manager.selectSource(1, -1);
  auto* picker = new YSharedWindowsPicker(&window, &manager, [] { return int64_t(1000); });
  // The slot is called directly because this picker is never shown and no thumbnail is clicked;
  // the source was chosen on the manager before the picker existed.
  picker->modalBody()->onPrimaryClicked();
  ASSERT_EQ(pending.size(), 2u);
  // One request fails and the other is then granted: the failures must not stop the share. Each
  // stored pointer is used for exactly one answer.
  pending[0]->onRequestError(nullptr);
  answerShare(pending[1], 70);
  delete picker;
  pump();
  EXPECT_EQ(shares, (std::vector<std::string>{"1 1 70"}));

  YSharedWindowsManager bare;  // no request function: nothing is sent, nothing stays behind
  auto* lone = new YSharedWindowsPicker(&window, &bare, [] { return int64_t(1000); });
  lone->modalBody()->onPrimaryClicked();
  delete lone;
}

TEST_F(PickerTest, WindowTitlesArePlainText) {
  picker->showModal();
  manager.updateScreenList(mapOf({}));
  manager.updateWindowList(mapOf({source(10, false, "<b>x</b> & <img src=y>")}));
  pump();
  auto* thumb = thumbnailOf(*picker, 10);
  EXPECT_EQ(thumb->title()->textFormat(), Qt::PlainText);
  // A Qt tooltip has no text format setting and guesses rich text from its content, so the title
  // is escaped there, while the label is simply set to plain text.
  EXPECT_EQ(thumb->toolTip(), "&lt;b&gt;x&lt;/b&gt; &amp; &lt;img src=y&gt;");
}

TEST_F(PickerTest, NullRecordsInTheEngineListsAreSkipped) {
  picker->showModal();
  auto screens = mapOf({source(1, true, "Screen 1")});
  (*screens)[2] = nullptr;
  auto wins = mapOf(windows(10, 2));
  (*wins)[5] = nullptr;
  (*wins)[20] = nullptr;
  manager.selectSource(5, -1);  // chosen earlier; the new list has no record for it
  manager.updateScreenList(screens);
  manager.updateWindowList(wins);
  pump();
  EXPECT_EQ(shownRows(*picker),
            (std::vector<std::string>{"H:An entire screen", "1", "H:An application screen", "10,11"}));
  // Id 5 is a key of the new list, but its record is null. That counts as gone, so the selection
  // is dropped just as for a missing key.
  EXPECT_EQ(manager.windowInfo(5), nullptr);
  EXPECT_EQ(manager.currentSourceId(), -1);
  EXPECT_FALSE(primaryEnabled());
  // A list of nothing but null records shows no heading for it.
  now = 1010;
  auto onlyNull = std::make_shared<YSharedWindowsManager::WindowMap>();
  (*onlyNull)[7] = nullptr;
  manager.updateWindowList(onlyNull);
  pump();
  EXPECT_EQ(shownRows(*picker), (std::vector<std::string>{"H:An entire screen", "1"}));
  QTest::mouseClick(thumbnailOf(*picker, 1), Qt::LeftButton);
  EXPECT_TRUE(primaryEnabled());
}

TEST_F(PickerTest, SourceListReportsItsViewportAndDoesNotAutoScroll) {
  EXPECT_FALSE(picker->list()->listBox()->hasAutoScroll());
  EXPECT_TRUE(picker->list()->listBox()->emitsViewportRange());
}

TEST_F(PickerTest, PictureShowsTheThumbnailsAndUnclippedButtons) {
  picker->showModal();
  manager.updateScreenList(mapOf({source(1, true, "Screen 1")}));
  manager.updateWindowList(mapOf(windows(10, 5)));
  pump();
  QTest::mouseClick(thumbnailOf(*picker, 11), Qt::LeftButton);
  const QImage shot = testing_support::shoot(picker->modalBody(), "share_picker");
  ASSERT_FALSE(shot.isNull());
  // The thumbnail's own picture (red 10 * 40 % 256 = 144) is drawn, scaled into its label.
  QLabel* picture = thumbnailOf(*picker, 10)->picture();
  const QPoint centre = picture->mapTo(picker->modalBody(), picture->rect().center());
  // Red is the same all over the source picture, so scaling does not change it and one pixel at
  // the centre is enough; the margin of 12 leaves room for small colour differences. Window 11 is
  // the one clicked, so this thumbnail is not the selected one.
  EXPECT_NEAR(qRed(shot.pixel(centre)), 144, 12);
  for (QWidget* button : {static_cast<QWidget*>(picker->modalBody()->primary()),
                          static_cast<QWidget*>(picker->modalBody()->secondary())}) {
    // The button's rectangle is moved into the body's coordinates, since its own geometry is
    // relative to its direct parent.
    const QRect r(button->mapTo(picker->modalBody(), QPoint(0, 0)), button->size());
    EXPECT_TRUE(picker->modalBody()->rect().contains(r)) << r.x() << "," << r.y();
    EXPECT_GT(button->width(), button->fontMetrics().horizontalAdvance(static_cast<QPushButton*>(button)->text()));
  }
}

}  // namespace
}  // namespace kestro_native
