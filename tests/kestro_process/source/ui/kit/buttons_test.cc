#include "kestro_process/source/ui/kit/clickablewidget.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/ycallsignalwidget.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFile>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSvgWidget>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace kestro_native {
namespace {

void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button) {
  QMouseEvent e(type, QPointF(5, 5), w->mapToGlobal(QPoint(5, 5)), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

void enter(QWidget* w) {
  QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(w, &e);
}

void leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QCoreApplication::sendEvent(w, &e);
}

QColor pixel(QWidget* w, int x, int y) { return w->grab().toImage().pixelColor(x, y); }

TEST(ClickableWidgetTest, QuickClickAndHold) {
  ManualKitTimer clock;
  ClickableWidget w;
  w.setKitTimer(&clock);
  QSignalSpy clicked(&w, &ClickableWidget::mouseClicked);
  QSignalSpy holding(&w, &ClickableWidget::mouseHolding);

  mouse(&w, QEvent::MouseButtonPress, Qt::LeftButton);
  clock.advance(150);
  mouse(&w, QEvent::MouseButtonRelease, Qt::LeftButton);
  clock.advance(500);
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(holding.count(), 0);

  mouse(&w, QEvent::MouseButtonPress, Qt::LeftButton);
  clock.advance(330);
  EXPECT_EQ(holding.count(), 2);  // at 250 and 300 ms
  mouse(&w, QEvent::MouseButtonRelease, Qt::LeftButton);
  clock.advance(500);
  EXPECT_EQ(holding.count(), 2);
  EXPECT_EQ(clicked.count(), 2);
}

TEST(ClickableWidgetTest, LeavingStopsHoldButReleaseStillClicks) {
  ManualKitTimer clock;
  ClickableWidget w;
  w.setKitTimer(&clock);
  QSignalSpy clicked(&w, &ClickableWidget::mouseClicked);
  QSignalSpy holding(&w, &ClickableWidget::mouseHolding);
  mouse(&w, QEvent::MouseButtonPress, Qt::LeftButton);
  clock.advance(260);
  EXPECT_EQ(holding.count(), 1);
  leave(&w);
  clock.advance(300);
  EXPECT_EQ(holding.count(), 1);
  mouse(&w, QEvent::MouseButtonRelease, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
}

// The hold starts whenever the button is down when a press's 200 ms run out: a leave before then
// does not cancel it, and a second press restarts the repetition from its own 200 ms.
TEST(ClickableWidgetTest, HoldStartsWhenTheButtonIsStillDownAfterAPressesDelay) {
  enum Step { Press, Release, Leave };
  const struct {
    const char* what;
    std::vector<std::pair<int, Step>> steps;  // at ms after the first press
    int until;
    std::vector<int> holds;                   // ms of each mouseHolding()
  } cases[] = {
      {"left within the delay", {{0, Press}, {100, Leave}}, 320, {250, 300}},
      {"left after the hold began", {{0, Press}, {260, Leave}}, 400, {250}},
      {"pressed again within the delay", {{0, Press}, {50, Release}, {110, Press}}, 420, {250, 300, 360, 410}},
      {"released within the delay", {{0, Press}, {150, Release}}, 500, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ManualKitTimer clock;
    ClickableWidget w;
    w.setKitTimer(&clock);
    std::vector<int> holds;
    QObject::connect(&w, &ClickableWidget::mouseHolding, [&] { holds.push_back(static_cast<int>(clock.nowMs())); });
    int now = 0;
    for (const auto& step : c.steps) {
      clock.advance(step.first - now);
      now = step.first;
      if (step.second == Leave)
        leave(&w);
      else
        mouse(&w, step.second == Press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, Qt::LeftButton);
    }
    clock.advance(c.until - now);
    EXPECT_EQ(holds, c.holds);
  }
}

TEST(ClickableWidgetTest, OtherButtonsGiveNoSignal) {
  ManualKitTimer clock;
  ClickableWidget w;
  w.setKitTimer(&clock);
  QSignalSpy clicked(&w, &ClickableWidget::mouseClicked);
  QSignalSpy holding(&w, &ClickableWidget::mouseHolding);
  for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
    mouse(&w, QEvent::MouseButtonPress, b);
    clock.advance(400);
    mouse(&w, QEvent::MouseButtonRelease, b);
  }
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_EQ(holding.count(), 0);
}

TEST(ClickableWidgetTest, HoverOnlyWhenEnabled) {
  ClickableWidget w;
  QSignalSpy hovered(&w, &ClickableWidget::mouseHovered);
  enter(&w);
  EXPECT_EQ(w.hover(), 0);
  leave(&w);
  EXPECT_EQ(w.hover(), 1);
  w.setEnabled(false);
  enter(&w);
  EXPECT_EQ(w.hover(), 1);
  EXPECT_EQ(hovered.count(), 1);
}

TEST(ClickableHelpersTest, ColourAndGroupText) {
  EXPECT_EQ(ClickableWidget::colorHex(QColor(1, 2, 255, 0)), "#0102ff");
  EXPECT_EQ(ClickableWidget::colorHex(QColor(255, 255, 255)), "#ffffff");
  EXPECT_EQ(groupText("abcdefghij", 4), "abcd-efgh-ij");
  EXPECT_EQ(groupText("", 3), "");
  EXPECT_EQ(groupText("123456789", 3), "123-456-789");
}

TEST(ClickableHelpersTest, TintRewritesEveryFillIncludingNone) {
  QTemporaryDir dir;
  const QString path = dir.filePath("icon.svg");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
          "<rect x='0' y='0' width='10' height='10' fill='none'/>"
          "<path d='M0 0h5v5z' fill=\"#123456\" style=\"fill:#abcdef\"/></svg>");
  f.close();
  const QString out = QString::fromUtf8(ClickableWidget::tintedSvgData(path, QColor(255, 0, 0)));
  EXPECT_EQ(out.count("fill=\"#ff0000\""), 2);
  EXPECT_FALSE(out.contains("none"));
  EXPECT_TRUE(out.contains("fill:#abcdef"));
  EXPECT_EQ(ClickableWidget::tintedSvgData(path, QColor()), ClickableWidget::readSvgFile(path));
  const QImage img = ClickableWidget::tintedSvg(path, QSize(10, 10), "#00ff00").toImage();
  EXPECT_EQ(img.pixelColor(8, 8), QColor(0, 255, 0));  // the "none" rect is filled now
  EXPECT_TRUE(ClickableWidget::readSvgFile(dir.filePath("missing.svg")).isEmpty());
}

TEST(YButtonTest, BackgroundByStateAndHover) {
  YButton b(":/icon/resources/svg/ic_close.svg");
  b.setButtonSize(QSize(40, 40));
  b.setBackgroundColor(QColor("#ff0000"));
  b.setHoverBackgroundColor(QColor("#0000ff"));
  EXPECT_EQ(pixel(&b, 1, 1), QColor("#ff0000"));
  EXPECT_EQ(pixel(&b, 20, 20), QColor("#ff0000"));  // no icon size yet: only the background
  b.setActive();
  EXPECT_EQ(pixel(&b, 1, 1), QColor("#0000ff"));
  b.setNormal();
  EXPECT_EQ(pixel(&b, 1, 1), QColor("#ff0000"));
  enter(&b);
  EXPECT_EQ(pixel(&b, 1, 1), QColor("#0000ff"));
  leave(&b);
  EXPECT_EQ(pixel(&b, 1, 1), QColor("#ff0000"));
}

TEST(YButtonTest, IconIsTintedAndCentred) {
  YButton b(":/icon/resources/svg/signal-strong.svg");
  b.setButtonSize(QSize(40, 40));
  b.setBackgroundColor(QColor("#000000"));
  b.setIconColor(QColor("#00ff00"));
  b.setIconSize(QSize(16, 16));
  const int builds = b.normalBuildCount();
  b.setIconColor(QColor("#00ff00"));
  EXPECT_EQ(b.normalBuildCount(), builds);  // same colour: not rebuilt
  const QImage img = b.grab().toImage();
  EXPECT_EQ(img.pixelColor(26, 26), QColor("#00ff00"));  // the tallest bar, lower right of the centred icon
  EXPECT_EQ(img.pixelColor(5, 5), QColor("#000000"));
}

TEST(YSvgButtonTest, IconKinds) {
  YSvgButton b;
  b.setButtonSize(24, 24);
  b.setIconSize(16, 16);
  b.setIcon(":/icon/resources/svg/ic_close.svg");
  EXPECT_EQ(b.shownIconKind(), 1);
  const QByteArray normal = b.shownIconData();
  b.grab();
  enter(&b);
  b.grab();
  EXPECT_EQ(b.shownIconKind(), 1);  // no hover icon: keeps the normal one
  b.setTintedHoverIcon(":/icon/resources/svg/ic_close.svg", QColor("#0068ff"));
  b.grab();
  EXPECT_EQ(b.shownIconKind(), 2);
  EXPECT_NE(b.shownIconData(), normal);
  leave(&b);
  b.grab();
  EXPECT_EQ(b.shownIconKind(), 1);
  EXPECT_EQ(b.shownIconData(), normal);
  b.YButton::setActive();
  b.setSelectedIcon(":/icon/resources/svg/arrow.svg");
  enter(&b);
  b.grab();
  EXPECT_EQ(b.shownIconKind(), 2);  // hovered beats selected
}

TEST(YSvgButtonTest, RoundFaceLeavesCornersUnpainted) {
  YSvgButton b;
  b.setButtonSize(30, 30);
  b.setRound(true);
  b.setBackgroundColor(QColor("#ff0000"));
  QImage img(30, 30, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  b.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(img.pixelColor(15, 15), QColor("#ff0000"));
}

TEST(YButtonGroupTest, FillDependsOnWhereThePointerIs) {
  YButtonGroup g;
  EXPECT_EQ(g.size(), QSize(80, 44));
  EXPECT_EQ(g.arrow()->pos(), QPoint(39, 3));
  auto fillAt = [&g] {
    QImage img(80, 44, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    g.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img.pixelColor(20, 22);
  };
  EXPECT_EQ(fillAt().alpha(), 0);
  enter(&g);
  EXPECT_EQ(fillAt(), QColor("#474747"));
  enter(g.arrow());
  EXPECT_TRUE(g.arrowHovered());
  EXPECT_EQ(fillAt().alpha(), 0);
  leave(g.arrow());
  EXPECT_EQ(fillAt(), QColor("#474747"));

  QSignalSpy sub(&g, &YButtonGroup::clickSubButton);
  mouse(g.arrow(), QEvent::MouseButtonPress, Qt::LeftButton);
  mouse(g.arrow(), QEvent::MouseButtonRelease, Qt::LeftButton);
  EXPECT_EQ(sub.count(), 1);
  EXPECT_EQ(g.arrow()->state(), 2);
  g.resetSubButton();
  EXPECT_EQ(g.arrow()->state(), 0);
}

TEST(YButtonGroupTest, SecondIconBeforeAnyCreatesTheWidget) {
  YButtonGroup g;
  g.setIconSize(20, 20);
  g.setSecondIcon(":/icon/resources/svg/raisehand.svg");
  g.showSecondIcon();
  ASSERT_NE(g.groupIcon(), nullptr);
  EXPECT_EQ(g.groupIcon()->size(), QSize(20, 20));
  EXPECT_EQ(g.groupIcon()->pos(), QPoint(12, 12));
}

TEST(YCallSignalWidgetTest, LevelsAndModes) {
  YCallSignalWidget w;
  EXPECT_FALSE(w.icon()->isVisibleTo(&w));
  EXPECT_TRUE(w.text()->isVisibleTo(&w));
  w.setDisplayMode(3);
  EXPECT_TRUE(w.icon()->isVisibleTo(&w));
  EXPECT_FALSE(w.icon()->pixmap(Qt::ReturnByValue).isNull());
  w.setLevel(0);
  EXPECT_FALSE(w.icon()->isVisibleTo(&w));
  EXPECT_FALSE(w.text()->isVisibleTo(&w));
  EXPECT_TRUE(w.isVisible());
  const int table[][2] = {{5, 4}, {4, 3}, {3, 2}, {2, 1}, {0, 1}, {9, 1}};
  for (const auto& row : table) EXPECT_EQ(YCallSignalWidget::levelOfQuality(row[0]), row[1]) << row[0];
}

TEST(YTextLabelTest, ElidesToWidth) {
  QWidget parent;
  parent.resize(1200, 100);
  parent.show();
  YTextLabel l(&parent);
  l.show();
  l.resize(60, 20);
  l.setText("A participant name far too long");
  EXPECT_TRUE(l.text().endsWith(QChar(0x2026)));
  l.resize(1000, 20);
  EXPECT_EQ(l.text(), "A participant name far too long");
  l.resize(60, 20);
  l.setElideEnabled(false);
  EXPECT_EQ(l.text(), "A participant name far too long");
  l.setText(QString());
  EXPECT_TRUE(l.text().isEmpty());
}

}  // namespace
}  // namespace kestro_native
