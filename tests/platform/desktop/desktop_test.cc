// The desktop layer: single instance, session events, crash handler, clipboard and the synthetic desktop.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/desktop/clipboard.h"
#include "platform/desktop/crash_handler.h"
#include "platform/desktop/desktop_grab.h"
#include "platform/desktop/session_events.h"
#include "platform/desktop/single_instance.h"

namespace desktop {
namespace {

// True once the spy has seen a signal (it may have come synchronously, before the wait).
bool seen(QSignalSpy& spy, int timeoutMs = 5000) { return spy.count() > 0 || spy.wait(timeoutMs); }

// Forks a child that runs `setUp` (its answer: whether it is ready) and then stays, stopped in
// pause(); answers the child's pid once it is ready, or -1.
pid_t forkReadyChild(const std::function<bool()>& setUp) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    const char ok = setUp() ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char ok = 0;
  const bool answered = child > 0 && read(ready[0], &ok, 1) == 1;
  close(ready[0]);
  if (answered && ok == 'y') return child;
  if (child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  return -1;
}

// A start beside a holder that never serves it: it finds the holder, waits (nothing within
// `quietMs`), then runs as the running instance after the time-out.
void expectTakenOverAfterTheTimeOut(SingleInstance& next, int timeoutMs, int quietMs, const char* waitedFor) {
  next.setHandOverTimeoutMs(timeoutMs);
  QSignalSpy started(&next, &SingleInstance::serverStarted);
  next.start();
  EXPECT_TRUE(next.foundRunningInstance());
  EXPECT_FALSE(started.wait(quietMs)) << waitedFor;
  EXPECT_TRUE(seen(started));
  EXPECT_TRUE(next.listening());
  EXPECT_TRUE(next.holdsMarker());
}

// A fresh identity whose marker file is removed when the test ends.
InstanceIdentity uniqueIdentity() {
  struct MarkerFiles {
    std::vector<QString> paths;
    ~MarkerFiles() {
      for (const QString& path : paths) QFile::remove(path);
    }
  };
  static MarkerFiles files;
  const QString key = "test-" + QUuid::createUuid().toString(QUuid::Id128);
  InstanceIdentity id{key, "_marker", toolHandOverMessage()};
  files.paths.push_back(SingleInstance::markerPathFor(id));
  return id;
}

TEST(SingleInstanceTest, SharedIdentity) {
  EXPECT_EQ(toolHandOverMessage(), QByteArray("PARAM%3ATest;"));
  EXPECT_EQ(SingleInstance::markerKeyFor(toolInstanceIdentity()), "16d54535d16bd28812db6e7201762b1b1031b900");
  EXPECT_EQ(toolInstanceIdentity().key, "Lm04pQ7rXa9Kv2Wd5Hj8bT==");
}

TEST(SingleInstanceTest, NewerInstanceTakesOver) {
  const InstanceIdentity id = uniqueIdentity();
  SingleInstance first(id);
  first.start();
  EXPECT_TRUE(first.listening());
  EXPECT_TRUE(first.holdsMarker());
  EXPECT_FALSE(first.foundRunningInstance());
  QSignalSpy firstQuit(&first, &SingleInstance::quitRequested);

  auto second = std::make_unique<SingleInstance>(id);
  QSignalSpy secondStarted(second.get(), &SingleInstance::serverStarted);
  second->start();
  EXPECT_TRUE(second->foundRunningInstance());
  ASSERT_TRUE(seen(firstQuit));
  EXPECT_TRUE(second->holdsMarker());
  EXPECT_FALSE(second->listening());
  // The running one quits; then the newer one listens under the name.
  first.close();
  ASSERT_TRUE(seen(secondStarted));
  EXPECT_TRUE(second->listening());

  SingleInstance third(id);
  QSignalSpy secondQuit(second.get(), &SingleInstance::quitRequested);
  third.start();
  EXPECT_TRUE(third.foundRunningInstance());
  ASSERT_TRUE(seen(secondQuit));
}

TEST(SingleInstanceTest, UnexpectedBytesAreDropped) {
  const InstanceIdentity id = uniqueIdentity();
  SingleInstance running(id);
  running.start();
  QSignalSpy quit(&running, &SingleInstance::quitRequested);
  QLocalSocket intruder;
  intruder.connectToServer(SingleInstance::serverNameFor(id));
  ASSERT_TRUE(intruder.waitForConnected(5000));
  intruder.write("GET / HTTP/1.0\r\n");
  intruder.flush();
  QSignalSpy dropped(&intruder, &QLocalSocket::disconnected);
  EXPECT_TRUE(dropped.wait(5000));
  EXPECT_EQ(quit.size(), 0);
  // The message in two pieces is accepted.
  QLocalSocket newer;
  newer.connectToServer(SingleInstance::serverNameFor(id));
  ASSERT_TRUE(newer.waitForConnected(5000));
  newer.write("PARAM%3A");
  newer.flush();
  EXPECT_FALSE(quit.wait(200));
  newer.write("Test;");
  newer.flush();
  EXPECT_TRUE(quit.wait(5000));
}

// Set by the SIGIO handler when the raw newer instance's connection reports its end: whether the running
// instance's socket file was still there at that moment (1) or already gone (0).
std::atomic<int> nameAtHangUp{-1};
int hangUpFd = -1;
char hangUpPath[256];

void onHangUpSignal(int) {
  const int saved = errno;
  char byte;
  if (nameAtHangUp.load() == -1 && recv(hangUpFd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
    nameAtHangUp = access(hangUpPath, F_OK) == 0 ? 1 : 0;
  errno = saved;
}

// The running instance gives its name up before its connections end: a newer instance that listens as soon as
// its connection ends must not have its socket file removed by the old one's late close. The newer one here is
// a raw socket whose hang-up raises SIGIO in this thread, on the return from the close that causes it.
TEST(SingleInstanceTest, TheNameIsGoneBeforeTheHandOverConnectionEnds) {
  const InstanceIdentity id = uniqueIdentity();
  SingleInstance running(id);
  running.start();
  ASSERT_TRUE(running.listening());
  QSignalSpy quit(&running, &SingleInstance::quitRequested);

  const QByteArray path = QFile::encodeName(SingleInstance::serverNameFor(id));
  ASSERT_LT(static_cast<size_t>(path.size()), sizeof(sockaddr_un::sun_path));
  std::snprintf(hangUpPath, sizeof(hangUpPath), "%s", path.constData());
  hangUpFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(hangUpFd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), path.size());
  ASSERT_EQ(::connect(hangUpFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  const QByteArray message = toolHandOverMessage();
  ASSERT_EQ(write(hangUpFd, message.constData(), message.size()), message.size());

  nameAtHangUp = -1;
  struct sigaction action {}, previous{};
  action.sa_handler = onHangUpSignal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGIO, &action, &previous), 0);
  f_owner_ex owner{F_OWNER_TID, static_cast<pid_t>(syscall(SYS_gettid))};
  ASSERT_EQ(fcntl(hangUpFd, F_SETOWN_EX, &owner), 0);
  ASSERT_EQ(fcntl(hangUpFd, F_SETFL, fcntl(hangUpFd, F_GETFL) | O_ASYNC | O_NONBLOCK), 0);

  ASSERT_TRUE(seen(quit));
  running.close();
  const int sawName = nameAtHangUp.load();
  close(hangUpFd);
  hangUpFd = -1;
  sigaction(SIGIO, &previous, nullptr);
  EXPECT_EQ(sawName, 0) << (sawName == 1 ? "the old socket file was still there when the connection ended"
                                          : "no hang-up seen");
}

// A start while a hand-over is under way (the old instance gone, the newer one not yet listening) finds the
// marker held and no server: it waits for the newer one's server and hands over to it, instead of running
// beside it.
TEST(SingleInstanceTest, AStartDuringAHandOverReachesTheNewerInstance) {
  const InstanceIdentity id = uniqueIdentity();
  SingleInstance first(id);
  first.start();
  QSignalSpy firstQuit(&first, &SingleInstance::quitRequested);
  SingleInstance second(id);
  QSignalSpy secondStarted(&second, &SingleInstance::serverStarted);
  QSignalSpy secondQuit(&second, &SingleInstance::quitRequested);
  second.start();
  ASSERT_TRUE(seen(firstQuit));
  first.close();  // the second has not yet seen the end of its connection

  SingleInstance third(id);
  QSignalSpy thirdStarted(&third, &SingleInstance::serverStarted);
  third.start();
  EXPECT_TRUE(third.foundRunningInstance());
  EXPECT_FALSE(third.listening()) << "the third took the name while the second was taking it over";
  ASSERT_TRUE(seen(secondStarted));
  ASSERT_TRUE(seen(secondQuit)) << "the third did not reach the second";
  EXPECT_EQ(thirdStarted.size(), 0);
  second.close();
  ASSERT_TRUE(seen(thirdStarted));
  EXPECT_TRUE(third.listening());
}

// Two newer instances reach the same running one before it quits: one of them ends as the running instance,
// the other hands over to it, and a later start reaches the one left.
TEST(SingleInstanceTest, TwoNewerInstancesOfOneHandOverLeaveOne) {
  const InstanceIdentity id = uniqueIdentity();
  SingleInstance first(id);
  first.start();
  QSignalSpy firstQuit(&first, &SingleInstance::quitRequested);
  SingleInstance b(id), c(id);
  QSignalSpy bQuit(&b, &SingleInstance::quitRequested), cQuit(&c, &SingleInstance::quitRequested);
  b.start();
  c.start();
  ASSERT_TRUE(b.foundRunningInstance() && c.foundRunningInstance());
  ASSERT_TRUE(seen(firstQuit));
  first.close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bQuit.size() + cQuit.size() > 0; }, 5000))
      << "both run: b listening " << b.listening() << ", c listening " << c.listening();
  ASSERT_EQ(bQuit.size() + cQuit.size(), 1);
  SingleInstance& left = bQuit.size() ? c : b;
  (bQuit.size() ? b : c).close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return left.listening(); }, 5000));

  SingleInstance later(id);
  QSignalSpy leftQuit(&left, &SingleInstance::quitRequested);
  later.start();
  EXPECT_TRUE(seen(leftQuit));
}

