/*
 * Fetches avatars from a small HTTP server on loopback and checks which signals a loader sends for
 * good, broken, oversized and unanswered replies. Server and loader share the test's thread, so
 * both advance while a QSignalSpy waits on finished. A test sets up the server's replies, attaches
 * an Answer to a loader, starts it, waits, then reads the recorded signals. Loaders made on the
 * heap are tied to deleteLater and watched through a QPointer, which turns null once they are
 * gone.
 */
#include "kestro_process/source/ui/base/avatarloader.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <map>
#include <string>

#include "platform/rtc/time_utils.h"
#include "tests/kestro_process/source/kestro_common/stdout_log.h"
#include "tests/support/picture_bytes.h"

namespace kestro_native {
namespace {

// HTTP/1.0 on loopback, served by the test's event loop: one canned reply per path.
class LocalHttpServer : public QObject {
 public:
  LocalHttpServer() {
    // Port 0 lets the system pick a free port, so parallel runs don't collide; url() reads the
    // chosen one back.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      // One newConnection signal may stand for several waiting connections, so the queue is
      // drained.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          buffer_[socket] += socket->readAll();
          const QByteArray request = buffer_[socket];
          // A request can arrive in pieces, so nothing is answered until the blank line that ends
          // the headers is in the buffer.
          if (!request.contains("\r\n\r\n")) return;
          // The request line splits at spaces: "GET /a.png HTTP/1.1" gives "/a.png" at index 1.
          const QByteArray path = request.split(' ').value(1);
          // Checked before the replies, so a path given to hang() stays silent even if serve()
          // also knows it. The socket stays open, which leaves the client to run into its own
          // time-out.
          if (silent_.count(path)) return;  // never answers
          socket->write(replies_.count(path) ? replies_[path] : reply(404, "missing"));
          // Qt closes the socket after the pending bytes are written, so the reply isn't cut
          // short; the disconnected handler then cleans up.
          socket->disconnectFromHost();
        });
        // A later socket may get a freed one's address: its request starts afresh.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
          buffer_.erase(socket);
          // The socket is still emitting its own signal here, so it must not be deleted on the
          // spot.
          socket->deleteLater();
        });
      }
    });
  }
  // Content-Length is taken from the body, so the two agree: reply(404, "missing") announces 7
  // bytes.
  static QByteArray reply(int status, const QByteArray& body) {
    return "HTTP/1.0 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }
  // The raw bytes go out as they are, status line and headers included, so a test can also hand in
  // a reply that reply() can't build, such as a redirect.
  void serve(const QByteArray& path, const QByteArray& raw) { replies_[path] = raw; }
  void hang(const QByteArray& path) { silent_[path] = true; }
  std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path; }

 private:
  // Before the server: its sockets, still open at the end, go first and reach buffer_ as they close.
  std::map<QTcpSocket*, QByteArray> buffer_;
  std::map<QByteArray, QByteArray> replies_;
  std::map<QByteArray, bool> silent_;
  QTcpServer server_;
};

