/*
 * Checks the helpers around a call window: text ids for new devices, eliding and measuring text,
 * and keeping the display on through the screen saver's D-Bus interface. For the last of these the
 * suite starts a private bus daemon, points the process at it, and registers a fake screen saver
 * that runs on its own thread. The fake writes each request down as one string, and the tests
 * compare the list. The bus and the fake are shared by the suite, so each test starts with a
 * cleared list and releases what it held.
 */
#include "orlix_call_process/source/ui/windows/ywindowhelpers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QWidget>

#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

namespace {

using namespace rora_call;

TEST(YWindowHelpersTest, NewDeviceTextIds) {
  // 3, 7 and 11 have a text; other values, including zero and negative ones, give -1.
  const std::pair<int, int> cases[] = {{3, 115}, {7, 116}, {11, 117}, {4, -1}, {0, -1}, {-3, -1}};
  for (const auto& c : cases) EXPECT_EQ(newDeviceTextId(c.first), c.second) << c.first;
  LocalizedTextTable::setLanguage(1);
  EXPECT_EQ(LocalizedTextTable::text(newDeviceTextId(3)),
            L"New Microphone connection\nClick Setting button to adjust");
  LocalizedTextTable::setLanguage(0);
}

TEST(YWindowHelpersTest, ElidedTextShortensOnlyWhatDoesNotFit) {
  QFont font;
  // A size in pixels keeps the measured widths independent of the screen's resolution.
  font.setPixelSize(14);
  EXPECT_EQ(elidedText("Minh", font, 200), "Minh");
  const QString longName = "Nguyễn Thị Minh Anh Phương Thảo Ngọc Trâm";
  const QString cut = elidedText(longName, font, 100);
  // 0x2026 is the single ellipsis character, not three dots, and its width counts towards the
  // limit of 100.
  EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
  EXPECT_LE(QFontMetrics(font).horizontalAdvance(cut), 100);
}

TEST(YWindowHelpersTest, MaxTextSizeMaximisesEachSideApart) {
  QFont font;
  font.setPixelSize(14);
  QFontMetrics m(font);
  const std::wstring shortText = L"OK";
  const std::wstring longText = L"Connection is unstable, please try again later";
  EXPECT_EQ(maxTextSize({}, font), QSize(0, 0));
  const QSize both = maxTextSize({shortText, longText}, font);
  const QRect s = m.boundingRect(QString::fromStdWString(shortText));
  const QRect l = m.boundingRect(QString::fromStdWString(longText));
  // Width and height are each the largest over the texts, so the two may come from different texts
  // and the result need not be the rectangle of any single one.
  EXPECT_EQ(both, QSize(std::max(s.width(), l.width()), std::max(s.height(), l.height())));
  EXPECT_EQ(both.width(), l.width());
}

// A screen saver on a private session bus that records what it is asked. While stuck, it takes
// each call and answers only once released.
class FakeScreenSaver : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.ScreenSaver\">"
        "<method name=\"Inhibit\"><arg name=\"app\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"reason\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"cookie\" type=\"u\" direction=\"out\"/></method>"
        "<method name=\"UnInhibit\"><arg name=\"cookie\" type=\"u\" direction=\"in\"/></method>"
        "</interface>");
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Returning false tells Qt that the message was not handled here.
    if (message.interface() != "org.freedesktop.ScreenSaver") return false;
    QStringList call{message.member()};
    // Name and arguments are joined into one string, so UnInhibit with the cookie 77 is recorded
    // as UnInhibit|77.
    for (const QVariant& arg : message.arguments()) call << arg.toString();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      calls_ << call.join('|');
      // The call is recorded before this wait, so a stuck saver still shows that it was asked.
      // Waiting gives up the mutex, which lets calls() and setStuck() run on the test's thread in
      // the meantime.
      released_.wait(lock, [this] { return !stuck_; });
    }
    // The literal is unsigned to match the cookie's type u in the interface, and the tests expect
    // the same 77 back in UnInhibit.
    if (message.member() == "Inhibit") return connection.send(message.createReply(QVariant::fromValue(77u)));
    if (message.member() == "UnInhibit") return connection.send(message.createReply());
    return false;
  }
  QStringList calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }
  void setStuck(bool stuck) {
    std::lock_guard<std::mutex> lock(mutex_);
    stuck_ = stuck;
    released_.notify_all();
  }

 private:
  // Standard locks, which the thread sanitizer sees (it does not see inside Qt's).
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stuck_ = false;
  QStringList calls_;
};

