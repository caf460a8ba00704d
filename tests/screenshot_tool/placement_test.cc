/*
 * Tables of worked geometry check the placement functions without any widget: the action bar and
 * edit tools around a selection, the sub menu beside a bar, the default box at the pointer and the
 * window under the pointer. The action bar is placed first, because its x and its placement are
 * inputs for placing the edit tools. The last test checks file names against real files in a
 * temporary folder, since the next name depends on what already exists there.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "screenshot_tool/editor/placement.h"

namespace shot {
namespace {

const QRect kScreen(0, 0, 1280, 800);
constexpr int kMenuWidth = 250;

Selection sel(int l, int t, int r, int b) { return Selection{l, t, r, b}; }

TEST(Placement, ActionBarAndToolBarTable) {
  struct Case {
    const char* what;
    Selection s;
    Placement bar, tools;
  } cases[] = {
      {"room below and right", sel(100, 100, 500, 400), {250, 400, 1}, {500, 100, 7}},
      {"bottom within 36 of the screen's bottom: bar above", sel(100, 500, 500, 780), {250, 464, 0}, {500, 500, 7}},
      {"above would leave the screen: bar inside at the top", sel(100, 10, 500, 790), {250, 10, 2}, {500, 10, 7}},
      {"room right but nearly screen-wide: tools on the left", sel(10, 100, 1100, 400), {850, 400, 1}, {-26, 100, 4}},
      {"at the right edge, high: tools at the left edge", sel(1000, 100, 1270, 400), {1020, 400, 1}, {964, 100, 8}},
      {"narrow, bar inside: tools right, below the bar", sel(100, 10, 300, 790), {50, 10, 2}, {300, 46, 9}},
      {"narrow at the right edge, bar inside", sel(1100, 10, 1270, 790), {1020, 10, 2}, {1064, 46, 10}},
      {"small in the middle", sel(500, 300, 600, 400), {350, 400, 1}, {600, 300, 7}},
      {"small at the left edge: bar kept on screen", sel(10, 300, 110, 400), {0, 400, 1}, {250, 300, 7}},
      {"small at the right edge, low", sel(1200, 300, 1270, 350), {1020, 350, 1}, {981, 300, 4}},
  };
  for (const Case& c : cases) {
    // In the first row the bar ends at the selection's right edge, 500 - 250 = 250, and hangs at
    // its bottom, 400. Placed above, it sits 36 higher than the top: 500 - 36 = 464. For the
    // selection ending at 110, 110 - 250 is negative and x is held at 0.
    const Placement bar = placeActionBar(kScreen, 0, 0, c.s, kMenuWidth);
    EXPECT_EQ(bar.x, c.bar.x) << c.what;
    EXPECT_EQ(bar.y, c.bar.y) << c.what;
    EXPECT_EQ(bar.placement, c.bar.placement) << c.what;
    // The tools follow the bar: with the bar at 0 and 250 wide they start at 250, not at the
    // selection's right edge 110, and with the bar inside at y 10 they start 36 lower, at 46.
    const Placement tools = placeEditTools(kScreen, 0, 0, c.s, kMenuWidth, bar.x, bar.placement);
    EXPECT_EQ(tools.x, c.tools.x) << c.what;
    EXPECT_EQ(tools.y, c.tools.y) << c.what;
    EXPECT_EQ(tools.placement, c.tools.placement) << c.what;
  }
}

TEST(Placement, SecondScreenUsesDesktopOffsets) {
  // A screen left of the primary one: dx 1280. The selection on that screen, in overlay coordinates.
  const QRect left(-1280, 0, 1280, 800);
  const Placement bar = placeActionBar(left, 1280, 0, sel(5, 100, 105, 200), kMenuWidth);
  EXPECT_EQ(bar.x, 0);  // kept on the left screen (overlay x 0)
  EXPECT_EQ(bar.placement, 1);
}

TEST(Placement, SubMenuSideTable) {
  struct Case {
    int request, barX, barPlacement;
    int x, y;
    bool right;
  } cases[] = {
      {2, 500, 7, 535, 139, true},    {2, 1200, 7, 1091, 139, false}, {13, 1200, 7, 1063, 102, false},
      {5, 500, 4, 366, 174, false},   {5, 100, 8, 135, 174, true},    {14, 500, 7, 535, 114, true},
      {13, 500, 7, 535, 102, true},
  };
  for (const Case& c : cases) {
    // To the right, the menu starts 35 past the bar's x (500 gives 535). To the left, the distance
    // depends on the request: 1200 - 109 = 1091 for 2, but 1200 - 137 = 1063 for 13.
    const SubMenuPlacement p = placeSubMenu(c.request, c.barX, 100, c.barPlacement, kScreen, 0);
    EXPECT_EQ(p.x, c.x) << c.request << " at " << c.barX;
    EXPECT_EQ(p.y, c.y) << c.request << " at " << c.barX;
    EXPECT_EQ(p.right, c.right) << c.request << " at " << c.barX;
  }
}

TEST(Placement, DefaultBoxTable) {
  struct Case {
    QPoint pointer;
    QRect screen, box;
  } cases[] = {
      {{100, 100}, kScreen, {100, 100, 200, 200}},
      {{1200, 100}, kScreen, {1000, 100, 200, 200}},
      {{100, 700}, kScreen, {100, 500, 200, 200}},
      {{1279, 799}, kScreen, {1079, 599, 200, 200}},
      {{1080, 600}, kScreen, {1080, 600, 200, 200}},  // exactly fits
      {{1290, 100}, QRect(1280, 0, 1280, 800), {1290, 100, 200, 200}},  // second screen, near its left edge
  };
  // A box that would cross an edge is turned to the pointer's other side: 1200 + 200 exceeds 1280,
  // so x becomes 1000.
  for (const Case& c : cases) EXPECT_EQ(defaultBox(c.pointer, c.screen), c.box) << c.pointer.x() << "," << c.pointer.y();
}

TEST(Placement, HoverSkipsTheFirstWindowEntry) {
  const QVector<QRect> windows = {QRect(0, 0, 1280, 800), QRect(10, 10, 100, 100), QRect(5, 5, 110, 110)};
  // The lowest matching index wins: (50, 50) lies in the second and the third rectangle and gives
  // 1.
  EXPECT_EQ(hoveredWindow(windows, {50, 50}), 1);
  EXPECT_EQ(hoveredWindow(windows, {7, 7}), 2);
  EXPECT_EQ(hoveredWindow(windows, {10, 10}), 2);  // on the client's edge: not strictly inside
  EXPECT_EQ(hoveredWindow(windows, {2, 2}), -1);   // only the first entry holds it
  EXPECT_EQ(hoveredWindow({}, {2, 2}), -1);
}

TEST(Placement, DefaultFileNamesArePaddedAndNeverReused) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QDateTime t(QDate(2019, 9, 5), QTime(8, 23, 18, 117), Qt::UTC);
  const QString first = defaultShotFileName(t, dir.path());
  EXPECT_EQ(first, "Orlix_ScreenShot_05_09_2019_082318117.png");
  // The temporary QFile closes at the end of the statement and leaves an empty file, which is
  // enough to make the name taken.
  QFile(QDir(dir.path()).filePath(first)).open(QIODevice::WriteOnly);
  const QString second = defaultShotFileName(t, dir.path());
  EXPECT_EQ(second, "Orlix_ScreenShot_05_09_2019_082318117_1.png");
  QFile(QDir(dir.path()).filePath(second)).open(QIODevice::WriteOnly);
  EXPECT_EQ(defaultShotFileName(t, dir.path()), "Orlix_ScreenShot_05_09_2019_082318117_2.png");
  // A local time is named in UTC.
  EXPECT_EQ(defaultShotFileName(t.toOffsetFromUtc(7200), dir.path()).left(37).toStdString(), first.left(37).toStdString());
}

}  // namespace
}  // namespace shot