// Encodes a plain red picture in memory; PNG keeps its width and height, so tests can recognise it
// by size.
QByteArray png(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Spies on the loader's four signals. It records from its construction on, so create it before
// start(). The spies keep copies of the arguments, which stay readable after the loader is
// deleted.
struct Answer {
  explicit Answer(AvatarLoader* loader)
      : forId(loader, &AvatarLoader::returnPixmapAvatarForId),
        plain(loader, &AvatarLoader::returnPixmapAvatar),
        error(loader, &AvatarLoader::returnPixmapError),
        finished(loader, &AvatarLoader::finished) {}
  QSignalSpy forId, plain, error, finished;
};

TEST(AvatarLoaderTest, PictureWithIdCarriesIdAndUrlAndTheLoaderIsDeleted) {
  LocalHttpServer server;
  server.serve("/a.png", LocalHttpServer::reply(200, png(6, 4)));
  QPointer<AvatarLoader> loader = new AvatarLoader(nullptr, server.url("/a.png"), 77);
  Answer answer(loader);
  loader->start();
  QObject::connect(loader, &AvatarLoader::finished, loader, &QObject::deleteLater);
  ASSERT_TRUE(answer.finished.wait(5000));
  ASSERT_EQ(answer.forId.size(), 1);
  // The arguments are the id given to the constructor, the picture and the address it was asked
  // for.
  EXPECT_EQ(answer.forId[0].at(0).toInt(), 77);
  EXPECT_EQ(answer.forId[0].at(1).value<QPixmap>().size(), QSize(6, 4));
  EXPECT_EQ(answer.forId[0].at(2).toString(), QString::fromStdString(server.url("/a.png")));
  EXPECT_TRUE(answer.error.isEmpty());
  // No event loop runs between the wait and the check below, so the pending deletion is carried
  // out by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(loader.isNull());
}

// Undecodable bytes in a successful reply don't count as an error: the picture signal still comes,
// with a null pixmap. Without an id the loader answers through returnPixmapAvatar. It lives on the
// stack here, so finished must not be tied to deleteLater.
TEST(AvatarLoaderTest, BodyThatIsNoPictureGivesANullPixmap) {
  LocalHttpServer server;
  server.serve("/t", LocalHttpServer::reply(200, "not a picture"));
  AvatarLoader loader(nullptr, server.url("/t"));
  Answer answer(&loader);
  loader.start();
  ASSERT_TRUE(answer.finished.wait(5000));
  ASSERT_EQ(answer.plain.size(), 1);
  EXPECT_TRUE(answer.plain[0].at(0).value<QPixmap>().isNull());
}

TEST(AvatarLoaderTest, FailuresEndInErrorThenFinished) {
  LocalHttpServer server;
  server.serve("/big", LocalHttpServer::reply(200, QByteArray(4096, 'x')));
  server.hang("/slow");
  const struct {
    std::string url;
    int timeoutMs;
  } cases[] = {
      {server.url("/missing"), 5000},              // HTTP 404
      {"", 5000},                                  // nothing to fetch: still answered, so it is deleted
      {"file:///etc/passwd", 5000},                // refused scheme
      {"ftp://127.0.0.1/a.png", 5000},
      {server.url("/big"), 5000},                  // over the size cap
      {server.url("/slow"), 200},                  // time-out
  };
  for (const auto& c : cases) {
    QPointer<AvatarLoader> loader = new AvatarLoader(nullptr, c.url, 1);
    AvatarLoader::Limits limits;
    // Well below the 4096 bytes of /big, so that reply breaks the cap.
    limits.maxBytes = 1024;
    limits.timeoutMs = c.timeoutMs;
    loader->setLimits(limits);
    Answer answer(loader);
    loader->start();
    QObject::connect(loader, &AvatarLoader::finished, loader, &QObject::deleteLater);
    // wait() succeeds only for a signal sent while it runs, so finished has to come after start()
    // has returned, even for the empty address where nothing is fetched.
    EXPECT_TRUE(answer.finished.wait(5000)) << c.url;
    EXPECT_EQ(answer.error.size(), 1) << c.url;
    EXPECT_TRUE(answer.forId.isEmpty()) << c.url;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(loader.isNull()) << c.url;
  }
}

// A picture's header is read before it is decoded: a small file claiming a huge picture would
// otherwise allocate its pixels. Refused, it answers as a body that is no picture does; up to
// 4096 on a side loads. Fetched as the avatars fetch: a loader with an id, deleted once finished.
TEST(AvatarLoaderTest, PicturesAbove4096OnASideAreRefusedBeforeTheyAreDecoded) {
  using testing_support::encodedPicture;
  LocalHttpServer server;
  // The limit is tested from both sides: 4096 loads and 4097 is refused, for width and height
  // separately, so a check of one side alone would fail here.
  const struct {
    const char* path;
    QByteArray body;
    QSize loads;          // empty: refused
    const char* refusal;  // the line that says so
  } cases[] = {
      {"/wide-edge.png", encodedPicture(4096, 1, "PNG"), {4096, 1}, nullptr},
      {"/tall-edge.png", encodedPicture(1, 4096, "PNG"), {1, 4096}, nullptr},
      {"/wide.png", encodedPicture(4097, 1, "PNG"), {}, "AvatarLoader: picture of 4097x1 refused"},
      {"/tall.png", encodedPicture(1, 5000, "PNG"), {}, "AvatarLoader: picture of 1x5000 refused"},
      {"/claim.png", testing_support::pngClaiming(20000, 20000), {}, "AvatarLoader: picture of 20000x20000 refused"},
      {"/claim.jpg", testing_support::jpegClaiming(20000, 20000), {}, "AvatarLoader: picture of 20000x20000 refused"},
      {"/small.jpg", encodedPicture(12, 9, "JPG"), {12, 9}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Keeps the cases honest: the refusal must come from the claimed dimensions, not from a large
    // download. At four bytes a pixel, 20000 by 20000 would need 1.6 GB once decoded.
    ASSERT_LT(c.body.size(), 20000) << "a small file";
    server.serve(c.path, LocalHttpServer::reply(200, c.body));
    kestro_test::StdoutLog log(1);
    QPointer<AvatarLoader> loader = new AvatarLoader(nullptr, server.url(c.path), 5);
    Answer answer(loader);
    QObject::connect(loader, &AvatarLoader::finished, loader, &QObject::deleteLater);
    loader->start();
    ASSERT_TRUE(answer.finished.wait(5000));
    // A refused picture still arrives with its id through the usual signal, so the caller gets an
    // answer and no error.
    ASSERT_EQ(answer.forId.size(), 1);
    EXPECT_TRUE(answer.error.isEmpty());
    const QPixmap picture = answer.forId[0].at(1).value<QPixmap>();
    if (c.refusal) {
      EXPECT_TRUE(picture.isNull());
      EXPECT_TRUE(log.has(c.refusal)) << log.text();
    } else {
      EXPECT_EQ(picture.size(), c.loads);
      EXPECT_FALSE(log.has("refused")) << log.text();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(loader.isNull());
  }
}

// Many avatars refused in a row, each kind: one line a second with the count held back, and a good
// picture after them still arrives.
TEST(AvatarLoaderTest, RefusedAvatarsLogALineASecondPerKindAndAGoodOneStillLoads) {
  // Log spacing is measured on this clock, which moves when the test advances it. The spies' 5000
  // ms waits run on Qt's real timers and aren't affected.
  rtc::ScopedFakeClock clock;
  LocalHttpServer server;
  server.serve("/big", LocalHttpServer::reply(200, QByteArray(4096, 'x')));
  server.serve("/a.png", LocalHttpServer::reply(200, png(6, 4)));
  // The target is a picture that exists and would load, so following the redirect would show up as
  // a 6x4 result.
  server.serve("/moved", "HTTP/1.0 302 X\r\nLocation: /a.png\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // As the tiles fetch them: a loader of its own each, deleted once it has finished.
  auto fetch = [](const std::string& url) {
    QPointer<AvatarLoader> loader = new AvatarLoader(nullptr, url, 1);
    AvatarLoader::Limits limits;
    limits.maxBytes = 1024;
    loader->setLimits(limits);
    Answer answer(loader);
    QObject::connect(loader, &AvatarLoader::finished, loader, &QObject::deleteLater);
    loader->start();
    EXPECT_TRUE(answer.finished.wait(5000)) << url;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(loader.isNull()) << url;
    // QSize() is -1 by -1, while a null pixmap measures 0 by 0. Expecting QSize() therefore means
    // that no picture signal came at all, not that an empty picture did.
    return answer.forId.isEmpty() ? QSize() : answer.forId[0].at(1).value<QPixmap>().size();
  };
  const struct {
    std::string url, line;
  } cases[] = {
      {"", "AvatarLoader: empty url"},
      {"ftp://127.0.0.1/a.png", "AvatarLoader: refused url with scheme \"ftp\""},
      {server.url("/missing"), "AvatarLoader-Network-error:"},
      {server.url("/big"), "AvatarLoader: reply larger than 1024 bytes refused"},
      {server.url("/moved"), "AvatarLoader: answer from another address refused"},
  };
  // The clock runs on from case to case without a gap, so a case's first line appears only because
  // kinds are limited separately.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    kestro_test::StdoutLog log(1);
    for (int i = 0; i < 30; ++i) {
      EXPECT_EQ(fetch(c.url), QSize());
      clock.AdvanceTimeMillis(10);  // 300 ms in all
    }
    // The first fetch logs at 0 ms and the next 29 are held back. 300 + 700 ms brings the 31st to
    // a full second after that line, so it logs again and reports the 29.
    clock.AdvanceTimeMillis(700);
    EXPECT_EQ(fetch(c.url), QSize());
    EXPECT_EQ(log.count(c.line), 2) << log.text();
    EXPECT_EQ(log.count(" (29 more since the last line)"), 1) << log.text();
  }
  EXPECT_EQ(fetch(server.url("/a.png")), QSize(6, 4));
}

}  // namespace
}  // namespace kestro_native