// A live process holds the marker but never listens: a start waits for its server up to the hand-over
// time-out, then runs as the running instance.
TEST(SingleInstanceTest, AMarkerHeldWithoutAServerIsTakenOverAfterTheTimeOut) {
  const InstanceIdentity id = uniqueIdentity();
  const pid_t child = forkReadyChild([&] {
    const int fd = open(QFile::encodeName(SingleInstance::markerPathFor(id)).constData(), O_RDWR | O_CREAT, 0600);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    return fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0;
  });
  ASSERT_GT(child, 0);
  SingleInstance next(id);
  expectTakenOverAfterTheTimeOut(next, 1000, 200, "the holder is given its time to listen");
  kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
}

// Two users of one machine (each with a runtime folder of its own) run an instance each; a newer start of one
// user's replaces that user's instance only.
TEST(SingleInstanceTest, EachUserHasAnInstanceOfItsOwn) {
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  QTemporaryDir first, second;
  ASSERT_TRUE(first.isValid() && second.isValid());
  const InstanceIdentity id{"test-" + QUuid::createUuid().toString(QUuid::Id128), "_marker", toolHandOverMessage()};
  auto as = [](const QTemporaryDir& user) { qputenv("XDG_RUNTIME_DIR", user.path().toUtf8()); };
  as(first);
  SingleInstance a(id);
  a.start();
  ASSERT_TRUE(a.listening());
  QSignalSpy aQuit(&a, &SingleInstance::quitRequested);
  as(second);
  SingleInstance b(id);
  QSignalSpy bQuit(&b, &SingleInstance::quitRequested);
  b.start();
  EXPECT_FALSE(b.foundRunningInstance()) << "the other user's instance counts as running";
  EXPECT_TRUE(b.listening());
  EXPECT_TRUE(b.holdsMarker());
  EXPECT_TRUE(SingleInstance::serverNameFor(id).startsWith(second.path() + '/'));
  // The first user's next start reaches the first user's instance.
  as(first);
  SingleInstance newer(id);
  QSignalSpy newerStarted(&newer, &SingleInstance::serverStarted);
  newer.start();
  EXPECT_TRUE(newer.foundRunningInstance());
  ASSERT_TRUE(seen(aQuit));
  a.close();
  ASSERT_TRUE(seen(newerStarted));
  EXPECT_EQ(bQuit.size(), 0) << "the other user's instance was told to quit";
  EXPECT_TRUE(b.listening());
  newer.close();
  b.close();
  if (saved.isNull())
    qunsetenv("XDG_RUNTIME_DIR");
  else
    qputenv("XDG_RUNTIME_DIR", saved);
}

