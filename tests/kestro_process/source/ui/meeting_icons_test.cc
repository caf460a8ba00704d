// Every icon of the meeting's resource files resolves to its own picture in a process that also
// holds the call process's resources, whatever the registration order.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include "tests/kestro_process/source/ui/qt_app.h"

static void registerCallResources() {
  Q_INIT_RESOURCE(callicons);
  Q_INIT_RESOURCE(groupicons);
  Q_INIT_RESOURCE(deviceicons);
  Q_INIT_RESOURCE(popupicons);
  Q_INIT_RESOURCE(control);
}
static void registerMeetingResources() {
  Q_INIT_RESOURCE(kit);
  Q_INIT_RESOURCE(meetingdeviceicons);
  Q_INIT_RESOURCE(mainicons);
  Q_INIT_RESOURCE(chat);
}

namespace {

struct Entry {
  QString path;    // ":/prefix/name"
  QString source;  // the file on disk
};

// The entries of one .qrc file.
QList<Entry> entriesOf(const QString& qrcFile) {
  QFile file(qrcFile);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromUtf8(file.readAll());
  const QString folder = QFileInfo(qrcFile).absolutePath();
  QList<Entry> out;
  static const QRegularExpression block(R"re(<qresource\s+prefix="([^"]*)">(.*?)</qresource>)re",
                                        QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression fileEntry(R"re(<file(?:\s+alias="([^"]*)")?>([^<]+)</file>)re");
  for (auto b = block.globalMatch(text); b.hasNext();) {
    const auto bm = b.next();
    QString prefix = bm.captured(1);
    if (!prefix.endsWith('/')) prefix += '/';
    for (auto f = fileEntry.globalMatch(bm.captured(2)); f.hasNext();) {
      const auto fm = f.next();
      const QString name = fm.captured(1).isEmpty() ? fm.captured(2) : fm.captured(1);
      out.push_back({":" + prefix + name, folder + "/" + fm.captured(2)});
    }
  }
  return out;
}

QList<Entry> entriesUnder(const QStringList& folders) {
  QList<Entry> out;
  for (const QString& folder : folders) {
    QDir root(QString(SOURCE_ROOT) + "/" + folder);
    const QStringList found = [&] {
      QStringList list;
      QList<QDir> todo{root};
      while (!todo.isEmpty()) {
        QDir d = todo.takeFirst();
        for (const QFileInfo& info : d.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot)) {
          if (info.isDir())
            todo.push_back(QDir(info.absoluteFilePath()));
          else if (info.suffix() == "qrc")
            list << info.absoluteFilePath();
        }
      }
      return list;
    }();
    for (const QString& qrc : found) out += entriesOf(qrc);
  }
  return out;
}

QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// How many pixels of a 48 × 48 rendering on transparent are drawn (alpha above 0).
int drawnPixels(const QByteArray& svg) {
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return -1;
  QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter);
  painter.end();
  int drawn = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) ++drawn;
  return drawn;
}

class MeetingIconsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing_support::ensureOffscreenApp();
    // The meeting's own first and the call's after: a path both served would now show the call's.
    registerMeetingResources();
    registerCallResources();
  }
};

TEST_F(MeetingIconsTest, EveryMeetingIconIsItsOwnPicture) {
  const QList<Entry> meeting = entriesUnder({"kestro_process/source/ui"});
  ASSERT_GT(meeting.size(), 50);
  for (const Entry& e : meeting) {
    const QByteArray source = bytesOf(e.source);
    ASSERT_FALSE(source.isEmpty()) << e.source.toStdString();
    EXPECT_EQ(bytesOf(e.path), source) << e.path.toStdString() << " does not serve " << e.source.toStdString();
    if (e.path.endsWith(".svg")) EXPECT_GT(drawnPixels(bytesOf(e.path)), 0) << e.path.toStdString() << " draws nothing";
  }
}

TEST_F(MeetingIconsTest, NoPathIsServedByTwoFiles) {
  const QList<Entry> all = entriesUnder({"kestro_process/source/ui", "orlix_call_process/source/ui"});
  QMap<QString, QString> servedBy;
  for (const Entry& e : all) {
    if (servedBy.contains(e.path))
      ADD_FAILURE() << e.path.toStdString() << " is served by " << servedBy[e.path].toStdString() << " and "
                    << e.source.toStdString();
    servedBy.insert(e.path, e.source);
  }
}

}  // namespace
