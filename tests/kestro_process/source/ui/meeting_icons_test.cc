// The meeting's pictures: every path the meeting window names is served, each by the meeting's own
// file, in a program that also holds the call kit's resources, whatever the registration order; and
// no path is served by two files within one program.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>

#include "tests/kestro_process/source/ui/qt_app.h"

// The call kit's resource files that the meeting program links (ui_control, orlix_ui_windows,
// ui_shared_screen).
static void registerCallKitResources() {
  // Q_INIT_RESOURCE declares a function of its own and must be used outside any namespace. That is
  // why these helpers are static functions and not part of the anonymous namespace below.
  Q_INIT_RESOURCE(callicons);
  Q_INIT_RESOURCE(deviceicons);
  Q_INIT_RESOURCE(popupicons);
  Q_INIT_RESOURCE(control);
  Q_INIT_RESOURCE(callsounds);
  Q_INIT_RESOURCE(sharedscreen);
}
static void registerMeetingResources() {
  Q_INIT_RESOURCE(kit);
  Q_INIT_RESOURCE(meetingdeviceicons);
  Q_INIT_RESOURCE(mainicons);
  Q_INIT_RESOURCE(chat);
}
// Has to name every resource of both functions above. One left out would stay registered and keep
// its old place, so the two registration orders would no longer be true opposites.
static void unregisterAll() {
  Q_CLEANUP_RESOURCE(callicons);
  Q_CLEANUP_RESOURCE(deviceicons);
  Q_CLEANUP_RESOURCE(popupicons);
  Q_CLEANUP_RESOURCE(control);
  Q_CLEANUP_RESOURCE(callsounds);
  Q_CLEANUP_RESOURCE(sharedscreen);
  Q_CLEANUP_RESOURCE(kit);
  Q_CLEANUP_RESOURCE(meetingdeviceicons);
  Q_CLEANUP_RESOURCE(mainicons);
  Q_CLEANUP_RESOURCE(chat);
}

