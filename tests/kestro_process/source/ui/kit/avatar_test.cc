/*
 * Checks how a YAvatar picks its initials, colours and cache file name, and how it gets and paints
 * its picture. Setting a url looks in the cache folder first and starts a download if no usable
 * file is there; the answer is saved and, if still wanted, shown, while a failure makes the avatar
 * forget the url. The fixture cases record downloads and hand in the answers themselves, whereas
 * the AvatarCacheTest cases go through a local HTTP server.
 */
#include "kestro_process/source/ui/kit/yavatar.h"
#include "orlix_call_process/source/ui/control/avatar_placeholder.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/net/local_http_server.h"

namespace kestro_native {
namespace {

// Two words give their first letters and a single word its first two; a third word is not used.
// The name is split at each single space, so the double space in "anna  maria" makes the second
// word empty and leaves just "A".
TEST(AvatarTest, InitialsTable) {
  const struct {
    const char* name;
    const char* initials;
  } cases[] = {
      {"anna maria", "AM"}, {"anna", "AN"}, {"a", "A"}, {"", "#"}, {"anna  maria", "A"}, {"nguyễn văn a", "NV"},
  };
  for (const auto& c : cases) {
    YAvatar avatar;
    avatar.setInitials(QString::fromUtf8(c.name), QString());
    EXPECT_EQ(avatar.initials(), QString::fromUtf8(c.initials)) << c.name;
  }
}

// The first two characters, taken as signed 8-bit values, are added and the sum modulo 12 picks
// the colour pair. "AB" gives 131 % 12 = 11 and "01" gives 97 % 12 = 1. A negative remainder, as
// with two 0xff, and a key that is too short both end at pair 0, so no index falls outside the
// table.
TEST(AvatarTest, ColourTable) {
  const struct {
    const char* key;
    const char* start;
    const char* end;
  } cases[] = {
      {"AB", "#7562d8", "#b3a8e9"},  // (66 + 65) % 12 = 11
      {"", "#0068ff", "#408dfd"},    // shorter than two characters
      {"A", "#0068ff", "#408dfd"},
      {"\xc3\xbf\xc3\xbf", "#0068ff", "#408dfd"},  // two 0xff: (-1 + -1) % 12 < 0 gives 0
      {"01", "#7562d8", "#0068ff"},                // (49 + 48) % 12 = 1
  };
  for (const auto& c : cases) {
    const auto pair = avatarColours(QString::fromUtf8(c.key));
    EXPECT_EQ(pair.first.name(), c.start) << c.key;
    EXPECT_EQ(pair.second.name(), c.end) << c.key;
  }
}

QString md5(const QString& s) {
  return QString::fromLatin1(QCryptographicHash::hash(s.toLocal8Bit(), QCryptographicHash::Md5).toHex());
}

// The whole url is hashed, query included, so face.png and face.png?size=120 get separate files.
// The extension comes from the last path segment with its case kept; one that is empty, too long
// or holds other characters becomes .jpg.
TEST(AvatarTest, CacheNameTable) {
  const struct {
    const char* url;
    const char* extension;
  } cases[] = {
      {"https://cdn.example/a/b/face.png", ".png"},
      {"https://cdn.example/a/b/face", ".jpg"},
      {"https://cdn.example/a.b/face", ".jpg"},       // the dot is not in the last segment
      {"https://cdn.example/face.jpeg", ".jpeg"},
      {"https://cdn.example/face.png?size=120", ".jpg"},
      {"https://cdn.example/face.abcdef", ".jpg"},    // longer than five
      {"https://cdn.example/face.", ".jpg"},
      {"https://cdn.example/face.p%2Fn", ".jpg"},
      {"https://cdn.example/x.WebP", ".WebP"},
      {"noslash.gif", ".gif"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(avatarCacheFileName(c.url), md5(c.url) + c.extension) << c.url;
  }
}

// Overriding startDownload keeps the network out. downloads and ids grow together, so ids[i]
// belongs to downloads[i] and lets a case answer that very request.
class RecordingAvatar : public YAvatar {
 public:
  using YAvatar::YAvatar;
  QStringList downloads;
  QList<int> ids;

 protected:
  void startDownload(const QString& url, int id) override {
    downloads << url;
    ids << id;
  }
};

// Each case gets an empty cache folder. dir is declared before avatar, so the folder is removed
// only after the avatar is destroyed.
class AvatarDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    avatar.setAvatarFolder(dir.path());
    avatar.resize(40, 40);
  }
  QTemporaryDir dir;
  RecordingAvatar avatar;
};

TEST_F(AvatarDownloadTest, SameUrlInFlightIsNotRequestedTwice) {
  avatar.setAvatarUrl("https://cdn.example/u1.png", true);
  avatar.loadAvatar();
  EXPECT_EQ(avatar.downloads, QStringList({"https://cdn.example/u1.png"}));
}

TEST_F(AvatarDownloadTest, OnlyHttpAndHttpsAreFetched) {
  for (const char* url : {"file:///etc/passwd", "ftp://host/a.png", "javascript:alert(1)", "/local/path.png"}) {
    avatar.setAvatarUrl(url, true);
  }
  EXPECT_TRUE(avatar.downloads.isEmpty());
  avatar.setAvatarUrl("http://cdn.example/ok.png", true);
  EXPECT_EQ(avatar.downloads.size(), 1);
}

TEST_F(AvatarDownloadTest, AnswerIsCachedAndShown) {
  const QString url = "https://cdn.example/u2.png";
  avatar.setAvatarUrl(url, true);
  ASSERT_EQ(avatar.ids.size(), 1);
  QPixmap picture(20, 30);
  picture.fill(Qt::red);
  avatar.receivePixmapAvatar(avatar.ids[0], picture, url);
  EXPECT_TRUE(QFile::exists(avatar.cachePath(url)));
  EXPECT_TRUE(avatar.hasPicture());
  EXPECT_TRUE(avatar.inFlightUrl().isEmpty());
  const QImage shown = avatar.grab().toImage();
  const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
  EXPECT_GT(centre.red(), 200);
  EXPECT_LT(centre.green(), 60);

  // A second avatar of another size finds the same cache file and downloads nothing.
  RecordingAvatar other;
  // The file name depends on the url alone, so a 64 x 64 avatar finds what the 40 x 40 one saved.
  other.setAvatarFolder(dir.path());
  other.resize(64, 64);
  other.setAvatarUrl(url, true);
  EXPECT_TRUE(other.downloads.isEmpty());
  EXPECT_TRUE(other.hasPicture());
}

TEST_F(AvatarDownloadTest, StaleAnswerIsCachedButNotShown) {
  avatar.setAvatarUrl("https://cdn.example/old.png", true);
  // Each download has its own id. An answer is shown only if its id is still the current one, but
  // it is saved either way, as the picture remains right for its url.
  const int oldId = avatar.ids.at(0);
  avatar.setAvatarUrl("https://cdn.example/new.png", true);
  QPixmap picture(10, 10);
  picture.fill(Qt::blue);
  avatar.receivePixmapAvatar(oldId, picture, "https://cdn.example/old.png");
  EXPECT_TRUE(QFile::exists(avatar.cachePath("https://cdn.example/old.png")));
  EXPECT_FALSE(avatar.hasPicture());
}

TEST_F(AvatarDownloadTest, FailedUrlIsNotTriedAgain) {
  const QString url = "https://cdn.example/broken.png";
  avatar.setAvatarUrl(url, true);
  avatar.receivePixmapError();
  EXPECT_TRUE(avatar.url().isEmpty());
  avatar.setAvatarUrl(url, true);
  EXPECT_EQ(avatar.downloads.size(), 1);
  EXPECT_FALSE(avatar.hasPicture());
}

QByteArray pngBytes(int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A 200 answer that is no picture must not leave a cache file that hides the picture for good.
TEST(AvatarCacheTest, AnAnswerThatIsNoPictureLeavesNoFileAndTheNextAvatarFetchesThePicture) {
  QTemporaryDir dir;
  testing_support::LocalHttpServer server;
  ASSERT_TRUE(server.ok());
  server.serve("/face.png", testing_support::LocalHttpServer::reply(200, "text/html", "<html>busy</html>"));
  const QString url = server.url("/face.png");

  YAvatar first;
  first.setAvatarFolder(dir.path());
  first.resize(40, 40);
  first.setAvatarUrl(url, true);
  // Ends on success as well as on failure, so a picture shown by mistake fails the checks below at
  // once instead of as a timeout.
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.url().isEmpty() || first.hasPicture(); }, 20000));
  EXPECT_FALSE(QFileInfo::exists(first.cachePath(url)));
  EXPECT_FALSE(first.hasPicture());
  EXPECT_TRUE(first.url().isEmpty()) << "a failed download forgets the url";

  server.serve("/face.png", testing_support::LocalHttpServer::reply(200, "image/png", pngBytes(30, 30, Qt::red)));
  YAvatar second;
  second.setAvatarFolder(dir.path());
  second.resize(40, 40);
  second.setAvatarUrl(url, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.hasPicture(); }, 20000));
  EXPECT_EQ(server.requests("/face.png"), 2);
  EXPECT_GT(QFileInfo(second.cachePath(url)).size(), 0);
  const QImage shown = second.grab().toImage();
  EXPECT_GT(shown.pixelColor(20, 20).red(), 200);
  EXPECT_LT(shown.pixelColor(20, 20).green(), 60);
}

