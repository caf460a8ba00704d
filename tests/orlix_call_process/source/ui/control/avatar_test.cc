/*
 * Follows an avatar from its address to painted pixels. A local HTTP server plays the remote side
 * and counts requests, which shows whether a failure was retried or final. AvatarLoader is a
 * thread that answers by signal and then finishes; YAvatar starts such loaders, turns the picture
 * into a round pixmap and falls back to initials on a disc. Answers come from another thread, so
 * the tests keep the event loop running while they wait. The last tests cover the initials and
 * colours used when there is no picture.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <map>

#include "orlix_call_process/source/ui/control/avatar_placeholder.h"
#include "orlix_call_process/source/ui/control/avatarloader.h"
#include "tests/orlix_call_process/source/ycall/common/call_log_capture.h"
#include "tests/support/net/local_http_server.h"
#include "tests/support/picture_bytes.h"
#include "orlix_call_process/source/ui/control/yavatar.h"

namespace {

using testing_support::encodedPicture;
using testing_support::jpegClaiming;
using testing_support::LocalHttpServer;
using testing_support::pngClaiming;

// Encodes a one-colour picture in memory. The buffer writes straight into the byte array, which
// holds the whole file once save() returns.
QByteArray pngOf(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Limits that let a failing load end in under a second: pauses start at 60 ms, are capped at 200
// ms, and the deadline is 400 ms.
AvatarLoader::Limits shortLimits() {
  AvatarLoader::Limits limits;
  limits.deadlineMs = 400;
  limits.firstRetryDelayMs = 60;
  limits.maxRetryDelayMs = 200;
  return limits;
}

// What one load left behind. The count tells silence (0) from an answer (1); an answer may still
// carry a null pixmap, so both have to be checked.
struct LoadResult {
  bool finished = false;
  int signalCount = 0;
  QPixmap pixmap;
};

// Runs one loader to its end and returns what it signalled. Both connections are queued with the
// loader as context, and the loader object belongs to the test's thread, so the lambdas run there
// and the result needs no lock.
LoadResult load(const std::string& url, AvatarLoader::Limits limits = shortLimits()) {
  LoadResult result;
  auto* loader = new AvatarLoader(nullptr, url);
  loader->setLimits(limits);
  QObject::connect(loader, &AvatarLoader::returnPixmapAvatar, loader, [&result](QPixmap pixmap) {
    ++result.signalCount;
    result.pixmap = pixmap;
  }, Qt::QueuedConnection);
  // Posted after any picture signal to the same receiver, so by the time this flag is set the
  // picture has been delivered.
  QObject::connect(loader, &QThread::finished, loader, [&result]() { result.finished = true; }, Qt::QueuedConnection);
  loader->start();
  EXPECT_TRUE(QTest::qWaitFor([&]() { return result.finished; }, 20000));
  // Delivers what is still queued for the loader, since deleting it would drop those events.
  QCoreApplication::processEvents();
  // finished() is emitted just before the thread really ends, and destroying a QThread that still
  // runs aborts the program, so the wait has to come before the delete.
  loader->wait();
  delete loader;
  return result;
}

TEST(AvatarLoaderTest, LoadsAPictureFromTheLocalServer) {
  LocalHttpServer server;
  ASSERT_TRUE(server.ok());
  server.serve("/a.png", LocalHttpServer::reply(200, "image/png", pngOf(20, 10, Qt::red)));
  const LoadResult result = load(server.urlText("/a.png"));
  EXPECT_EQ(result.signalCount, 1);
  EXPECT_EQ(result.pixmap.size(), QSize(20, 10));
  EXPECT_EQ(server.requests("/a.png"), 1);
}

TEST(AvatarLoaderTest, LoaderWithIdAnswersWithTheId) {
  LocalHttpServer server;
  server.serve("/b.png", LocalHttpServer::reply(200, "image/png", pngOf(8, 8, Qt::blue)));
  // The third argument selects the form of the answer: the signal with the id is sent and the
  // plain one stays silent.
  auto* loader = new AvatarLoader(nullptr, server.urlText("/b.png"), 77);
  QSignalSpy spy(loader, &AvatarLoader::returnPixmapAvatarForId);
  QSignalSpy plain(loader, &AvatarLoader::returnPixmapAvatar);
  QSignalSpy finished(loader, &QThread::finished);
  loader->start();
  ASSERT_TRUE(finished.wait(20000));
  // An assertion and not an expectation, because the next line indexes the first entry.
  ASSERT_EQ(spy.size(), 1);
  EXPECT_EQ(spy[0][0].toInt(), 77);
  EXPECT_EQ(plain.size(), 0);
  loader->wait();
  delete loader;
}

TEST(AvatarLoaderTest, NotFoundRetriesWithPausesThenGivesUpSilently) {
  LocalHttpServer server;
  // Nothing is served under this path, so the answer is a 404, which is retried until the deadline
  // and then dropped without a signal.
  const LoadResult result = load(server.urlText("/none.png"));
  EXPECT_EQ(result.signalCount, 0);
  // 400 ms with pauses of 60, 120, 200... ms: a few attempts, never a tight loop.
  EXPECT_GE(server.requests("/none.png"), 2);
  // With instant answers, requests go out at about 0, 60, 180 and 380 ms, so four fit; the bounds
  // leave room for a slow machine.
  EXPECT_LE(server.requests("/none.png"), 8);
}

TEST(AvatarLoaderTest, RefusedInputsEndWithoutSignal) {
  LocalHttpServer server;
  // Both redirects lead from HTTP to another scheme. They must end the load at the first answer,
  // so the redirecting path is asked once.
  server.serve("/to-file", LocalHttpServer::reply(302, "text/plain", "", "Location: file:///etc/passwd\r\n"));
  server.serve("/to-ftp", LocalHttpServer::reply(301, "text/plain", "", "Location: ftp://127.0.0.1/a.png\r\n"));
  AvatarLoader::Limits small = shortLimits();
  small.maxReplyBytes = 1000;
  // A one-colour PNG compresses well, so the 4000 added bytes make sure that the reply exceeds the
  // limit of 1000 whatever the encoder yields.
  server.serve("/big.png", LocalHttpServer::reply(200, "image/png", pngOf(400, 400, Qt::green) + QByteArray(4000, 'x')));
  struct Case {
    std::string url;
    const char* path;
  } cases[] = {
      {"", nullptr},
      {"file:///etc/hosts", nullptr},
      {"ftp://127.0.0.1/a.png", nullptr},
      {server.urlText("/to-file"), "/to-file"},
      {server.urlText("/to-ftp"), "/to-ftp"},
      {server.urlText("/big.png"), "/big.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const LoadResult result = load(c.url, small);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.signalCount, 0);
    // The first three addresses never reach the server, so there is no request to count for them.
    if (c.path) {
      EXPECT_EQ(server.requests(c.path), 1) << "a refusal is final";
    }
  }
}

TEST(AvatarLoaderTest, RedirectToHttpIsFollowed) {
  LocalHttpServer server;
  // The target is a bare path, so it has to be resolved against the address that sent the
  // redirect.
  server.serve("/moved", LocalHttpServer::reply(302, "text/plain", "", "Location: /c.png\r\n"));
  server.serve("/c.png", LocalHttpServer::reply(200, "image/png", pngOf(5, 6, Qt::red)));
  const LoadResult result = load(server.urlText("/moved"));
  EXPECT_EQ(result.signalCount, 1);
  EXPECT_EQ(result.pixmap.size(), QSize(5, 6));
}

// An answer that does not decode hands on one null picture, in the form the loader was made
// for: a window then shows what it shows without a picture, not the one it had.
TEST(AvatarLoaderTest, DataThatIsNoPictureGivesOneNullPictureAndIsNotRetried) {
  LocalHttpServer server;
  server.serve("/text", LocalHttpServer::reply(200, "text/plain", "hello"));
  // Thirty bytes hold the 8-byte PNG signature but stop inside the header chunk, which ends at
  // byte 33, so the data starts like a picture and cannot be decoded.
  server.serve("/cut.png", LocalHttpServer::reply(200, "image/png", pngOf(20, 20, Qt::red).left(30)));
  server.serve("/empty", LocalHttpServer::reply(200, "image/png", ""));
  for (const char* path : {"/text", "/cut.png", "/empty"}) {
    SCOPED_TRACE(path);
    const LoadResult result = load(server.urlText(path));
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.signalCount, 1);
    EXPECT_TRUE(result.pixmap.isNull());
    // A 200 reply is final even when its body is useless; the 404 above is what leads to more
    // requests.
    EXPECT_EQ(server.requests(path), 1);
  }
  // The same rule for a loader made with an id: the null picture must come with that id, and not
  // through the plain signal.
  auto* loader = new AvatarLoader(nullptr, server.urlText("/text"), 77);
  loader->setLimits(shortLimits());
  QSignalSpy withId(loader, &AvatarLoader::returnPixmapAvatarForId);
  QSignalSpy plain(loader, &AvatarLoader::returnPixmapAvatar);
  QSignalSpy finished(loader, &QThread::finished);
  loader->start();
  ASSERT_TRUE(finished.wait(20000));
  ASSERT_EQ(withId.size(), 1);
  EXPECT_EQ(withId[0][0].toInt(), 77);
  EXPECT_TRUE(withId[0][1].value<QPixmap>().isNull());
  EXPECT_EQ(plain.size(), 0);
  loader->wait();
  delete loader;
}

// A picture's header is read before it is decoded: a small file claiming a huge picture would
// otherwise allocate its pixels. Up to 4096 on a side loads.
TEST(AvatarLoaderTest, PicturesAbove4096OnASideAreRefusedBeforeTheyAreDecoded) {
  LocalHttpServer server;
  const struct {
    const char* path;
    QByteArray body;
    QSize loads;           // empty: refused
    const char* refusal;   // the line that says so
  } cases[] = {
      {"/wide-edge.png", pngOf(4096, 1, Qt::red), {4096, 1}, nullptr},
      {"/tall-edge.png", pngOf(1, 4096, Qt::red), {1, 4096}, nullptr},
      {"/wide.png", pngOf(4097, 1, Qt::red), {}, "avatar: picture of 4097x1 refused"},
      {"/tall.png", pngOf(1, 5000, Qt::red), {}, "avatar: picture of 1x5000 refused"},
      {"/claim.png", pngClaiming(20000, 20000), {}, "avatar: picture of 20000x20000 refused"},
      {"/claim.jpg", jpegClaiming(20000, 20000), {}, "avatar: picture of 20000x20000 refused"},
      {"/small.jpg", encodedPicture(12, 9, "JPG"), {12, 9}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Keeps the claims meaningful: 20000 x 20000 pixels at 4 bytes each would take 1.6 GB, from a
    // body of less than 20000 bytes.
    ASSERT_LT(c.body.size(), 20000) << "a small file";
    // The JPEG bodies go out as image/png too, and the small one must still load, so the declared
    // type does not decide how the data is decoded.
    server.serve(c.path, LocalHttpServer::reply(200, "image/png", c.body));
    // Created before the load, whose refusal line it has to catch, and anew for each case.
    ycall_test::CallLogCapture log(1);
    const LoadResult result = load(server.urlText(c.path));
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(server.requests(c.path), 1) << "a refusal is final";
    std::string lines;
    for (const std::string& line : log.lines()) lines += line + "\n";
    if (c.refusal) {
      // A refused picture is no picture to show: one null picture.
      ASSERT_EQ(result.signalCount, 1);
      EXPECT_TRUE(result.pixmap.isNull());
      EXPECT_NE(lines.find(c.refusal), std::string::npos) << lines;
    } else {
      ASSERT_EQ(result.signalCount, 1);
      EXPECT_EQ(result.pixmap.size(), c.loads);
      EXPECT_EQ(lines.find("refused"), std::string::npos) << lines;
    }
  }
}

// Black, so that a grey value of 0 marks where the picture covers the white disc. A new pixmap has
// undefined content until it is filled.
QPixmap solid(int w, int h) {
  QPixmap p(w, h);
  p.fill(Qt::black);
  return p;
}

// The avatar is 48 x 48. Larger pictures shrink to fit and a 30 x 30 one is not enlarged. Without
// a ring the border width is the picture's width divided by 45. A ring of 2 keeps its own width
// and takes 2 from each side, so the 200 x 200 picture ends at 48 - 4 = 44.
TEST(YAvatarTest, RoundPictureGeometry) {
  struct Case {
    QSize picture;
    bool ring;
    QSize pixmap;
    double borderWidth;
  } cases[] = {
      {{200, 300}, false, {48, 48}, 200 / 45.0},
      {{300, 200}, false, {48, 48}, 300 / 45.0},
      {{30, 30}, false, {30, 30}, 30 / 45.0},
      {{30, 30}, true, {30, 30}, 2.0},
      {{200, 200}, true, {44, 44}, 2.0},
  };
  for (const Case& c : cases) {
    // Packs the size into one number for the trace: 200 x 300 reads 200300. The ring is not part
    // of it, so the two 30 x 30 cases look alike.
    SCOPED_TRACE(c.picture.width() * 1000 + c.picture.height());
    // A new avatar for each case, since a border once set would carry over into the next.
    YAvatar avatar;
    avatar.resize(48, 48);
    if (c.ring) avatar.setBorder(2.0, Qt::blue);
    avatar.setPixmap(solid(c.picture.width(), c.picture.height()));
    EXPECT_EQ(avatar.roundPixmap().size(), c.pixmap);
    EXPECT_DOUBLE_EQ(avatar.borderWidth(), c.borderWidth);
  }
}

TEST(YAvatarTest, TallPictureIsCroppedWidePictureSitsOnTheWhiteDisc) {
  YAvatar avatar;
  avatar.resize(48, 48);
  // The canvas is a square as wide as the picture, so a 200 x 300 picture loses height and fills
  // the square of 200.
  const QImage tall = avatar.roundCanvas(solid(200, 300)).toImage();
  EXPECT_EQ(tall.size(), QSize(200, 200));
  EXPECT_EQ(qGray(tall.pixel(100, 100)), 0);  // the picture covers the centre
  const QImage wide = avatar.roundCanvas(solid(300, 200)).toImage();
  EXPECT_EQ(wide.size(), QSize(300, 300));
  EXPECT_EQ(qGray(wide.pixel(150, 150)), 0);
  // A picture 200 high, centred in 300, leaves bands of 50 above and below, so y = 25 meets only
  // the disc. Alpha 153 of 255 is 60 % opacity.
  const QColor above = wide.pixelColor(150, 25);  // white disc above the picture
  EXPECT_EQ(above.alpha(), 153);
  // The corner point is about 209 from the centre, beyond the radius of 150.
  EXPECT_EQ(wide.pixelColor(2, 2).alpha(), 0);  // outside the disc
}

TEST(YAvatarTest, BorderRectangles) {
  YAvatar avatar;
  avatar.resize(60, 60);
  avatar.setBorder(2.0, Qt::red);
  EXPECT_TRUE(avatar.hasBorder());
  // The ring's line is centred on its rectangle, so an inset of half the width, 1, makes the
  // stroke cover 0 to 2 and keeps it inside the widget.
  EXPECT_EQ(avatar.ringRect(), QRectF(1, 1, 58, 58));
  const QRectF picture = avatar.pictureRect();
  // The picture starts at 1.8, which is 0.2 under the ring's inner edge at 2, so no gap shows
  // between them. Its side is 60 - 2 x 1.8 = 56.4.
  EXPECT_NEAR(picture.x(), 1.8, 1e-9);
  EXPECT_NEAR(picture.y(), 1.8, 1e-9);
  EXPECT_NEAR(picture.width(), 56.4, 1e-9);
  EXPECT_NEAR(picture.height(), 56.4, 1e-9);
  EXPECT_EQ(avatar.pen().width(), 2);
  EXPECT_EQ(avatar.pen().color(), QColor(Qt::red));
}

TEST(YAvatarTest, LoadsOnceForAnAddressAndPaintsTheResult) {
  LocalHttpServer server;
  server.serve("/d.png", LocalHttpServer::reply(200, "image/png", pngOf(90, 90, Qt::red)));
  YAvatar avatar;
  avatar.resize(48, 48);
  avatar.setInitials("AB");
  avatar.grab();  // the disc with initials paints
  avatar.loadAvatarIfChanged(server.urlText("/d.png"));
  ASSERT_NE(avatar.loader(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&]() { return avatar.loaderFinished(); }, 20000));
  EXPECT_EQ(avatar.roundPixmap().size(), QSize(48, 48));
  // Guards the second call: the same address must keep this very loader, and the server's count
  // must stay at one.
  QPointer<AvatarLoader> first = avatar.loader();
  avatar.loadAvatarIfChanged(server.urlText("/d.png"));
  EXPECT_EQ(avatar.loader(), first.data());
  EXPECT_EQ(server.requests("/d.png"), 1);
  const QImage painted = avatar.grab().toImage();
  EXPECT_GT(qRed(painted.pixel(24, 24)), 200);
}

TEST(YAvatarTest, ANewAddressThatGivesNoPictureShowsTheInitialsAgain) {
  LocalHttpServer server;
  server.serve("/e.png", LocalHttpServer::reply(200, "image/png", pngOf(90, 90, Qt::red)));
  server.serve("/page", LocalHttpServer::reply(200, "text/html", "<html>not found</html>"));
  YAvatar avatar;
  avatar.resize(48, 48);
  avatar.setInitials("AB");
  avatar.loadAvatarIfChanged(server.urlText("/e.png"));
  // The first picture has to be in place before the address changes; otherwise the null check
  // below would pass without anything having been removed.
  ASSERT_TRUE(QTest::qWaitFor([&]() { return !avatar.roundPixmap().isNull(); }, 20000));
  avatar.loadAvatarIfChanged(server.urlText("/page"));
  ASSERT_TRUE(QTest::qWaitFor([&]() { return avatar.loaderFinished(); }, 20000));
  EXPECT_TRUE(avatar.roundPixmap().isNull()) << "the last address's picture is not this one";
  const QImage painted = avatar.grab().toImage();
  EXPECT_LT(qRed(painted.pixel(24, 24)), 240) << "the grey disc, not the red picture";
  // Equal red and green rule out the red picture, whatever mix of grey disc and white initials
  // lies at the centre.
  EXPECT_EQ(qRed(painted.pixel(24, 24)), qGreen(painted.pixel(24, 24)));
}

TEST(YAvatarTest, EveryLoaderOfAnAvatarIsFreedAfterItGoes) {
  LocalHttpServer server;  // every path answers 404: each loader keeps retrying
  QPointer<AvatarLoader> first;
  QPointer<AvatarLoader> second;
  {
    YAvatar avatar;
    avatar.loadAvatarIfChanged(server.urlText("/one.png"));
    first = avatar.loader();
    // Waits for a real request, so that the change of address meets a thread that is already at
    // work.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return server.requests("/one.png") > 0; }, 20000));
    avatar.loadAvatarIfChanged(server.urlText("/two.png"));  // the address changes during the load
    second = avatar.loader();
    // The replaced loader must still exist here: a running thread cannot be deleted on the spot,
    // so it is freed later.
    ASSERT_TRUE(first && second && first != second);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return server.requests("/two.png") > 0; }, 20000));
  }
  // The avatar is gone by now. The loaders go once their threads have ended, and the QPointers
  // turn null when that happens, so the wait must keep events running.
  EXPECT_TRUE(QTest::qWaitFor([&]() { return first.isNull() && second.isNull(); }, 10000))
      << "first " << !first.isNull() << ", second " << !second.isNull();
}

TEST(YAvatarTest, DestroyingTheAvatarDuringALoadIsSafe) {
  LocalHttpServer server;  // every path answers 404: the loader keeps retrying
  QPointer<AvatarLoader> loader;
  {
    YAvatar avatar;
    // Unlike the test before, this one does not wait for a request, so the avatar may go while the
    // thread is only starting.
    avatar.loadAvatarIfChanged(server.urlText("/slow.png"));
    loader = avatar.loader();
    ASSERT_TRUE(loader);
  }
  EXPECT_TRUE(QTest::qWaitFor([&]() { return loader.isNull(); }, 40000));
}

}  // namespace

namespace {

TEST(AvatarPlaceholderTest, InitialsTable) {
  // The name is split at single spaces and the first two parts give a letter each; a lone word
  // gives its first two letters. Empty parts count: "anna  maria" has an empty second part and "
  // anna" an empty first one, so both give just "A". An empty name gives "#".
  const std::pair<const char*, const char*> cases[] = {
      {"anna maria", "AM"}, {"anna", "AN"}, {"a", "A"}, {"", "#"}, {"anna  maria", "A"}, {"hoa nguyen van", "HN"},
      {" anna", "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(avatarInitials(QString::fromUtf8(c.first)), QString::fromUtf8(c.second)) << c.first;
  // Upper-casing has to work beyond ASCII, and a letter with its marks counts as one.
  EXPECT_EQ(avatarInitials(QString::fromUtf8("đức")), QString::fromUtf8("ĐỨ"));
}

TEST(AvatarPlaceholderTest, ColoursFollowTheFirstTwoCharactersOfTheKey) {
  // (66 + 65) mod 12 = 11.
  EXPECT_EQ(avatarColours("AB"), std::make_pair(QColor("#7562d8"), QColor("#b3a8e9")));
  // Characters from the third on do not change the choice.
  EXPECT_EQ(avatarColours("ABxyz"), avatarColours("AB"));
  // Too short a key, or a negative sum from signed Latin-1 codes, gives the first pair.
  EXPECT_EQ(avatarColours("A"), std::make_pair(QColor("#0068ff"), QColor("#408dfd")));
  // 0xe9 is -23 as a signed char, so the two add up to -46. The empty key stands for the too short
  // one.
  EXPECT_EQ(avatarColours(QString::fromLatin1("\xe9\xe9")), avatarColours(""));
  // A character outside Latin-1 counts 0: 0 + 97 = 97, and 97 mod 12 = 1.
  EXPECT_EQ(avatarColours(QString::fromUtf8("Đa")), avatarColours(QString::fromUtf8("aĐ")));
  // The two codes are added, so their order does not matter.
  EXPECT_EQ(avatarColours(QString::fromUtf8("aĐ")), std::make_pair(QColor("#7562d8"), QColor("#0068ff")));
}

TEST(AvatarPlaceholderTest, ColouredDiscCarriesWhiteInitials) {
  YAvatar avatar;
  avatar.setFixedSize(100, 100);
  avatar.setInitials("AB");
  const QImage grey = avatar.grab().toImage();
  avatar.setPlaceholderColours(QColor("#db342e"), QColor("#f5832f"));
  const QImage coloured = avatar.grab().toImage();
  // This point lies inside the disc but to the right of the initials; without set colours the disc
  // is a flat grey.
  EXPECT_EQ(QColor(grey.pixel(80, 50)), QColor(220, 220, 220));
  // Both colours have red above 200 and blue below 100, so the check holds wherever between them
  // this point falls.
  EXPECT_GT(QColor(coloured.pixel(85, 30)).red(), 200);
  EXPECT_LT(QColor(coloured.pixel(85, 30)).blue(), 100);
  // Counts pure white in the middle 50 x 30 pixels. Smoothed letter edges are blends and do not
  // count, so 20 of 1500 is a low bar that still needs real strokes.
  int white = 0;
  for (int y = 35; y < 65; ++y)
    for (int x = 25; x < 75; ++x) white += coloured.pixel(x, y) == qRgb(255, 255, 255);
  EXPECT_GT(white, 20);
}

}  // namespace
