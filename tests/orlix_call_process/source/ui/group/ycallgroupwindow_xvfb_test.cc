// Under a private Xvfb: the group window in a call with four partners, each fed frames of its own
// colour from an engine thread; a picture of the X server's screen shows every colour in its tile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <thread>

#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>

#include "orlix_call_process/source/ui/control/ybutton.h"
#include "orlix_call_process/source/ui/group/ycallgroupwindow.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "tests/orlix_call_process/source/ui/group/group_fixture.h"
#include "tests/orlix_call_process/source/ui/picture_reference.h"
#include "tests/support/fake_ui/recording_ui_events.h"
#include "tests/support/xvfb/x_screen.h"
#include "tests/support/xvfb/xvfb_qt_main.h"

namespace {

using testing_support::screenImage;

using namespace rora_call;

// One partner of the colour tests: the Y, U and V its solid frame is filled with, and the RGB that
// must then be on the screen. By the BT.601 video-range formulas 81, 90, 240 comes out near (254,
// 0, 0), so it is listed with pure red.
struct Colour {
  int userId;
  uint8_t y, u, v;
  QColor expected;
};

// Passes when red, green and blue each differ by less than 40: 216 still counts as 255, 215 does
// not. The expected colours have channels of 0 or 255, so one pixel cannot match two partners.
bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

// The window of a nine-member call, the local user "Me" a host.
void startCall(YCallGroupWindow& window) {
  window.setUserRole(1);
  window.setMAX(9);
  window.updateLocalInfo(group_test::user(100, "Me"));
  window.showCall();
}

TEST(GroupWindowXvfbTest, FourTilesShowTheirPartnersColoursOnTheScreen) {
  LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
  // Declared before the window, which is given its address, so it is destroyed after the window.
  testing_support::RecordingUiEvents events;
  YCallGroupWindow window(nullptr, &events, nullptr);
  startCall(window);
  const std::vector<Colour> colours = {{201, 81, 90, 240, QColor(255, 0, 0)},
                                       {202, 145, 54, 34, QColor(0, 255, 0)},
                                       {203, 41, 240, 110, QColor(0, 0, 255)},
                                       {204, 210, 16, 146, QColor(255, 255, 0)}};
  for (const auto& c : colours) {
    window.updatePartnerInfoId(group_test::user(c.userId, "Partner " + std::to_string(c.userId)));
    window.partnerIncall(c.userId);
  }
  window.updateIncallState();
  window.setGeometry(40, 40, 1100, 650);  // room for the five tiles on one page
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
  std::thread engine([&] {
    for (const auto& c : colours) window.renderPartnerFrame(c.userId, group_test::solidFrame(320, 180, c.y, c.u, c.v));
    window.renderLocalFrame(group_test::solidFrame(320, 180, 128, 128, 128));
  });
  // The GUI thread runs no events while it waits here, so the render calls must not wait for the
  // GUI thread themselves. The join comes before the checks because an ASSERT that returned with
  // the thread unjoined would end the process.
  engine.join();
  // Polls with the event loop running, so work queued for the GUI thread gets done. 204 is the
  // last partner fed.
  QTRY_VERIFY_WITH_TIMEOUT(window.tile(204)->state() == 20, 5000);
  // Four partners and the local user need five cells, which a grid of six holds with one left
  // over.
  ASSERT_EQ(window.gridColumns() * window.gridRows(), 6);
  QTest::qWait(300);  // let the X server take the painted pixels

  QImage screen;
  bool allSeen = false;
  // Up to 20 fresh pictures, 100 ms apart, until one has all four colours. The loop itself fails
  // on a null picture alone; a missing colour is left to the checks below, which use the last
  // picture taken.
  for (int attempt = 0; attempt < 20 && !allSeen; ++attempt) {
    QApplication::processEvents();
    screen = screenImage();
    ASSERT_FALSE(screen.isNull());
    allSeen = true;
    for (const auto& c : colours) {
      QWidget* view = window.tile(c.userId)->mainView()->widget();
      const QPoint centre = view->mapToGlobal(view->rect().center());
      allSeen &= near(screen.pixelColor(centre), c.expected);
    }
    if (!allSeen) QTest::qWait(100);
  }
  const char* out = getenv("GROUP_WINDOW_SCREENSHOT");
  // Saved ahead of the colour checks, so a failing run leaves its picture too.
  if (out) screen.save(out);
  for (const auto& c : colours) {
    QWidget* view = window.tile(c.userId)->mainView()->widget();
    ASSERT_FALSE(view->isHidden()) << c.userId;
    const QPoint centre = view->mapToGlobal(view->rect().center());
    EXPECT_TRUE(near(screen.pixelColor(centre), c.expected))
        << c.userId << " shows " << screen.pixelColor(centre).name().toStdString() << " at " << centre.x() << ","
        << centre.y();
  }
  // The four tiles do not overlap.
  for (size_t i = 0; i < colours.size(); ++i)
    for (size_t j = i + 1; j < colours.size(); ++j) {
      QWidget* a = window.tile(colours[i].userId)->mainView()->widget();
      QWidget* b = window.tile(colours[j].userId)->mainView()->widget();
      // The views' own coordinates cannot be compared with each other, so both rectangles are
      // moved to screen coordinates first.
      EXPECT_FALSE(QRect(a->mapToGlobal(QPoint()), a->size()).intersects(QRect(b->mapToGlobal(QPoint()), b->size())));
    }
  window.hideCall();
}

// Partner 202 is made the main user, so green must fill the large view while the strip still has a
// thumbnail for each of the three partners, 202 included.
TEST(GroupWindowXvfbTest, SpeakerViewShowsTheMainUserLargeAndEveryPartnerInTheStrip) {
  LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
  testing_support::RecordingUiEvents events;
  YCallGroupWindow window(nullptr, &events, nullptr);
  startCall(window);
  const std::vector<Colour> colours = {{201, 81, 90, 240, QColor(255, 0, 0)},
                                       {202, 145, 54, 34, QColor(0, 255, 0)},
                                       {203, 41, 240, 110, QColor(0, 0, 255)}};
  for (const auto& c : colours) {
    window.updatePartnerInfoId(group_test::user(c.userId, "Partner " + std::to_string(c.userId)));
    window.partnerIncall(c.userId);
  }
  window.updateIncallState();
  window.setGeometry(40, 40, 1100, 650);
  window.splitScreenButton()->click();
  window.changeCurrentMainUserId(202, true);
  ASSERT_FALSE(window.isGridView());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
  std::thread engine([&] {
    for (const auto& c : colours) window.renderPartnerFrame(c.userId, group_test::solidFrame(320, 180, c.y, c.u, c.v));
  });
  engine.join();
  QTRY_VERIFY_WITH_TIMEOUT(window.tile(203)->state() == 20, 5000);
  std::thread next([&] {  // the next frames paint in the mode the video state restored
    for (const auto& c : colours) window.renderPartnerFrame(c.userId, group_test::solidFrame(320, 180, c.y, c.u, c.v));
  });
  next.join();
  QTest::qWait(300);
  auto centreOf = [](QWidget* w) { return w->mapToGlobal(w->rect().center()); };
  QImage screen;
  // Leaves early once the main view's centre is green. If that never happens, the last picture
  // goes on to the checks below and fails there.
  for (int attempt = 0; attempt < 20; ++attempt) {
    QApplication::processEvents();
    screen = screenImage();
    if (near(screen.pixelColor(centreOf(window.tile(202)->mainView()->widget())), QColor(0, 255, 0))) break;
    QTest::qWait(100);
  }
  const char* out = getenv("GROUP_WINDOW_SPEAKER_SCREENSHOT");
  if (out) screen.save(out);
  QWidget* main = window.tile(202)->mainView()->widget();
  EXPECT_TRUE(near(screen.pixelColor(centreOf(main)), QColor(0, 255, 0)));
  // The window is 1100 wide and a thumbnail 265, so a width above 700 tells the large view from a
  // strip or grid tile.
  EXPECT_GT(main->width(), 700);
  EXPECT_EQ(static_cast<RenderWidget*>(main)->renderMode(), 2);
  // Looks 3 pixels below the top edge, where a frame fitted with bars above and below would show
  // the bar and not green.
  EXPECT_TRUE(near(screen.pixelColor(main->mapToGlobal(QPoint(main->width() / 2, 3))), QColor(0, 255, 0)))
      << "the adaptive mode fills the main view";
  // The strip scrolls: the thumbnails that lie in its visible part show their partner's colour.
  int shown = 0;
  for (const auto& c : colours) {
    QWidget* thumb = window.tile(c.userId)->thumbView()->widget();
    ASSERT_FALSE(thumb->isHidden()) << c.userId;
    EXPECT_EQ(thumb->size(), QSize(265, 172)) << c.userId;
    // A thumbnail scrolled out of the strip is not hidden in Qt's sense, but the screen shows
    // something else at its place, so its colour is not checked.
    if (!thumb->visibleRegion().contains(thumb->rect().center())) continue;
    ++shown;
    EXPECT_TRUE(near(screen.pixelColor(centreOf(thumb)), c.expected))
        << c.userId << " shows " << screen.pixelColor(centreOf(thumb)).name().toStdString();
  }
  // Keeps the loop from passing by skipping the thumbnails: two of the three must have been
  // compared.
  EXPECT_GE(shown, 2);
  window.hideCall();
}

// The window's picture (grid, then speaker view with its thumbnail strip) compared with the one it
// drew before its per-paint work was cut: patterned frames, a resize between frames, frames of other
// sizes and a renamed partner.
TEST(GroupWindowXvfbTest, TilesDrawTheSamePicturesAsTheirReferences) {
  LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
  testing_support::RecordingUiEvents events;
  YCallGroupWindow window(nullptr, &events, nullptr);
  startCall(window);
  const std::vector<int> partners = {201, 202, 203, 204};
  for (int id : partners) {
    window.updatePartnerInfoId(group_test::user(id, "Partner " + std::to_string(id)));
    window.partnerIncall(id);
  }
  window.updateIncallState();
  window.setGeometry(40, 40, 1100, 650);
  // The window covers x 40 to 1139 and y 40 to 689, so this point is outside it, also after the
  // later resize to 1000x600.
  QCursor::setPos(1250, 780);  // no tile is hovered
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
  // Goes up by one per batch and shifts the stripes. The batch before the steps uses 1 and
  // "group_grid" 2, where partner 201 gets pattern 203. A step added or moved changes the seeds of
  // those after it, and with them their reference pictures.
  int seed = 0;
  auto frames = [&](QSize size) {
    ++seed;
    std::thread engine([&] {
      for (int id : partners) window.renderPartnerFrame(id, picture_reference::patternFrame(size.width(), size.height(), seed + id));
      window.renderLocalFrame(picture_reference::patternFrame(size.width(), size.height(), 7 * seed));
    });
    engine.join();
    // Waits for the frame size alone. When a batch has the size of the one before, this can hold
    // at once, and the wait before the screenshot covers the painting.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (int id : partners)
            if (static_cast<RenderWidget*>(window.tile(id)->mainView()->widget())->frameSize() != size) return false;
          return true;
        },
        5000));
  };
  // `change` runs first, then a batch of `frame` size is sent; `name` is also the file name of the
  // reference picture.
  struct Step {
    const char* name;
    std::function<void()> change;
    QSize frame;
  };
  // The steps build on each other: the smaller window, the new name and the speaker view all stay
  // for the steps after them.
  const std::vector<Step> steps = {
      {"group_grid", [] {}, QSize(320, 180)},
      {"group_grid_next", [] {}, QSize(320, 180)},
      {"group_grid_resized", [&] { window.resize(1000, 600); }, QSize(320, 180)},
      {"group_grid_other_size", [] {}, QSize(240, 320)},
      {"group_grid_renamed", [&] { window.updatePartnerInfoId(group_test::user(202, "Renamed partner two")); },
       QSize(640, 360)},
      {"group_speaker",
       [&] {
         window.splitScreenButton()->click();
         window.changeCurrentMainUserId(202, true);
       },
       QSize(640, 360)},
      {"group_speaker_next", [] {}, QSize(320, 180)},
  };
  frames(QSize(320, 180));
  // The tiles' status notes show for a few seconds after the call starts.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (int id : partners)
          if (window.tile(id)->statusLabel()->isVisible()) return false;
        return true;
      },
      10000));
  for (const Step& step : steps) {
    // Puts the step's name on failures inside `frames`, which do not give it themselves.
    SCOPED_TRACE(step.name);
    step.change();
    QTest::qWait(100);
    frames(step.frame);
    QTest::qWait(300);  // let the X server take the painted pixels
    QApplication::processEvents();
    const QImage screen = screenImage();
    ASSERT_FALSE(screen.isNull());
    // The size is read anew for each step, so the cut follows the resize; the comparison demands a
    // reference of exactly that size.
    QImage picture = screen.copy(QRect(window.mapToGlobal(QPoint()), window.size()));
    {  // the call timer runs: left out
      // The painter lives in its own block so that it has finished with the picture before that is
      // saved and compared. Visible labels reading like "0:07" or "12:34" are painted black.
      QPainter blank(&picture);
      for (QLabel* label : window.findChildren<QLabel*>())
        if (label->isVisible() && QRegularExpression("^\\d+:\\d\\d$").match(label->text()).hasMatch())
          blank.fillRect(QRect(label->mapTo(&window, QPoint()), label->size()), Qt::black);
    }
    const QByteArray dir = qgetenv("GROUP_WINDOW_LOOK_DIR");
    if (!dir.isEmpty()) picture.save(QDir(QString::fromLocal8Bit(dir)).filePath(QString(step.name) + ".png"));
    picture_reference::expectLikeReference(picture, GROUP_LOOK_REFERENCES, step.name);
  }
  window.hideCall();
}

}  // namespace

// The 1280x800 screen has to hold the window, which reaches to 1140 by 690, and the parked cursor
// at 1250, 780.
int main(int argc, char** argv) { return testing_support::runQtTestsUnderXvfb(argc, argv, 1280, 800); }