namespace {

// Names the same six resources as registerCallKitResources. The two lists must change together:
// this one feeds the duplicate check, the other what is served at run time.
const QStringList kCallKitQrcFiles = {
    "orlix_call_process/source/ui/control/callicons.qrc",   "orlix_call_process/source/ui/control/deviceicons.qrc",
    "orlix_call_process/source/ui/control/popupicons.qrc",  "orlix_call_process/source/ui/control/control.qrc",
    "orlix_call_process/source/ui/windows/callsounds.qrc",  "orlix_call_process/source/ui/shared_screen/sharedscreen.qrc",
};

struct Entry {
  QString path;    // ":/prefix/name"
  QString source;  // the file on disk
};

// Pictures and .qrc files are read from the source tree, so the tree must be present when the
// tests run.
QString sourcePath(const QString& relative) { return QString(SOURCE_ROOT) + "/" + relative; }

// The entries of one .qrc file.
QList<Entry> entriesOf(const QString& qrcFile) {
  QFile file(qrcFile);
  if (!file.open(QIODevice::ReadOnly)) {
    // ADD_FAILURE records the error and lets the function return a value; the ASSERT macros work
    // only in functions returning void.
    ADD_FAILURE() << "cannot read " << qrcFile.toStdString();
    return {};
  }
  const QString text = QString::fromUtf8(file.readAll());
  const QString folder = QFileInfo(qrcFile).absolutePath();
  QList<Entry> out;
  // The lazy match ends at the first closing tag, so several blocks in one file stay apart, and
  // the option lets a block span lines. The opening tag must carry the prefix as its only
  // attribute to be matched.
  static const QRegularExpression block(R"re(<qresource\s+prefix="([^"]*)">(.*?)</qresource>)re",
                                        QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression fileEntry(R"re(<file(?:\s+alias="([^"]*)")?>([^<]+)</file>)re");
  for (auto b = block.globalMatch(text); b.hasNext();) {
    const auto bm = b.next();
    QString prefix = bm.captured(1);
    // With prefix "/icon" and file "resources/svg/lock.svg" the path becomes
    // ":/icon/resources/svg/lock.svg". The prefix "/" already ends in a slash and gets no second
    // one.
    if (!prefix.endsWith('/')) prefix += '/';
    for (auto f = fileEntry.globalMatch(bm.captured(2)); f.hasNext();) {
      const auto fm = f.next();
      // An alias replaces the name in the resource path only; the source on disk is still found by
      // the file name between the tags.
      const QString name = fm.captured(1).isEmpty() ? fm.captured(2) : fm.captured(1);
      out.push_back({":" + prefix + name, folder + "/" + fm.captured(2)});
    }
  }
  return out;
}

QStringList filesUnder(const QString& folder, const QStringList& suffixes) {
  QStringList list;
  QDirIterator it(sourcePath(folder), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    // suffix() returns the text after the last dot, so callers pass "qrc" and not ".qrc".
    if (suffixes.contains(QFileInfo(file).suffix())) list << file;
  }
  // QDirIterator promises no order. Sorting keeps the failure messages the same from run to run.
  list.sort();
  return list;
}

QList<Entry> entriesUnder(const QString& folder) {
  QList<Entry> out;
  for (const QString& qrc : filesUnder(folder, {"qrc"})) out += entriesOf(qrc);
  return out;
}

// QFile opens ":/" resource paths and disk paths alike, so one helper reads both sides of a
// comparison. A file that can't be opened gives the same empty result as an empty one, and callers
// treat both as missing.
QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// How many pixels of a 48 × 48 rendering on transparent are drawn (alpha above 0).
int drawnPixels(const QByteArray& svg) {
  QSvgRenderer renderer(svg);
  // Data that is not a valid SVG, empty data included, gives -1, so a check for more than 0 fails
  // for it as well as for a blank picture.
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

void expectDuplicateFree(const QList<Entry>& entries, const char* program) {
  QMap<QString, QString> servedBy;
  for (const Entry& e : entries) {
    if (servedBy.contains(e.path))
      ADD_FAILURE() << program << ": " << e.path.toStdString() << " is served by " << servedBy[e.path].toStdString()
                    << " and " << e.source.toStdString();
    // Replaces the earlier source, so a third file with the same path is reported against the
    // second.
    servedBy.insert(e.path, e.source);
  }
}

// Registration happens once for the suite. The test that unregisters everything registers both
// groups again before it checks anything, so the other tests don't depend on the order they run
// in.
class MeetingIconsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing_support::ensureOffscreenApp();
    registerCallKitResources();
    registerMeetingResources();
  }
};

// Whichever of two files serving one path is found first, the meeting's own must be what it shows.
TEST_F(MeetingIconsTest, EveryMeetingIconIsItsOwnPictureInEitherRegistrationOrder) {
  const QList<Entry> meeting = entriesUnder("kestro_process/source/ui");
  // Guards against a scan that finds next to nothing, in which case the loops below would pass
  // without checking much.
  ASSERT_GT(meeting.size(), 50);
  for (bool callKitFirst : {true, false}) {
    SCOPED_TRACE(callKitFirst ? "call kit registered first" : "meeting registered first");
    unregisterAll();
    if (callKitFirst) {
      registerCallKitResources();
      registerMeetingResources();
    } else {
      registerMeetingResources();
      registerCallKitResources();
    }
    for (const Entry& e : meeting) {
      const QByteArray source = bytesOf(e.source);
      // Without this, an empty source and an unserved path would both read as empty and compare
      // equal.
      ASSERT_FALSE(source.isEmpty()) << e.source.toStdString();
      EXPECT_EQ(bytesOf(e.path), source) << e.path.toStdString() << " does not serve " << e.source.toStdString();
      if (e.path.endsWith(".svg")) {
        EXPECT_GT(drawnPixels(bytesOf(e.path)), 0) << e.path.toStdString() << " draws nothing";
      }
    }
  }
}

TEST_F(MeetingIconsTest, NoPathIsServedByTwoFilesInOneProgram) {
  // Works from the text of the .qrc files, because at run time one of two clashing files simply
  // hides the other. The two programs are checked separately: the same path in both is no clash.
  QList<Entry> meetingProgram = entriesUnder("kestro_process/source");
  for (const QString& qrc : kCallKitQrcFiles) meetingProgram += entriesOf(sourcePath(qrc));
  expectDuplicateFree(meetingProgram, "meeting program");
  expectDuplicateFree(entriesUnder("orlix_call_process/source"), "call program");
}

// The resource paths the meeting window's pictures are known by.
TEST_F(MeetingIconsTest, EveryNamedPictureIsServed) {
  // Written out by hand on purpose of coverage: a picture dropped from its .qrc also vanishes from
  // the lists read from those files, and only a fixed name still misses it.
  const char* const kSvgNames[] = {
      "arrow.svg", "arrow_left.svg", "arrow_right.svg", "btn-end-meeting-midle-hover.svg",
      "btn-end-meeting-midle-normal.svg", "btn-end-meeting-midle-selected.svg", "cam-off-button.svg",
      "cam-on-button.svg", "cam-setting.svg", "camera-black-off.svg", "camera-black.svg", "camera-setting.svg",
      "chat.svg", "check.svg", "checkbox-normal.svg", "checkbox-select.svg", "close.svg", "conference.svg",
      "down-arrow.svg", "error-24.svg", "error.svg", "everyone-ava.svg", "grid.svg",
      "ic_checkbox_circle_normal.svg", "ic_checkbox_circle_selected.svg", "ic_close.svg", "ic_them.svg",
      "icon-host.svg", "info.svg", "lock-bold.svg", "lock.svg", "mic-black-off.svg", "mic-black.svg",
      "mic-off-button.svg", "mic-on-button.svg", "mic-setting.svg", "more-black.svg", "more.svg", "muted.svg",
      "note.svg", "participant.svg", "pause.svg", "pin.svg", "play.svg", "raisehand-no-padding.svg",
      "raisehand.svg", "rectangle.svg", "select-checked.svg", "sharescreen-off.svg", "sharescreen.svg",
      "signal-bad.svg", "signal-normal.svg", "signal-strong.svg", "signal-weak.svg", "soundsetting.svg",
      "speaker-setting.svg", "status-active.svg", "status-error.svg", "stop.svg", "succesful.svg",
      "voice-setting.svg"};
  for (const char* name : kSvgNames) {
    const QString path = QStringLiteral(":/icon/resources/svg/") + name;
    EXPECT_GT(drawnPixels(bytesOf(path)), 0) << path.toStdString();
  }
  // Goes through the SVG renderer whatever its suffix says, so the content must be SVG for this to
  // pass.
  EXPECT_GT(drawnPixels(bytesOf(":/icon/resources/offical/dropdown.png")), 0);
  EXPECT_TRUE(bytesOf(":/sound/orlix_ringtone.wav").startsWith("RIFF"));
}

// Every resource path written in the meeting window's code is served.
TEST_F(MeetingIconsTest, EveryPathInTheCodeIsServed) {
  // The optional "qrc" stays outside the capture, so "qrc:/icon/a.svg" and ":/icon/a.svg" both
  // yield ":/icon/a.svg". The path must fill the whole string literal to match.
  static const QRegularExpression literal(R"re("(?:qrc)?(:/[A-Za-z0-9_./@-]+)")re");
  int checked = 0;
  for (const QString& file : filesUnder("kestro_process/source/ui", {"cc", "h"})) {
    const QString text = QString::fromUtf8(bytesOf(file));
    for (auto m = literal.globalMatch(text); m.hasNext();) {
      const QString path = m.next().captured(1);
      if (path.endsWith('/')) continue;  // a folder joined with names elsewhere
      ++checked;
      EXPECT_FALSE(bytesOf(path).isEmpty()) << path.toStdString() << " in " << file.toStdString();
    }
  }
  // Fails if the pattern or the folder stops matching, which would otherwise leave the loop with
  // nothing to check.
  EXPECT_GT(checked, 50);
}

}  // namespace
