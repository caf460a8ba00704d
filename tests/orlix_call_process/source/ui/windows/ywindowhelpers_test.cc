#include "orlix_call_process/source/ui/windows/ywindowhelpers.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMutex>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QWidget>

#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

namespace {

using namespace rora_call;

TEST(YWindowHelpersTest, NewDeviceTextIds) {
  const std::pair<int, int> cases[] = {{3, 115}, {7, 116}, {11, 117}, {4, -1}, {0, -1}, {-3, -1}};
  for (const auto& c : cases) EXPECT_EQ(newDeviceTextId(c.first), c.second) << c.first;
  LocalizedTextTable::setLanguage(1);
  EXPECT_EQ(LocalizedTextTable::text(newDeviceTextId(3)),
            L"New Microphone connection\nClick Setting button to adjust");
  LocalizedTextTable::setLanguage(0);
}

TEST(YWindowHelpersTest, ElidedTextShortensOnlyWhatDoesNotFit) {
  QFont font;
  font.setPixelSize(14);
  EXPECT_EQ(elidedText("Minh", font, 200), "Minh");
  const QString longName = "Nguyễn Thị Minh Anh Phương Thảo Ngọc Trâm";
  const QString cut = elidedText(longName, font, 100);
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
  EXPECT_EQ(both, QSize(std::max(s.width(), l.width()), std::max(s.height(), l.height())));
  EXPECT_EQ(both.width(), l.width());
}

TEST(YWindowHelpersTest, UncoveredFollowsVisibilityOffscreen) {
  QWidget w;
  w.resize(200, 100);
  EXPECT_FALSE(isWindowUncovered(&w));
  bringWindowToFront(&w);
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(isWindowUncovered(&w));
  w.hide();
  EXPECT_FALSE(isWindowUncovered(&w));
  EXPECT_FALSE(isWindowUncovered(nullptr));
}

// A screen saver on a private session bus that records what it is asked.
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
    if (message.interface() != "org.freedesktop.ScreenSaver") return false;
    QStringList call{message.member()};
    for (const QVariant& arg : message.arguments()) call << arg.toString();
    {
      QMutexLocker lock(&mutex_);
      calls_ << call.join('|');
    }
    if (message.member() == "Inhibit") return connection.send(message.createReply(QVariant::fromValue(77u)));
    if (message.member() == "UnInhibit") return connection.send(message.createReply());
    return false;
  }
  QStringList calls() const {
    QMutexLocker lock(&mutex_);
    return calls_;
  }

 private:
  mutable QMutex mutex_;
  QStringList calls_;
};

TEST(YWindowHelpersTest, KeepDisplayOnInhibitsTheScreenSaverOnceAndReleasesIt) {
  QProcess daemon;
  daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
  ASSERT_TRUE(daemon.waitForStarted());
  ASSERT_TRUE(daemon.waitForReadyRead(10000));
  const QByteArray address = daemon.readLine().trimmed();
  ASSERT_FALSE(address.isEmpty());
  qputenv("DBUS_SESSION_BUS_ADDRESS", address);
  // The caller blocks in its calls, so the saver answers from a thread of its own.
  QThread serviceThread;
  auto* saver = new FakeScreenSaver;
  saver->moveToThread(&serviceThread);
  serviceThread.start();
  {
    QDBusConnection service = QDBusConnection::connectToBus(QString::fromUtf8(address), "fake-screen-saver");
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(service.registerService("org.freedesktop.ScreenSaver"));
    ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/ScreenSaver", saver));

    keepDisplayOn(false);  // nothing held: nothing to release
    keepDisplayOn(true);
    keepDisplayOn(true);  // held already
    keepDisplayOn(false);
    EXPECT_EQ(saver->calls(), QStringList({"Inhibit|" + QGuiApplication::applicationName() + "|In a call",
                                           "UnInhibit|77"}));
    service.unregisterObject("/org/freedesktop/ScreenSaver");
  }
  QDBusConnection::disconnectFromBus("fake-screen-saver");
  serviceThread.quit();
  serviceThread.wait();
  delete saver;
  daemon.kill();
  daemon.waitForFinished();
}

}  // namespace