// A download that fails is tried once: the avatar shows its initials at once and forgets the url, and the server
// is not asked again.
TEST(AvatarCacheTest, AFailedDownloadIsNotRetried) {
  QTemporaryDir dir;
  testing_support::LocalHttpServer server;
  ASSERT_TRUE(server.ok());
  server.serve("/busy.png", testing_support::LocalHttpServer::reply(503, "text/plain", "busy"));
  const QString url = server.url("/busy.png");
  YAvatar avatar;
  avatar.setAvatarFolder(dir.path());
  avatar.resize(40, 40);
  avatar.setAvatarUrl(url, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return avatar.url().isEmpty(); }, 5000));
  EXPECT_FALSE(avatar.hasPicture());
  QTest::qWait(1500);  // longer than a retry's first pause
  EXPECT_EQ(server.requests("/busy.png"), 1);
}

// An earlier url's download that fails after the avatar moved on to a newer url leaves the newer picture alone.
TEST(AvatarCacheTest, AnEarlierUrlsLateFailureKeepsTheNewerPicture) {
  QTemporaryDir dir;
  testing_support::LocalHttpServer server;
  ASSERT_TRUE(server.ok());
  server.serve("/old.png", testing_support::LocalHttpServer::reply(503, "text/plain", "busy"));
  server.hold("/old.png");
  server.serve("/new.png", testing_support::LocalHttpServer::reply(200, "image/png", pngBytes(30, 30, Qt::red)));
  YAvatar avatar;
  avatar.setAvatarFolder(dir.path());
  avatar.resize(40, 40);
  avatar.setAvatarUrl(server.url("/old.png"), true);
  // The old request must have reached the server before the url changes, or there would be no late
  // failure to test.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests("/old.png") == 1; }, 5000));
  const QString newer = server.url("/new.png");
  avatar.setAvatarUrl(newer, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return avatar.hasPicture(); }, 5000));
  // Taken before the release, so that a rise shows a connection closed since then. The further 300
  // ms give the avatar time to handle the failure, which must change nothing and so cannot be
  // waited for.
  const int closed = server.closed();
  server.release("/old.png");
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.closed() > closed; }, 5000));
  QTest::qWait(300);
  EXPECT_EQ(avatar.url(), newer);
  EXPECT_TRUE(avatar.hasPicture());
}