// One private session bus for the suite: the process keeps its session bus connection once made.
class ScreenSaverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    daemon_ = new QProcess;
    daemon_->start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon_->waitForStarted());
    // The daemon writes its address to standard output; reading before anything has arrived would
    // give an empty address.
    ASSERT_TRUE(daemon_->waitForReadyRead(10000));
    address_ = daemon_->readLine().trimmed();
    ASSERT_FALSE(address_.isEmpty());
    // Has to be set before the process first opens its session bus, because that connection is
    // kept from then on.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_);
    // The saver answers from a thread of its own.
    serviceThread_ = new QThread;
    saver_ = new FakeScreenSaver;
    saver_->moveToThread(serviceThread_);
    serviceThread_->start();
    // The fake gets a named connection of its own, apart from the process's default session bus
    // connection, so the requests really travel through the daemon.
    QDBusConnection service = QDBusConnection::connectToBus(QString::fromUtf8(address_), "fake-screen-saver");
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(service.registerService("org.freedesktop.ScreenSaver"));
    ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/ScreenSaver", saver_));
  }
  static void TearDownTestSuite() {
    // Wakes a handler still blocked in handleMessage(); otherwise the wait for its thread below
    // would not return.
    if (saver_) saver_->setStuck(false);
    QDBusConnection::connectToBus(QString::fromUtf8(address_), "fake-screen-saver")
        .unregisterObject("/org/freedesktop/ScreenSaver");
    QDBusConnection::disconnectFromBus("fake-screen-saver");
    if (serviceThread_) {
      // The thread has to be finished before it and the saver living in it are deleted from here.
      serviceThread_->quit();
      serviceThread_->wait();
    }
    delete serviceThread_;
    delete saver_;
    if (daemon_) {
      daemon_->kill();
      daemon_->waitForFinished();
    }
    delete daemon_;
  }
  void SetUp() override {
    ASSERT_NE(saver_, nullptr);
    saver_->clear();
  }
  void TearDown() override { saver_->setStuck(false); }

  // Waits for the saver to have been asked exactly `expected`.
  static void expectCalls(const QStringList& expected) {
    QElapsedTimer waited;
    // The requests arrive on another thread, hence the polling. After 20 seconds it gives up, so a
    // missing request ends in a failed comparison and not in a hang.
    waited.start();
    while (saver_->calls().size() < expected.size() && waited.elapsed() < 20000) QThread::msleep(5);
    QThread::msleep(50);  // nothing more follows
    EXPECT_EQ(saver_->calls(), expected);
  }

  static QProcess* daemon_;
  static QByteArray address_;
  static QThread* serviceThread_;
  static FakeScreenSaver* saver_;
};
QProcess* ScreenSaverTest::daemon_ = nullptr;
QByteArray ScreenSaverTest::address_;
QThread* ScreenSaverTest::serviceThread_ = nullptr;
FakeScreenSaver* ScreenSaverTest::saver_ = nullptr;

TEST_F(ScreenSaverTest, KeepDisplayOnInhibitsTheScreenSaverOnceAndReleasesIt) {
  keepDisplayOn(false);  // nothing held: nothing to release
  keepDisplayOn(true);
  keepDisplayOn(true);  // held already
  keepDisplayOn(false);
  // Four calls make two requests, because only a real change between held and not held reaches the
  // bus.
  expectCalls({"Inhibit|" + QGuiApplication::applicationName() + "|In a call", "UnInhibit|77"});
}

// A screen saver that does not answer never holds up the caller (the window's show and hide).
TEST_F(ScreenSaverTest, AStuckScreenSaverDoesNotHoldUpTheCaller) {
  saver_->setStuck(true);
  QElapsedTimer took;
  took.start();
  // The first request is still unanswered while the display setting changes twice more, so
  // keepDisplayOn() has to pass the work on without waiting for a reply.
  keepDisplayOn(true);
  keepDisplayOn(false);
  keepDisplayOn(true);
  EXPECT_LT(took.elapsed(), 3000) << "the calls waited for the screen saver";
  saver_->setStuck(false);
  keepDisplayOn(false);
  // Nothing may be lost or merged: once released, the saver sees the four changes in order. The
  // first UnInhibit needs a cookie that had not yet arrived when keepDisplayOn(false) was called.
  expectCalls({"Inhibit|" + QGuiApplication::applicationName() + "|In a call", "UnInhibit|77",
               "Inhibit|" + QGuiApplication::applicationName() + "|In a call", "UnInhibit|77"});
}

}  // namespace
