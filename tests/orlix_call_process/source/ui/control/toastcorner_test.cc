/*
 * Checks the corner cards, the manager that queues them, and the single centred toast with its
 * holder. Cards are found through Qt's list of top-level widgets, and the manager is one object
 * for the whole process, so the fixture empties and resets it after each of its tests. Most
 * manager tests replace the stay and wake-up timers with ones they fire by hand, while slides run
 * on real, short animations that need the event loop. One test sends a notification request over a
 * pipe to a fake chat client and reads back the JSON.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orlix_call_process/source/communication/ymessagetransfer.h"
#include "orlix_call_process/source/ui/control/toastcorner.h"
#include "orlix_call_process/source/ui/control/toastnotif.h"
#include "orlix_call_process/source/ui/control/yavatar.h"
#include "tests/orlix_call_process/source/communication/recording_callback.h"
#include "tests/support/chat_client/fake_chat_client.h"

using rora_call::ToastCorner;
using rora_call::ToastCornerManager;
using rora_call::ToastNotif;
using rora_call::ToastNotifHolder;

// Stands in for an avatar download that answers later.
class PictureSource : public QObject {
  Q_OBJECT
 public:
  // Q_OBJECT in a .cc file needs the moc output included at the end of this file, which defines
  // the signal's body and the meta-object.
  void answer(const QPixmap& pixmap) { emit returnPixmapAvatar(pixmap); }
 signals:
  void returnPixmapAvatar(QPixmap pixmap);
};

namespace {

// qWaitFor returns as soon as its condition holds, so a large limit costs a passing test nothing.
constexpr int kStall = 10000;  // only catches stalls

QPixmap picture(Qt::GlobalColor colour) {
  QPixmap pixmap(64, 64);
  pixmap.fill(colour);
  return pixmap;
}

// topLevelWidgets() lists hidden windows too, so cards still waiting for a slot are found, as are
// closed ones not yet deleted.
QList<ToastCorner*> cards() {
  QList<ToastCorner*> found;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* card = qobject_cast<ToastCorner*>(w)) found.append(card);
  return found;
}

// Compares with the text on the label, which is shortened for long names, so callers use short and
// distinct ones. Returns null when no card matches, which is how a test sees that a card is gone.
ToastCorner* cardNamed(const QString& name) {
  for (ToastCorner* card : cards())
    if (card->nameLabel()->text() == name) return card;
  return nullptr;
}

QRect primary(bool available) {
  QScreen* screen = QGuiApplication::primaryScreen();
  return available ? screen->availableGeometry() : screen->geometry();
}

// Single-shot timers the test fires itself, in the order it chooses, so an order that a loaded
// machine may or may not give is tested on purpose.
class ManualTimers {
 public:
  // The returned function keeps a pointer to this object, so it must be taken out of the manager
  // before this object dies; TearDown does that. No time passes for these timers: ms serves as a
  // label to find them by.
  rora_call::SingleShot source() {
    return [this](int ms, QObject* context, std::function<void()> action) {
      armed_.push_back({ms, QPointer<QObject>(context), std::move(action)});
    };
  }
  // Timers of `ms` still armed for a living receiver.
  int armed(int ms) {
    prune();
    return int(std::count_if(armed_.begin(), armed_.end(), [&](const Armed& a) { return a.ms == ms; }));
  }
  // Runs the oldest of them; false when there is none.
  bool fire(int ms) {
    prune();
    for (auto it = armed_.begin(); it != armed_.end(); ++it) {
      if (it->ms != ms) continue;
      // The action is moved out and its entry erased before it runs, because it may arm a new
      // timer. A wake-up that finds each slot busy does so, and the push_back into armed_ would
      // invalidate the iterator.
      std::function<void()> action = std::move(it->action);
      armed_.erase(it);
      action();
      return true;
    }
    return false;
  }
  // Takes the whole list first, so timers armed by these actions wait for the next call and cannot
  // keep this loop going. The receiver is tested again just before each action, since an earlier
  // action may have deleted it.
  void fireAll() {
    prune();
    std::vector<Armed> now;
    now.swap(armed_);
    for (Armed& a : now)
      if (a.context) a.action();
  }

 private:
  struct Armed {
    int ms;
    // Becomes null by itself when the receiver is destroyed, which is what prune() looks for.
    QPointer<QObject> context;
    std::function<void()> action;
  };
  // Forgets timers whose receiver is gone, in the same way that QTimer::singleShot with a context
  // object drops the call.
  void prune() {
    armed_.erase(std::remove_if(armed_.begin(), armed_.end(), [](const Armed& a) { return a.context.isNull(); }),
                 armed_.end());
  }
  // In the order of arming, which is why the first match in fire() is the oldest.
  std::vector<Armed> armed_;
};

// Fast timings for the process-wide manager; restored, and every card gone, afterwards.
class ToastCornerManagerTest : public ::testing::Test {
 protected:
  // A card left over from another test could be picked up by name, so the test stops here if there
  // is one.
  void SetUp() override { ASSERT_TRUE(cards().isEmpty()); }
  void TearDown() override {
    ToastCornerManager* manager = ToastCornerManager::instance();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          // Each poll fires the armed timers and then closes what is visible. A waiting card thus
          // gets a slot in one round and is closed in a later one, until slots and queue are both
          // empty. Asking a card that is already sliding out to hide again changes nothing.
          timers_.fireAll();
          for (ToastCorner* card : cards())
            if (card->isVisible()) card->hideAnimation();
          return manager->usedSlotCount() == 0 && manager->pendingCount() == 0;
        },
        kStall));
    // A slot can be free before its card is deleted, so the widgets are waited for separately.
    EXPECT_TRUE(QTest::qWaitFor([] { return cards().isEmpty(); }, kStall));
    // The manager outlives the test, so the timings go back to their defaults and the timer
    // source, which points into this fixture, is removed.
    manager->setTimings(ToastCornerManager::Timings());
    manager->setSingleShot(nullptr);
  }
  // The default stays and wake-ups on the test's own timers; slides stay real (short).
  ToastCornerManager* manualManager() {
    ToastCornerManager* manager = ToastCornerManager::instance();
    // Only the slide is shortened. Stay and wake-up keep their default lengths, because the tests
    // tell the two kinds of timer apart by their milliseconds.
    ToastCornerManager::Timings timings;
    timings.slideMs = 10;
    manager->setTimings(timings);
    manager->setSingleShot(timers_.source());
    return manager;
  }
  // One card more than there are slots: cards 0 to 4 show at once and card 5 waits.
  static void addSix(ToastCornerManager* manager) {
    for (int i = 0; i < 6; ++i)
      manager->addToast(i, QString("card %1").arg(i), " ended the call.", picture(Qt::gray), nullptr, 0);
  }
  // A slot is given back when the slide-out has ended, not when it starts, so the count has to be
  // awaited while the event loop runs.
  static bool slotsUsed(ToastCornerManager* manager, int n) {
    return QTest::qWaitFor([&] { return manager->usedSlotCount() == n; }, kStall);
  }
  ManualTimers timers_;
  // Read from a default Timings and not written out, so the tests follow a change of the defaults.
  const int cardMs_ = ToastCornerManager::Timings().cardMs;
  const int wakeupMs_ = ToastCornerManager::Timings().wakeupMs;
};

TEST(ToastCornerTest, SlotRectanglesStackUpFromTheAvailableBottomRight) {
  // Slot n lies n times the card height plus 5 above the bottom one. For the 80-high card the
  // bottom slot is at 1040 - 80 = 960, slot 1 at 960 - 85 = 875 and slot 4 at 960 - 340 = 620. On
  // the second screen the origin counts too: x is 1920 + 1280 - 315 = 2885 and y is 24 + 1000 - 80
  // = 944.
  struct Case {
    QRect screen;
    QRect available;
    QSize card;
    int slot;
    QRect expected;
  } cases[] = {
      {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), QSize(315, 80), 0, QRect(1605, 960, 315, 80)},
      {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), QSize(315, 80), 1, QRect(1605, 875, 315, 80)},
      {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), QSize(315, 80), 4, QRect(1605, 620, 315, 80)},
      {QRect(0, 0, 1280, 720), QRect(0, 0, 1280, 720), QSize(330, 90), 2, QRect(950, 720 - 270 - 10, 330, 90)},
      // a primary screen right of another one, with a top panel
      {QRect(1920, 0, 1280, 1024), QRect(1920, 24, 1280, 1000), QSize(315, 80), 0, QRect(2885, 944, 315, 80)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToastCorner::slotRect(c.screen, c.available, c.card, c.slot), c.expected) << c.slot;
    // The start of the slide is measured from the full screen and not the available area: on the
    // first screen y is 1080, just past the last row, although cards come to rest above 1040.
    const QRect below = ToastCorner::belowRect(c.screen, c.card);
    EXPECT_EQ(below, QRect(c.expected.x(), c.screen.y() + c.screen.height(), c.card.width(), c.card.height()));
  }
}

TEST(ToastCornerTest, CardShowsThePlainNameAndFollowsItsAvatarSource) {
  PictureSource source;
  // The tags must appear as typed, not as bold text, and the 60 wide letters push the name past
  // the limit so that it is cut with an ellipsis (U+2026).
  const QString name = "<b>Hoa</b> " + QString(60, 'W');
  ToastCorner card(name, " ended the call.", picture(Qt::red), -1, &source);
  EXPECT_FALSE(card.isVisible());
  EXPECT_EQ(card.nameLabel()->textFormat(), Qt::PlainText);
  EXPECT_TRUE(card.nameLabel()->text().startsWith("<b>Hoa</b>"));
  EXPECT_TRUE(card.nameLabel()->text().endsWith(QChar(0x2026)));
  QFont measure = card.nameLabel()->font();
  // The limit of 150 pixels holds for the name measured at normal weight (50), while the label
  // shows it bold (75). Measuring with the label's own font could give more than 150.
  measure.setWeight(50);
  EXPECT_LE(QFontMetrics(measure).horizontalAdvance(card.nameLabel()->text()), 150);
  EXPECT_EQ(card.nameLabel()->font().weight(), 75);
  EXPECT_EQ(card.nameLabel()->height(), 24);
  EXPECT_EQ(card.messageLabel()->text(), " ended the call.");
  EXPECT_EQ(card.messageLabel()->textFormat(), Qt::PlainText);
  EXPECT_GE(card.width(), 315);
  EXPECT_GE(card.height(), 80);
  EXPECT_TRUE(card.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(card.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(card.avatar()->size(), QSize(48, 48));
  // The picture is captured before the source answers, so the comparison shows that the late
  // red-to-blue change reached the avatar.
  const QImage before = card.avatar()->roundPixmap().toImage();
  source.answer(picture(Qt::blue));
  EXPECT_NE(card.avatar()->roundPixmap().toImage(), before);
}

TEST(ToastCornerTest, CloseButtonSlidesOutOnceAndTheTimerDoesNothingMore) {
  // Made with new because the card deletes itself after sliding out; the QPointer shows when that
  // has happened.
  auto* card = new ToastCorner("Lan", " ended the call.", picture(Qt::green), 300, nullptr);
  card->setSlideMs(20);
  QPointer<ToastCorner> watch(card);
  QSignalSpy hidden(card, &ToastCorner::onHidenSignal);
  card->showInSlot(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return card->geometry() == ToastCorner::slotRect(primary(false), primary(true),
                                                                                      card->size(), 1); },
                              kStall));
  QTest::mouseClick(card->closeButton(), Qt::LeftButton);
  EXPECT_TRUE(card->isHiding());
  card->hideAnimation();  // a second request changes nothing
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, kStall));
  // A QSignalSpy keeps what it recorded after its sender is gone, so the count can still be read
  // here.
  EXPECT_EQ(hidden.count(), 1);
  QTest::qWait(400);  // past the card's own timer: nothing runs on the deleted card
}

TEST_F(ToastCornerManagerTest, SixCardsShowFiveAndTheSixthWhenASlotFrees) {
  ToastCornerManager* manager = manualManager();
  QSignalSpy done(manager, &ToastCornerManager::done);
  addSix(manager);
  EXPECT_EQ(manager->usedSlotCount(), 5);
  EXPECT_EQ(manager->pendingCount(), 1);
  EXPECT_EQ(timers_.armed(cardMs_), 5);
  EXPECT_EQ(timers_.armed(wakeupMs_), 1) << "the waiting card armed one wake-up";
  for (int i = 0; i < 5; ++i) {
    ToastCorner* card = cardNamed(QString("card %1").arg(i));
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->slot(), i);
  }
  ToastCorner* sixth = cardNamed("card 5");
  ASSERT_TRUE(sixth);
  EXPECT_FALSE(sixth->isVisible());
  // Landed bottom-up, 5 pixels apart.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (int i = 0; i < 5; ++i) {
          ToastCorner* card = cardNamed(QString("card %1").arg(i));
          if (!card || card->geometry() != ToastCorner::slotRect(primary(false), primary(true), card->size(), i))
            return false;
        }
        return true;
      },
      kStall));
  const QRect bottom = cardNamed("card 0")->geometry();
  const QRect next = cardNamed("card 1")->geometry();
  // QRect::bottom() is the last row inside the rectangle, hence the extra 1. With a bottom card at
  // 960 and one at 875 that is 80 high, 960 - 954 - 1 = 5.
  EXPECT_EQ(bottom.top() - next.bottom() - 1, 5);
  EXPECT_EQ(bottom.right(), primary(false).right());

  // A wake-up while every slot is busy arms the next one and shows nothing.
  ASSERT_TRUE(timers_.fire(wakeupMs_));
  EXPECT_FALSE(sixth->isVisible());
  EXPECT_EQ(timers_.armed(wakeupMs_), 1);
  // The bottom card's stay ends; a freed slot by itself starts nothing.
  ASSERT_TRUE(timers_.fire(cardMs_));
  ASSERT_TRUE(slotsUsed(manager, 4));
  EXPECT_FALSE(sixth->isVisible());
  EXPECT_EQ(manager->pendingCount(), 1);
  // The next wake-up finds the slot.
  ASSERT_TRUE(timers_.fire(wakeupMs_));
  EXPECT_TRUE(sixth->isVisible());
  // The sixth card takes over the slot that came free, here the bottom one, and the other four
  // stay where they are.
  EXPECT_EQ(sixth->slot(), 0);
  EXPECT_EQ(manager->usedSlotCount(), 5);
  EXPECT_EQ(manager->pendingCount(), 0);
  EXPECT_EQ(timers_.armed(wakeupMs_), 0);
  // The sixth card's stay was armed last, so the oldest four belong to cards 1 to 4 and the sixth
  // is left alone in slot 0.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(timers_.fire(cardMs_));
  ASSERT_TRUE(slotsUsed(manager, 1));
  EXPECT_EQ(done.count(), 0) << "a card still shows";
  QPointer<ToastCorner> watchSixth(sixth);
  ASSERT_TRUE(timers_.fire(cardMs_));
  ASSERT_TRUE(slotsUsed(manager, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return watchSixth.isNull(); }, kStall));
  EXPECT_EQ(done.count(), 1);
  EXPECT_EQ(timers_.armed(cardMs_) + timers_.armed(wakeupMs_), 0);
}

// The five leave before a wake-up finds a slot (the order a busy event loop may give): the slots
// empty with the sixth still waiting, which is one done(); the sixth shows at its next wake-up,
// and its leaving is the second.
TEST_F(ToastCornerManagerTest, DoneComesEachTimeTheLastCardInASlotLeavesAlsoWhileOneWaits) {
  ToastCornerManager* manager = manualManager();
  QSignalSpy done(manager, &ToastCornerManager::done);
  addSix(manager);
  ASSERT_TRUE(timers_.fire(wakeupMs_));  // every slot busy: re-armed
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(timers_.fire(cardMs_));
  ASSERT_TRUE(slotsUsed(manager, 0));
  // done() is awaited on its own, so the test does not depend on whether it comes before or after
  // the slot count drops to 0.
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() > 0; }, kStall));
  EXPECT_EQ(done.count(), 1);
  EXPECT_EQ(manager->pendingCount(), 1) << "the sixth still waits";
  ToastCorner* sixth = cardNamed("card 5");
  ASSERT_TRUE(sixth);
  EXPECT_FALSE(sixth->isVisible());
  ASSERT_TRUE(timers_.fire(wakeupMs_));
  EXPECT_TRUE(sixth->isVisible());
  EXPECT_EQ(sixth->slot(), 0);
  // Moving a waiting card into a slot emits nothing; the count rises when that card leaves.
  EXPECT_EQ(done.count(), 1);
  ASSERT_TRUE(timers_.fire(cardMs_));
  ASSERT_TRUE(slotsUsed(manager, 0));
  QTest::qWait(50);  // the slide's end is past: nothing else is on its way
  EXPECT_EQ(done.count(), 2);
  EXPECT_EQ(manager->pendingCount(), 0);
}

// Closing a card by hand and then its own timer leaving it: one leave, one done().
TEST_F(ToastCornerManagerTest, AClosedCardWhoseTimerFiresLaterEmitsDoneOnce) {
  ToastCornerManager* manager = manualManager();
  QSignalSpy done(manager, &ToastCornerManager::done);
  manager->addToast(0, "Lan", " ended the call.", picture(Qt::gray), nullptr, 0);
  ToastCorner* card = cardNamed("Lan");
  ASSERT_TRUE(card);
  QPointer<ToastCorner> watch(card);
  QTest::mouseClick(card->closeButton(), Qt::LeftButton);
  // The result is ignored on purpose: the checks below hold whether or not the stay was still
  // armed after the click.
  timers_.fire(cardMs_);  // before the slide-out ends
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, kStall));
  // Leaves time for a second done() to arrive, which a check right after the deletion could miss.
  QTest::qWait(50);
  EXPECT_EQ(done.count(), 1);
  EXPECT_EQ(manager->usedSlotCount(), 0);
  EXPECT_EQ(timers_.armed(cardMs_), 0);
}

TEST_F(ToastCornerManagerTest, FullQueueDropsTheOldestWaitingCard) {
  ToastCornerManager* manager = ToastCornerManager::instance();
  ToastCornerManager::Timings fast;
  // This test runs on real timers, so the cards must not leave by themselves: the slots stay full
  // until card 2 is closed by hand.
  fast.cardMs = -1;  // until closed
  fast.wakeupMs = 30;
  fast.slideMs = 10;
  manager->setTimings(fast);
  // Cards 0 to 4 take the slots and 5 to 9 fill the queue. Card 10 then pushes out card 5, so the
  // count stays at 5 and card 6 is next in line.
  for (int i = 0; i < 10; ++i)
    manager->addToast(i, QString("card %1").arg(i), "m", picture(Qt::gray), nullptr, 0);
  EXPECT_EQ(manager->usedSlotCount(), 5);
  EXPECT_EQ(manager->pendingCount(), 5);
  manager->addToast(10, "card 10", "m", picture(Qt::gray), nullptr, 0);
  EXPECT_EQ(manager->pendingCount(), 5);
  EXPECT_EQ(cardNamed("card 5"), nullptr) << "the oldest waiting card is gone for good";
  ASSERT_TRUE(cardNamed("card 6"));
  EXPECT_FALSE(cardNamed("card 6")->isVisible());

  QTest::qWait(100);  // several wake-ups while every slot is busy
  EXPECT_EQ(manager->pendingCount(), 5);
  // Closing a card in the middle frees slot 2. The next wake-up gives it to card 6, which leaves 7
  // to 10 waiting.
  cardNamed("card 2")->hideAnimation();
  ASSERT_TRUE(QTest::qWaitFor([] { return cardNamed("card 6") && cardNamed("card 6")->isVisible(); }, kStall));
  EXPECT_EQ(cardNamed("card 6")->slot(), 2);
  EXPECT_EQ(manager->pendingCount(), 4);
}

TEST_F(ToastCornerManagerTest, NotificationRequestGoesToTheChatClient) {
  ToastCornerManager* manager = ToastCornerManager::instance();
  // No link has been set yet, and the request returns 0.
  EXPECT_EQ(manager->showNotification("to", "user", "partner_endcall", false), 0);

  // The client comes first because the link is built on its pipe pair; the client connects once
  // the link reports that it is ready.
  testsupport::FakeChatClient chat(testsupport::FakeChatClient::testSettings());
  ASSERT_TRUE(chat.ok());
  testsupport::RecordingCallback callback;
  auto link = std::make_shared<rora_call::YMessageTransfer>(chat.pipePair(), &callback,
                                                            testsupport::FakeChatClient::testSettings());
  ASSERT_TRUE(link->isReady());
  ASSERT_TRUE(chat.connect(2000));
  manager->setMessageTransfer(link);
  manager->showNotification("g42", "u7", "partner_endcall", true);
  std::string json;
  ASSERT_TRUE(chat.readMessage(json, 3000));
  Json::Value sent;
  std::istringstream in(json);
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &sent, nullptr)) << json;
  EXPECT_EQ(sent["type"].asString(), "request");
  EXPECT_EQ(sent["command"].asString(), "showNotification");
  EXPECT_EQ(sent["data"]["toUid"].asString(), "g42");
  EXPECT_EQ(sent["data"]["userId"].asString(), "u7");
  EXPECT_EQ(sent["data"]["reason"].asString(), "partner_endcall");
  EXPECT_TRUE(sent["data"]["isGroup"].asBool());
  // The process-wide manager lives on after this test, so it is detached from a link that was
  // built with the address of the local callback.
  manager->setMessageTransfer(nullptr);
  link.reset();
}

TEST(ToastNotifTest, LinesSizeTheCard) {
  struct Case {
    std::wstring text;
    int lines;
  } cases[] = {{L"The receiver is busy", 1}, {L"short\na longer second line", 2}, {L"one\n", 1}, {L"", 0}};
  for (const Case& c : cases) {
    ToastNotif toast(c.text, -1);
    QFont font = toast.label()->font();
    EXPECT_EQ(font.pixelSize(), 20);
    EXPECT_EQ(font.weight(), 63);
    const QFontMetrics metrics(font);
    int w = 0, h = 0;
    QStringList lines = QString::fromStdWString(c.text).split('\n');
    // A trailing newline does not count as a line: "one\n" splits into "one" and an empty string,
    // and the latter is dropped. Empty text splits into one empty string and ends with no lines,
    // so its card is just the padding, 50 x 30.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    for (const QString& line : lines) {
      w = std::max(w, metrics.boundingRect(line).width());
      h = std::max(h, metrics.boundingRect(line).height());
    }
    EXPECT_EQ(lines.size(), c.lines);
    // The widest line sets the width and the tallest sets the height of each row, with 50 and 30
    // added once for the whole card.
    EXPECT_EQ(toast.label()->size(), QSize(w + 50, c.lines * h + 30));
    EXPECT_EQ(toast.size(), toast.label()->size());
    EXPECT_EQ(toast.text(), lines.join('\n'));
    EXPECT_TRUE(toast.label()->alignment() & Qt::AlignHCenter);
    // The window type bits are masked out, so the comparison covers the hints alone and fails on
    // an additional one too.
    EXPECT_EQ(toast.windowFlags() & ~Qt::WindowType_Mask & ~Qt::Window,
              Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(toast.testAttribute(Qt::WA_TranslucentBackground));
    // The test did not call show(): constructing the toast already displays it.
    EXPECT_TRUE(toast.isVisible());
  }
}

TEST(ToastNotifTest, HolderKeepsOnlyTheLastAndHideEmitsDone) {
  ToastNotifHolder* holder = ToastNotifHolder::instance();
  holder->show(L"first", -1);
  QPointer<ToastNotif> first(holder->current());
  holder->show(L"second", -1);
  // Showing the next toast deletes the one before at once, without a turn of the event loop.
  EXPECT_TRUE(first.isNull());
  ToastNotif* second = holder->current();
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->isVisible());
  // The spy has to be in place before hide(), which emits done() before it returns.
  QSignalSpy done(second, &ToastNotif::done);
  holder->hide();
  EXPECT_FALSE(second->isVisible());
  EXPECT_EQ(done.count(), 1);
  EXPECT_EQ(holder->current(), second);  // held until the next show

  holder->show(L"timed", 30);
  // The spy is attached after show(), yet misses nothing, because the 30 ms timer needs the event
  // loop and that runs inside wait().
  QSignalSpy timedDone(holder->current(), &ToastNotif::done);
  EXPECT_TRUE(timedDone.wait(kStall));
  EXPECT_FALSE(holder->current()->isVisible());
}

}  // namespace

#include "toastcorner_test.moc"