// The marker of an instance that died while holding it: the next start is the running one at once.
TEST(SingleInstanceTest, MarkerOfADeadInstanceIsTakenOver) {
  const InstanceIdentity id = uniqueIdentity();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SingleInstance dying(id);
    dying.start();
    _exit(dying.holdsMarker() ? 0 : 1);  // no close: the process ends holding the marker
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  SingleInstance next(id);
  QSignalSpy started(&next, &SingleInstance::serverStarted);
  QSignalSpy quit(&next, &SingleInstance::quitRequested);
  next.start();
  EXPECT_FALSE(next.foundRunningInstance());
  EXPECT_TRUE(seen(started));
  EXPECT_TRUE(next.listening());
  EXPECT_TRUE(next.holdsMarker());
  EXPECT_EQ(quit.size(), 0);
}

// A running instance that accepts the hand-over but never quits (here a stopped process) does not hold
// the newer one's start past the hand-over time-out.
TEST(SingleInstanceTest, RunningInstanceThatNeverQuitsIsTakenOverAfterTheTimeOut) {
  const InstanceIdentity id = uniqueIdentity();
  // No event loop in the child: the connection is accepted by the kernel and never served.
  const pid_t child = forkReadyChild([&] {
    auto* hung = new SingleInstance(id);  // lives as long as the child
    hung->start();
    return hung->listening() && hung->holdsMarker();
  });
  ASSERT_GT(child, 0);
  SingleInstance next(id);
  expectTakenOverAfterTheTimeOut(next, 300, 100, "the running one is given its time to quit");
  kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);

  // The newer one is now the running one.
  SingleInstance third(id);
  QSignalSpy nextQuit(&next, &SingleInstance::quitRequested);
  third.start();
  EXPECT_TRUE(third.foundRunningInstance());
  EXPECT_TRUE(seen(nextQuit));
}