// A save that fails leaves no file behind, and an empty or unreadable file found in the cache is
// fetched again.
TEST_F(AvatarDownloadTest, AFailedSaveOrABadCacheFileLeavesTheUrlToBeFetchedAgain) {
  const QString full = "https://cdn.example/full.png";
  avatar.setAvatarUrl(full, true);
  ASSERT_EQ(avatar.ids.size(), 1);
  // On Linux every write to /dev/full fails for lack of space, so a save through this link opens
  // the file but cannot fill it.
  ASSERT_TRUE(QFile::link("/dev/full", avatar.cachePath(full)));  // a disk that is full
  QPixmap picture(16, 16);
  picture.fill(Qt::red);
  avatar.receivePixmapAvatar(avatar.ids[0], picture, full);
  const QFileInfo saved(avatar.cachePath(full));
  // exists() follows a link to its target, so isSymLink() is asked as well to catch a link left
  // behind.
  EXPECT_FALSE(saved.exists() || saved.isSymLink()) << "the file the save could not fill is removed";

  const QString empty = "https://cdn.example/empty.png";
  QFile left(avatar.cachePath(empty));
  ASSERT_TRUE(left.open(QIODevice::WriteOnly));
  left.close();
  avatar.setAvatarUrl(empty, true);
  EXPECT_EQ(avatar.downloads.value(1), empty);

  // A cache file that does not decode is dropped at the first paint, and fetched by the next avatar.
  const QString broken = "https://cdn.example/broken-file.png";
  QFile garbage(avatar.cachePath(broken));
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write("<html>not a picture</html>");
  garbage.close();
  avatar.setAvatarUrl(broken, true);
  EXPECT_EQ(avatar.downloads.size(), 2) << "a file is there: nothing to download";
  // Setting the url only finds that a file is there; decoding waits for a paint, which grab()
  // forces.
  avatar.grab();
  EXPECT_FALSE(QFileInfo::exists(avatar.cachePath(broken)));
  EXPECT_FALSE(avatar.hasPicture());
  RecordingAvatar next;
  next.setAvatarFolder(dir.path());
  next.setAvatarUrl(broken, true);
  EXPECT_EQ(next.downloads, QStringList({broken}));
}

TEST(AvatarPaintTest, PlaceholderDiscWithTransparentCorners) {
  YAvatar avatar;
  avatar.setAvatarSize(40);
  avatar.setInitials("AB", "AB");
  QImage image(40, 40, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  // Without DrawWindowBackground no background is filled in, so the corners keep the image's
  // transparency.
  avatar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
  // (30, 8) is about 16 from the centre (20, 20), inside the radius of 20, while the corner at 28
  // is outside. "AB" starts at #7562d8; the end colour's red, 0xb3, is 62 away from 0x75 and would
  // fail the tolerance of 40.
  const QColor inside = image.pixelColor(30, 8);  // near the top-right: the start colour
  EXPECT_NEAR(inside.red(), 0x75, 40);
  EXPECT_NEAR(inside.blue(), 0xd8, 40);
}

}  // namespace
}  // namespace kestro_native