// The hung instance of the case above comes back after it was taken over and quits as the tool does (its
// aboutToQuit closes the instance): it must leave the newer instance's socket file alone, so that a later
// start still reaches the newer one instead of running beside it.
TEST(SingleInstanceTest, ATakenOverInstanceThatQuitsLaterLeavesTheNewerOnesName) {
  const InstanceIdentity id = uniqueIdentity();
  int resume[2];
  ASSERT_EQ(pipe(resume), 0);
  const pid_t child = forkReadyChild([&] {
    close(resume[1]);
    auto* hung = new SingleInstance(id);  // lives as long as the child
    hung->start();
    if (!hung->listening() || !hung->holdsMarker()) return false;
    // Unresponsive until the parent's end of the pipe closes; then it quits as the application's aboutToQuit
    // makes it.
    std::thread([hung, fd = resume[0]] {
      char byte;
      while (read(fd, &byte, 1) > 0) {
      }
      hung->close();
      _exit(0);
    }).detach();
    return true;
  });
  close(resume[0]);
  ASSERT_GT(child, 0);
  SingleInstance next(id);
  expectTakenOverAfterTheTimeOut(next, 300, 100, "the running one is given its time to quit");
  const QByteArray name = QFile::encodeName(SingleInstance::serverNameFor(id));
  ASSERT_EQ(access(name.constData(), F_OK), 0);
  close(resume[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(access(name.constData(), F_OK), 0) << "the old instance removed the newer one's socket file";

  SingleInstance third(id);
  third.setHandOverTimeoutMs(300);
  QSignalSpy nextQuit(&next, &SingleInstance::quitRequested);
  third.start();
  EXPECT_TRUE(third.foundRunningInstance());
  EXPECT_TRUE(seen(nextQuit)) << "the third start did not reach the running instance";
  EXPECT_FALSE(third.listening()) << "the third start runs beside the second";
}

TEST(SessionEventsTest, MappingTable) {
  const struct {
    int change, event;
  } cases[] = {{7, 0}, {8, 1}, {5, 2}, {6, 3}, {1, -1}, {0, -1}, {9, -1}};
  for (const auto& c : cases) EXPECT_EQ(sessionEventFromChange(c.change), c.event) << c.change;
  SessionWatcher watcher;
  QSignalSpy events(&watcher, &SessionWatcher::sessionEvent);
  watcher.inject(kSessionLock);
  watcher.inject(1);
  watcher.inject(kSessionUnlock);
  ASSERT_EQ(events.size(), 2);
  EXPECT_EQ(events[0][0].toInt(), 0);
  EXPECT_EQ(events[1][0].toInt(), 1);
}

TEST(SessionEventsTest, LoginSessionPaths) {
  EXPECT_EQ(loginSessionPath("2"), "/org/freedesktop/login1/session/_32");
  EXPECT_EQ(loginSessionPath("c12"), "/org/freedesktop/login1/session/c12");
  EXPECT_EQ(loginSessionPath("a-b"), "/org/freedesktop/login1/session/a_2db");
}

TEST(CrashHandlerTest, WritesTheDumpAndEndsBySignal) {
  QTemporaryDir dir;
  const QString dump = dir.filePath("Tool.dmp");
  {
    QFile older(dump);
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write(QByteArray(100000, 'x'));
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(dir.path().toLocal8Bit().constData()) != 0) _exit(2);
    if (!installCrashHandler("Tool.dmp")) _exit(3);
    raise(SIGSEGV);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  QFile file(dump);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.startsWith("signal 11\n"));
  EXPECT_FALSE(text.contains("xxxx"));
  EXPECT_GT(text.count('\n'), 2);
  EXPECT_FALSE(installCrashHandler(""));
}

TEST(ClipboardTest, ImagesReachTheClipboard) {
  EXPECT_EQ(copyImageAsBitmap(QImage()), -1);
  QImage image(9, 4, QImage::Format_RGB32);
  image.fill(Qt::blue);
  EXPECT_EQ(copyImageAsBitmap(image), 0);
  EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(9, 4));
  QImage other(3, 3, QImage::Format_RGB32);
  other.fill(Qt::red);
  copyImageToClipboard(other);
  EXPECT_EQ(QGuiApplication::clipboard()->image().pixel(1, 1), other.pixel(1, 1));
}

TEST(DesktopGrabTest, FakeScreensHaveTheirPattern) {
  FakeDesktopGrabber grabber({QRect(0, 0, 64, 32), QRect(64, 0, 16, 16)});
  EXPECT_EQ(grabber.screens().size(), 2);
  const QImage second = grabber.grabScreen(1).toImage();
  EXPECT_EQ(second.size(), QSize(16, 16));
  EXPECT_EQ(second.pixel(3, 4), FakeDesktopGrabber::patternColor(1, 3, 4) | 0xff000000u);
  EXPECT_TRUE(grabber.grabScreen(2).isNull());
  QtDesktopGrabber real;
  ASSERT_FALSE(real.screens().isEmpty());
  EXPECT_FALSE(real.grabScreen(0).isNull() && real.screens()[0].isEmpty());
  EXPECT_TRUE(real.grabScreen(-1).isNull());
}

}  // namespace
}  // namespace desktop
