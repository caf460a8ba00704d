/*
 * Tests a checkable picture button and its caption label through painted pixels, sizes, timers and
 * signals. The pictures are mostly flat colours, so a wrong picture, scale or blend shows up as a
 * wrong colour at a chosen point. Paint states run from 0 to 4: checked, unchecked, checked and
 * hovered, unchecked and hovered, disabled. Hover tests use HoverFixture, which moves the cursor
 * over a shown window, and they paint the button before they read paintState(). Timer slots are
 * invoked by name where waiting for the real timer would be slow or inexact.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGraphicsDropShadowEffect>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <cmath>
#include <functional>

#include "orlix_call_process/source/ui/control/ybutton.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

using rora_call::LocalizedTextTable;
using rora_call::QPushButtonEx;
using rora_call::YButton;
using rora_call::YButtonLabel;
namespace px = rora_call::ybutton_pixmaps;

namespace {

// Looks the text up in the current language, so the same id gives another result after
// setLanguage().
QString textOf(int id) { return QString::fromStdWString(LocalizedTextTable::text(id)); }

// Pictures with an alpha channel, as the icons loaded from resources have.
QPixmap solid(QSize size, QColor colour) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(colour);
  // Without NoOpaqueDetection, Qt may drop the alpha channel of a picture whose pixels are all
  // opaque. See-through painting on it, such as a faint ring, would then have no alpha to change.
  return QPixmap::fromImage(image, Qt::NoOpaqueDetection);
}

// A transparent picture with an opaque centre square of half its side.
QPixmap centreOnly(QSize size, QColor colour) {
  QPixmap p = solid(size, Qt::transparent);
  QPainter painter(&p);
  // For a 40 x 40 picture the square covers 10 to 29 both ways, so a point at x = 5 shows what
  // lies behind the icon and the middle shows the icon.
  painter.fillRect(QRect(QPoint(size.width() / 4, size.height() / 4), size / 2), colour);
  return p;
}

QColor at(const QPixmap& p, int x, int y) { return p.toImage().pixelColor(x, y); }
QColor centreOf(const QPixmap& p) { return at(p, p.width() / 2, p.height() / 2); }

// The tolerance takes up the rounding of premultiplied storage and of scaling. With the default 3,
// an expected alpha of 102 accepts 99 to 105.
bool near(QColor a, QColor b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QIcon iconOf(const QPixmap& p) { return QIcon(p); }

const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kGreen(0, 255, 0), kYellow(255, 255, 0);

// A shown window with one button near its top-left corner, and the mouse outside the button.
struct HoverFixture {
  // Declared first because members are built in this order and the two below take it as their
  // parent. The window also deletes them, so they must not be deleted here.
  QWidget window;
  QWidget* label = new QWidget(&window);
  YButton* button = new YButton(&window, label);
  HoverFixture() {
    window.resize(300, 200);
    button->move(10, 10);
    // A named variable is needed since initRoundIcon() may draw a ring into the checked picture.
    // The ring width 0.0 passed below leaves it pure red.
    QPixmap checked = solid(QSize(40, 40), kRed);
    button->initRoundIcon(checked, solid(QSize(40, 40), kBlue), QPixmap(), solid(QSize(40, 40), kGreen),
                          QSize(40, 40), 0.0);
    window.show();
    // An EXPECT because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Parks the mouse outside first, so that the first enter() really crosses the button's edge.
    moveMouse(QPoint(250, 150));
  }
  void moveMouse(QPoint inWindow) {
    // Both moves are needed: this one changes what QCursor::pos() reports, and the test event
    // below makes Qt send enter and leave to the widgets.
    QCursor::setPos(window.mapToGlobal(inWindow));
    QTest::mouseMove(window.windowHandle(), inWindow);
    QApplication::processEvents();
  }
  // The button stands at (10, 10), so this point is (20, 20) inside it.
  void enter() { moveMouse(QPoint(30, 30)); }
  void leave() { moveMouse(QPoint(250, 150)); }
  // Paints the button and returns what it painted.
  QImage painted() { return button->grab().toImage(); }
};

TEST(YButtonTest, ConstructionDefaults) {
  QWidget parent;
  YButton button(&parent, nullptr);
  EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(button.styleSheet(),
            "QAbstractButton{     background-color: rgba(0, 0, 0, 0);}QToolTip{    background-color: "
            "rgb(255,255,255);    color: rgb(0,0,0);}");
  // Shows that shadow() is the effect really installed on the button, which gives the checks below
  // their meaning.
  ASSERT_EQ(button.graphicsEffect(), button.shadow());
  EXPECT_DOUBLE_EQ(button.shadow()->blurRadius(), 6.0);
  EXPECT_EQ(button.shadow()->offset(), QPointF(2.0, 2.0));
  EXPECT_FALSE(button.shadow()->isEnabled());
  EXPECT_FALSE(button.growsOnHover());
  EXPECT_TRUE(button.shadowOnHover());
  EXPECT_FALSE(button.isAnimating());
  EXPECT_EQ(button.toolTipTextId(), -1);
  // An invalid size marks a button on which no initialiser has run yet.
  EXPECT_FALSE(button.hoverIconSize().isValid());
  EXPECT_EQ(button.discColor(), QColor(Qt::transparent));
  // Being children, the timers go away with the button. They repeat until stopped, so whoever
  // starts one has to stop it.
  for (const QTimer* timer : {button.waitTimer(), button.animateTimer(), button.stillInTimer()}) {
    EXPECT_EQ(timer->parent(), &button);
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(timer->isSingleShot());
  }
}

// Sizes and hover flags each initialiser leaves.
TEST(YButtonTest, InitialiserSizesTable) {
  struct Case {
    const char* name;
    std::function<void(YButton&)> init;
    // The hover size is also the fixed size of the whole button, as the minimum and maximum checks
    // below show.
    QSize normal, hover;
    bool shadow;
  };
  const QPixmap p = solid(QSize(48, 48), kRed);
  const QIcon icon = iconOf(p);
  // Rows that grow expect 1.1 times the normal size, rounded to the nearest pixel: 45 x 35 gives
  // 49.5 and 38.5, so 50 x 39, and 48 gives 52.8, so 53. In the last three rows hover and normal
  // are equal and the shadow flag is off.
  const Case cases[] = {
      {"initIcon", [&](YButton& b) { b.initIcon(p, QSize(40, 40), QPixmap(), 1); }, QSize(40, 40), QSize(44, 44),
       true},
      {"initIcon rounding", [&](YButton& b) { b.initIcon(p, QSize(45, 35), QPixmap(), 1); }, QSize(45, 35),
       QSize(50, 39), true},
      {"initDiscIcon", [&](YButton& b) { b.initDiscIcon(p, kBlue, 30, 20); }, QSize(30, 20), QSize(33, 22), true},
      {"initCheckableDiscIcon", [&](YButton& b) { b.initCheckableDiscIcon(p, kBlue, p, kGreen, 50, 50, kRed); },
       QSize(50, 50), QSize(55, 55), true},
      {"initCheckableDiscIconEx",
       [&](YButton& b) {
         b.initCheckableDiscIconEx(p, kBlue, QSize(48, 48), QSize(40, 40), QSize(40, 40), p, kGreen, QSize(48, 48),
                                   QSize(40, 40), QSize(40, 40));
       },
       QSize(40, 40), QSize(44, 44), true},
      {"initRoundIcon",
       [&](YButton& b) {
         // The ring is drawn into the caller's picture, so a copy is passed to keep the shared one
         // unchanged for the other rows.
         QPixmap c = p;
         b.initRoundIcon(c, p, p, p, QSize(48, 48), 2.0);
       },
       QSize(48, 48), QSize(53, 53), true},
      {"initRoundIconAlpha",
       [&](YButton& b) {
         QPixmap c = p, ch = p;
         b.initRoundIconAlpha(c, p, ch, p, p, QSize(48, 48), 2.0);
       },
       QSize(48, 48), QSize(48, 48), false},
      {"initCheckableIcon", [&](YButton& b) { b.initCheckableIcon(icon, QIcon(), icon, QSize(32, 32)); },
       QSize(32, 32), QSize(32, 32), false},
      {"initCheckableIcon2", [&](YButton& b) { b.initCheckableIcon2(icon, icon, icon, QSize(32, 32)); },
       QSize(32, 32), QSize(32, 32), false},
  };
  for (const Case& c : cases) {
    QWidget parent;
    YButton button(&parent);
    c.init(button);
    EXPECT_TRUE(button.isCheckable()) << c.name;
    EXPECT_TRUE(button.isChecked()) << c.name;
    // Holds even for rows whose two sizes are equal. There the button still switches to the hover
    // size, but 32 to 32 changes nothing visible.
    EXPECT_TRUE(button.growsOnHover()) << c.name;
    EXPECT_EQ(button.shadowOnHover(), c.shadow) << c.name;
    EXPECT_EQ(button.normalIconSize(), c.normal) << c.name;
    EXPECT_EQ(button.iconSize(), c.normal) << c.name;
    EXPECT_EQ(button.hoverIconSize(), c.hover) << c.name;
    // Minimum and maximum both equal the hover size, so a growing icon already has its room and
    // does not push neighbouring widgets about.
    EXPECT_EQ(button.minimumSize(), c.hover) << c.name;
    EXPECT_EQ(button.maximumSize(), c.hover) << c.name;
    // Includes rows given an empty unchecked or hover picture: each of the five states still ends
    // up with something to draw.
    for (int state = 0; state < 5; ++state) EXPECT_FALSE(button.statePixmap(state).isNull()) << c.name << state;
  }
}

// Which picture each paint state gets, by the colour at its centre and its size.
TEST(YButtonTest, StatePicturesTable) {
  struct Expect {
    QColor centre;
    QSize size;
  };
  struct Case {
    const char* name;
    std::function<void(YButton&)> init;
    // Indexed by paint state: checked, unchecked, checked hovered, unchecked hovered, disabled.
    Expect states[5];
  };
  const QPixmap red = solid(QSize(48, 48), kRed), blue = solid(QSize(48, 48), kBlue),
                green = solid(QSize(48, 48), kGreen), yellow = solid(QSize(48, 48), kYellow);
  // Red at 40 percent opacity, since 0.4 * 255 = 102. It is the expected disabled picture where an
  // initialiser takes none and fades the checked one.
  const QColor fadedRed(255, 0, 0, 102);
  // The initIcon rows keep the source resolution: 48 stays 48 although the icon size is 40, and
  // hover gives 48 * 1.1 = 52.8, so 53. The disc and round rows are prepared at the requested
  // size, so 40 becomes 44 on hover.
  const Case cases[] = {
      {"initIcon",
       [&](YButton& b) { b.initIcon(red, QSize(40, 40), blue, 1); },
       {{kRed, QSize(48, 48)}, {kBlue, QSize(48, 48)}, {kRed, QSize(53, 53)}, {kBlue, QSize(53, 53)},
        {fadedRed, QSize(48, 48)}}},
      {"initIcon without unchecked",
       [&](YButton& b) { b.initIcon(red, QSize(40, 40), QPixmap(), 1); },
       {{kRed, QSize(48, 48)}, {kRed, QSize(48, 48)}, {kRed, QSize(53, 53)}, {kRed, QSize(53, 53)},
        {fadedRed, QSize(48, 48)}}},
      {"initDiscIcon",
       [&](YButton& b) { b.initDiscIcon(centreOnly(QSize(48, 48), kRed), kBlue, 40, 40); },
       {{kRed, QSize(40, 40)}, {kRed, QSize(40, 40)}, {kRed, QSize(44, 44)}, {kRed, QSize(44, 44)},
        {fadedRed, QSize(40, 40)}}},
      {"initCheckableDiscIcon",
       [&](YButton& b) { b.initCheckableDiscIcon(blue, kGreen, red, kYellow, 40, 40, Qt::white); },
       {{kRed, QSize(40, 40)}, {kBlue, QSize(40, 40)}, {kRed, QSize(44, 44)}, {kBlue, QSize(44, 44)},
        {fadedRed, QSize(40, 40)}}},
      {"initCheckableDiscIconEx",
       [&](YButton& b) {
         // The two sides have different canvas sizes on purpose. States 0 and 1 keep 30 and 40,
         // yet both hover pictures come out at 44, which is 40 * 1.1 and not 30 * 1.1 = 33.
         b.initCheckableDiscIconEx(red, kGreen, QSize(48, 48), QSize(30, 30), QSize(20, 20), blue, kYellow,
                                   QSize(48, 48), QSize(40, 40), QSize(20, 20));
       },
       {{kRed, QSize(30, 30)}, {kBlue, QSize(40, 40)}, {kRed, QSize(44, 44)}, {kBlue, QSize(44, 44)},
        {fadedRed, QSize(30, 30)}}},
      {"initRoundIcon",
       [&](YButton& b) {
         QPixmap checked = red;
         // Yellow, the third picture, appears in none of the expected states: the hover states are
         // the red and blue pictures enlarged.
         b.initRoundIcon(checked, blue, yellow, green, QSize(40, 40), 2.0);
       },
       {{kRed, QSize(40, 40)}, {kBlue, QSize(40, 40)}, {kRed, QSize(44, 44)}, {kBlue, QSize(44, 44)},
        {kGreen, QSize(40, 40)}}},
      {"initRoundIconAlpha",
       [&](YButton& b) {
         // This form gives each state its own picture and enlarges none. The checked and
         // checked-hover pictures are ringed in place, so they have to be variables, while the
         // others may be temporaries. The ring runs along the edge and does not touch the centre
         // colour read below.
         QPixmap checked = red, checkedHover = yellow;
         b.initRoundIconAlpha(checked, blue, checkedHover, QPixmap(green), QPixmap(red), QSize(40, 40), 2.0);
       },
       {{kRed, QSize(40, 40)}, {kBlue, QSize(40, 40)}, {kYellow, QSize(40, 40)}, {kGreen, QSize(40, 40)},
        {kRed, QSize(40, 40)}}},
      {"initCheckableIcon",
       [&](YButton& b) { b.initCheckableIcon(iconOf(red), iconOf(blue), iconOf(green), QSize(32, 32)); },
       {{kRed, QSize(32, 32)}, {kBlue, QSize(32, 32)}, {kRed, QSize(32, 32)}, {kBlue, QSize(32, 32)},
        {kGreen, QSize(32, 32)}}},
      {"initCheckableIcon2",
       [&](YButton& b) { b.initCheckableIcon2(iconOf(red), iconOf(blue), iconOf(green), QSize(32, 32)); },
       {{kRed, QSize(32, 32)}, {kBlue, QSize(32, 32)}, {kRed, QSize(32, 32)}, {kBlue, QSize(32, 32)},
        {kGreen, QSize(32, 32)}}},
  };
  for (const Case& c : cases) {
    QWidget parent;
    YButton button(&parent);
    c.init(button);
    for (int state = 0; state < 5; ++state) {
      // State pictures are read directly, with no window shown and no mouse involved, so this
      // table covers preparation and not painting.
      const QPixmap p = button.statePixmap(state);
      EXPECT_EQ(p.size(), c.states[state].size) << c.name << " state " << state;
      EXPECT_TRUE(near(centreOf(p), c.states[state].centre))
          << c.name << " state " << state << " " << centreOf(p).name(QColor::HexArgb).toStdString();
    }
  }
}

// The call windows pass resource paths of SVG pictures; each is loaded at its own size.
TEST(YButtonTest, PathFormsLoadTheResourcePictures) {
  QWidget parent;
  YButton end(&parent);
  const QString base = ":/icon2/resources/offical-v2/endcall";
  end.initRoundIcon(base + ".svg", base + "_disabled.svg", base + "_selected.svg", base + "_disabled.svg",
                    QSize(40, 40), 2.0);
  EXPECT_EQ(end.size(), QSize(44, 44));
  EXPECT_EQ(end.statePixmap(0).size(), QSize(40, 40));
  EXPECT_EQ(end.statePixmap(2).size(), QSize(44, 44));
  // A non-transparent centre shows that the SVG was found and rendered, which a size check alone
  // would not.
  EXPECT_GT(centreOf(end.statePixmap(0)).alpha(), 0);
  // States 0 and 4 must differ, so the disabled path was loaded and not replaced by the normal
  // picture.
  EXPECT_NE(end.statePixmap(0).toImage(), end.statePixmap(4).toImage());

  YButton share(&parent);
  share.initCheckableRoundIcon(":/icon/resources/offical/sharescreenon.svg", QColor(0, 0, 0, 50), QSize(72, 72),
                               QSize(40, 40), QSize(40, 40), ":/icon/resources/offical/sharescreenoff.svg",
                               QColor(0, 0, 0, 50), QSize(72, 72), QSize(40, 40), QSize(40, 40));
  // Canvas 40 grows to 44, although the first size passed for each picture is 72.
  EXPECT_EQ(share.size(), QSize(44, 44));
  EXPECT_EQ(share.statePixmap(1).size(), QSize(40, 40));
  EXPECT_EQ(share.statePixmap(3).size(), QSize(44, 44));
  EXPECT_GT(centreOf(share.statePixmap(0)).alpha(), 0);
  EXPECT_NE(share.statePixmap(0).toImage(), share.statePixmap(1).toImage());

  YButton missing(&parent);
  // Paths that lead nowhere are allowed: the state picture stays null, and painting must cope with
  // it.
  missing.initRoundIcon(":/no/such.svg", ":/no/such.svg", ":/no/such.svg", ":/no/such.svg", QSize(40, 40), 2.0);
  EXPECT_TRUE(missing.statePixmap(0).isNull());
  missing.grab();  // a state without a picture paints nothing
  // The state follows from the button being checked and not hovered, even though nothing was drawn
  // for it.
  EXPECT_EQ(missing.paintState(), 0);
}

TEST(YButtonTest, DiscStatesDrawTheFillAroundTheIcon) {
  QWidget parent;
  YButton button(&parent);
  // The icon's opaque square covers 10 to 29 and the disc reaches the picture's edge, so x = 5 on
  // the middle row lies on the bare fill. Two fills, green and yellow, tell the checked side from
  // the unchecked one.
  button.initCheckableDiscIconEx(centreOnly(QSize(40, 40), kRed), kGreen, QSize(40, 40), QSize(40, 40),
                                 QSize(40, 40), centreOnly(QSize(40, 40), kBlue), kYellow, QSize(40, 40),
                                 QSize(40, 40), QSize(40, 40));
  // Between the disc's edge and the icon's opaque centre: the fill of the state.
  EXPECT_TRUE(near(at(button.statePixmap(0), 5, 20), kGreen));
  EXPECT_TRUE(near(at(button.statePixmap(1), 5, 20), kYellow));
  // Hover pictures are 44 wide, so the middle row moves from 20 to 22. The square then starts near
  // 11, and x = 5 is still on the fill.
  EXPECT_TRUE(near(at(button.statePixmap(2), 5, 22), kGreen));
  EXPECT_TRUE(near(at(button.statePixmap(3), 5, 22), kYellow));
  // Outside the disc: transparent.
  EXPECT_EQ(at(button.statePixmap(0), 0, 0).alpha(), 0);
}

TEST(YButtonTest, CheckableIconWithoutUncheckedIconBacksOnceAndTwice) {
  QWidget parent;
  YButton button(&parent);
  const QPixmap checked = centreOnly(QSize(32, 32), kRed);
  button.initCheckableIcon(iconOf(checked), QIcon(), iconOf(checked), QSize(32, 32));
  // The square of a 32-pixel icon covers 8 to 23, so (1, 1) shows the backing alone. The checked
  // state has none.
  EXPECT_EQ(at(button.statePixmap(0), 1, 1).alpha(), 0);
  // Without an unchecked icon, the checked one is reused over a translucent white backing.
  // Unchecked and hovered lays that backing twice, so it looks brighter than either alone.
  const QColor once = at(button.statePixmap(1), 1, 1), twice = at(button.statePixmap(3), 1, 1);
  EXPECT_TRUE(near(once, QColor(255, 255, 255, 50))) << once.name(QColor::HexArgb).toStdString();
  EXPECT_TRUE(near(at(button.statePixmap(2), 1, 1), QColor(255, 255, 255, 50)));
  // 50 over 50: 50 + 50 * (205 / 255)
  EXPECT_TRUE(near(twice, QColor(255, 255, 255, 90))) << twice.name(QColor::HexArgb).toStdString();
  EXPECT_TRUE(near(centreOf(button.statePixmap(3)), kRed));

  YButton round(&parent);
  round.initCheckableIcon2(iconOf(checked), QIcon(), iconOf(solid(QSize(32, 32), kGreen)), QSize(32, 32));
  for (int state : {1, 2, 3}) {
    EXPECT_EQ(at(round.statePixmap(state), 0, 0).alpha(), 0) << "clipped to the circle " << state;
    // The point (16, 3) is inside the circle but above the icon's square. It shows the grey
    // backing, which is opaque here and equal in all three states.
    EXPECT_TRUE(near(at(round.statePixmap(state), 16, 3), QColor(100, 100, 100))) << state;
  }
  EXPECT_EQ(at(round.statePixmap(4), 0, 0).alpha(), 0);
  // The disabled icon is a full green square, so its clear corner above comes from the clipping
  // and not from the picture.
  EXPECT_TRUE(near(centreOf(round.statePixmap(4)), kGreen));
}

TEST(YButtonTest, RoundIconRingsTheCallersOwnPicture) {
  struct Case {
    double ringWidth;
    bool ringed;
  } cases[] = {{2.0, true}, {0.0, false}};
  for (const Case& c : cases) {
    QWidget parent;
    YButton button(&parent);
    QPixmap checked = solid(QSize(80, 80), kRed);  // twice the icon's resolution: a ring 4 pixels wide
    // Taken before the call, because the initialiser may change this very pixmap.
    const QImage before = checked.toImage();
    button.initRoundIcon(checked, solid(QSize(80, 80), kBlue), QPixmap(), solid(QSize(80, 80), kGreen),
                         QSize(40, 40), c.ringWidth);
    // Column 1 on the middle row is well inside a ring 4 pixels wide, away from its smoothed inner
    // edge.
    const QColor edge = at(checked, 1, 40);
    if (c.ringed) {
      // The ring replaces the red and is not blended over it: painting a faint colour over opaque
      // red would leave the alpha at 255.
      EXPECT_EQ(edge.alpha(), 25) << edge.name(QColor::HexArgb).toStdString();
      // A wider tolerance is needed at alpha 25, where premultiplied storage keeps few colour
      // steps: one step is about 255 / 25 = 10, so 66 comes back as 61 or 71.
      EXPECT_TRUE(near(edge, QColor(66, 66, 66, 25), 8)) << edge.name(QColor::HexArgb).toStdString();
      EXPECT_TRUE(near(at(checked, 5, 40), kRed)) << "inside the 4-pixel ring";
      // The limit is loose because scaling from 80 to 40 can mix the ring with the pixels next to
      // it.
      EXPECT_LT(at(button.statePixmap(0), 0, 20).alpha(), 128) << "the prepared picture carries the ring";
    } else {
      EXPECT_EQ(checked.toImage(), before);
    }
  }
  QWidget parent;
  YButton alpha(&parent);
  QPixmap checked = solid(QSize(40, 40), kRed), checkedHover = solid(QSize(40, 40), kYellow);
  const QPixmap unchecked = solid(QSize(40, 40), kBlue);
  // The caller's checked and checked-hover pictures get a ring of alpha about 50 here, while the
  // constant unchecked picture keeps its solid blue edge.
  alpha.initRoundIconAlpha(checked, unchecked, checkedHover, unchecked, unchecked, QSize(40, 40), 2.0);
  EXPECT_NEAR(at(checked, 0, 20).alpha(), 50, 3);
  EXPECT_NEAR(at(checkedHover, 0, 20).alpha(), 50, 3);
  EXPECT_TRUE(near(at(unchecked, 0, 20), kBlue));
}

TEST(YButtonTest, PictureBuilders) {
  // A 20 x 20 picture: red centre of 10 x 10 on blue.
  QPixmap source = solid(QSize(20, 20), kBlue);
  {
    QPainter painter(&source);
    painter.fillRect(QRect(5, 5, 10, 10), kRed);
  }
  // Takes the 10 x 10 middle of the source, which is all red, and stretches it to 30 x 30. Any
  // blue near the corners would mean that the crop was too large.
  const QPixmap centred = px::makeCenteredPixmap(source, QSize(10, 10), QSize(30, 30));
  EXPECT_EQ(centred.size(), QSize(30, 30));
  EXPECT_TRUE(near(at(centred, 1, 1), kRed)) << "only the crop is drawn, stretched";
  EXPECT_TRUE(near(at(centred, 28, 28), kRed));

  // The same crop, drawn at 1.1 times the target: 40 becomes 44.
  const QPixmap zoomed = px::makeZoomedPixmap(source, QSize(10, 10), QSize(40, 40));
  EXPECT_EQ(zoomed.size(), QSize(44, 44));
  EXPECT_TRUE(near(at(zoomed, 10, 10), kRed));

  // The 20 x 20 icon is centred on the 40 x 40 canvas and covers 10 to 29. So x = 4 hits the green
  // disc and x = 11 the red icon.
  const QPixmap disc = px::makeDiscPixmap(source, QSize(10, 10), kGreen, kGreen, QSize(40, 40), QSize(20, 20));
  EXPECT_EQ(disc.size(), QSize(40, 40));
  EXPECT_EQ(at(disc, 0, 0).alpha(), 0);
  EXPECT_TRUE(near(at(disc, 4, 20), kGreen));
  EXPECT_TRUE(near(at(disc, 11, 20), kRed));
  // The icon is twice the canvas, so it overhangs by 10 on each side. The part that remains is
  // source pixels 5 to 14, the red square.
  const QPixmap cut = px::makeDiscPixmap(source, QSize(20, 20), kGreen, kGreen, QSize(20, 20), QSize(40, 40));
  EXPECT_EQ(cut.size(), QSize(20, 20)) << "an icon larger than the canvas is cut";
  EXPECT_TRUE(near(at(cut, 10, 10), kRed));
  // This point lies outside the disc of radius 10, so it also shows that the icon is not clipped
  // to the circle.
  EXPECT_TRUE(near(at(cut, 1, 1), kRed)) << "the middle half of the source fills the canvas";

  const QPixmap faded = px::makeFadedPixmap(solid(QSize(8, 8), kRed));
  // Only the opacity is scaled: 0.4 * 255 = 102, with the red itself kept.
  EXPECT_TRUE(near(at(faded, 4, 4), QColor(255, 0, 0, 102)));

  const QPixmap backed = px::makeBackedPixmap(centreOnly(QSize(8, 8), kRed), kGreen);
  // The backing fills the whole rectangle, corners included; rounding is a separate step.
  EXPECT_TRUE(near(at(backed, 0, 0), kGreen));
  EXPECT_TRUE(near(at(backed, 4, 4), kRed));

  const QPixmap round = px::makeRoundClippedPixmap(solid(QSize(20, 20), kRed));
  EXPECT_EQ(at(round, 0, 0).alpha(), 0);
  EXPECT_TRUE(near(at(round, 10, 10), kRed));
  // Near the top of the middle column the circle almost touches the edge, so this point must
  // survive the clipping.
  EXPECT_TRUE(near(at(round, 10, 1), kRed));

  QPixmap ringed = solid(QSize(20, 20), kRed);
  px::drawRing(ringed, kBlue, 2.0);
  EXPECT_TRUE(near(at(ringed, 1, 10), kBlue));
  EXPECT_TRUE(near(at(ringed, 10, 10), kRed));
  EXPECT_TRUE(near(at(ringed, 0, 0), kRed)) << "a circle, not a square";
  QPixmap untouched = solid(QSize(20, 20), kRed);
  const QImage before = untouched.toImage();
  // Width 0 needs its own check because a Qt pen of width 0 still draws a line one pixel wide.
  px::drawRing(untouched, kBlue, 0.0);
  EXPECT_EQ(untouched.toImage(), before);
}

// Paint state, icon size and shadow through real mouse moves and clicks.
TEST(YButtonTest, HoverAndClickStateTable) {
  HoverFixture f;
  QSignalSpy in(f.button, &YButton::hoverIn), out(f.button, &YButton::hoverOut);
  // The steps build on each other: every row starts from the state the previous one left, and ins
  // and outs are running totals. Rows cannot be reordered or run alone.
  struct Step {
    const char* what;
    std::function<void()> act;
    int state;
    QColor centre;
    QSize icon;
    bool shadow;
    int ins, outs;
  };
  // The path through the states is 0, 2, 2, 3, 1, 0. The last click is sent straight to the button
  // while the cursor is outside, so it toggles back to checked without another hoverIn.
  const Step steps[] = {
      {"fresh", [] {}, 0, kRed, QSize(40, 40), false, 0, 0},
      {"enter", [&] { f.enter(); }, 2, kRed, QSize(44, 44), true, 1, 0},
      {"press while hovered: no pressed picture", [&] { QTest::mousePress(f.button, Qt::LeftButton, {}, QPoint(20, 20)); },
       2, kRed, QSize(44, 44), true, 1, 0},
      {"release toggles", [&] { QTest::mouseRelease(f.button, Qt::LeftButton, {}, QPoint(20, 20)); }, 3, kBlue,
       QSize(44, 44), true, 1, 0},
      {"leave", [&] { f.leave(); }, 1, kBlue, QSize(40, 40), false, 1, 1},
      {"click", [&] { QTest::mouseClick(f.button, Qt::LeftButton, {}, QPoint(20, 20)); }, 0, kRed,
       QSize(40, 40), false, 1, 1},
  };
  for (const Step& s : steps) {
    s.act();
    // Painted before the checks, so that paintState() speaks of this step and not of an earlier
    // paint.
    const QImage painted = f.painted();
    EXPECT_EQ(f.button->paintState(), s.state) << s.what;
    EXPECT_EQ(f.button->iconSize(), s.icon) << s.what;
    // The button keeps its 44 x 44 while the icon inside it changes between 40 and 44.
    EXPECT_EQ(f.button->size(), QSize(44, 44)) << s.what;
    EXPECT_EQ(f.button->shadow()->isEnabled(), s.shadow) << s.what;
    EXPECT_TRUE(near(painted.pixelColor(22, 22), s.centre)) << s.what;
    // The icon is drawn centred at its current size: 40 leaves a 2-pixel border, 44 none.
    EXPECT_EQ(painted.pixelColor(0, 22).alpha() != 0, s.icon == QSize(44, 44)) << s.what;
    EXPECT_EQ(in.count(), s.ins) << s.what;
    EXPECT_EQ(out.count(), s.outs) << s.what;
  }
}

// Initialisers without growth or shadow: hovering changes only the picture.
TEST(YButtonTest, HoverWithoutGrowthOrShadow) {
  HoverFixture f;
  const QPixmap checked = centreOnly(QSize(40, 40), kRed);
  // Runs a second initialiser on a button the fixture has already set up. The new pictures, sizes
  // and flags replace the old, so the button shrinks from 44 to 40 and loses its hover shadow.
  f.button->initCheckableIcon(iconOf(checked), QIcon(), iconOf(checked), QSize(40, 40));
  QSignalSpy in(f.button, &YButton::hoverIn);
  f.enter();
  f.painted();
  EXPECT_EQ(in.count(), 1);
  EXPECT_EQ(f.button->paintState(), 2);
  EXPECT_EQ(f.button->iconSize(), QSize(40, 40));
  EXPECT_EQ(f.button->size(), QSize(40, 40));
  EXPECT_FALSE(f.button->shadow()->isEnabled());
  // The icon covers 10 to 29, so (1, 1) shows only the backing that the hovered picture has and
  // the normal one lacks.
  EXPECT_TRUE(near(f.painted().pixelColor(1, 1), QColor(255, 255, 255, 50))) << "the backed picture";
  f.leave();
  EXPECT_EQ(f.painted().pixelColor(1, 1).alpha(), 0);
}

TEST(YButtonTest, DisabledButtonPaintsStateFourAndIgnoresEnter) {
  HoverFixture f;
  QSignalSpy in(f.button, &YButton::hoverIn), out(f.button, &YButton::hoverOut),
      changed(f.button, &YButton::changeEnableState);
  // Also switches the label given to the constructor and sends changeEnableState.
  f.button->setButtonDisabled(true);
  EXPECT_FALSE(f.button->isEnabled());
  EXPECT_FALSE(f.label->isEnabled());
  ASSERT_EQ(changed.count(), 1);
  // The signal carries the new enabled state, so setButtonDisabled(true) reports false.
  EXPECT_EQ(changed.at(0).at(0).toBool(), false);
  // A disabled button can still be checked and unchecked from code, but state 4 and its green
  // picture win over both.
  for (bool checked : {true, false}) {
    f.button->setChecked(checked);
    f.painted();
    EXPECT_EQ(f.button->paintState(), 4);
    EXPECT_TRUE(near(f.painted().pixelColor(22, 22), kGreen));
  }
  f.enter();
  f.painted();
  EXPECT_EQ(f.button->paintState(), 4);
  EXPECT_EQ(f.button->iconSize(), QSize(40, 40));
  EXPECT_FALSE(f.button->shadow()->isEnabled());
  EXPECT_FALSE(f.button->stillInTimer()->isActive());
  // No hoverIn while disabled, yet the leave below still sends hoverOut. Listeners therefore
  // cannot count on the two coming in pairs.
  EXPECT_EQ(in.count(), 0);
  f.leave();
  EXPECT_EQ(out.count(), 1) << "leaving a disabled button still says so";

  f.button->setButtonEnabled(true);
  EXPECT_TRUE(f.label->isEnabled());
  EXPECT_EQ(changed.count(), 2);
}

TEST(YButtonTest, DisablingWhileHoveredEndsTheHover) {
  HoverFixture f;
  f.enter();
  // Asserted first, since the checks after disabling would pass trivially if the hover had not
  // begun.
  ASSERT_TRUE(f.button->isHovered());
  ASSERT_TRUE(f.button->stillInTimer()->isActive());
  // The cursor stays over the button and no leave arrives, so disabling itself has to undo the
  // shadow, the icon size and the timer.
  f.button->setButtonEnabled(false);
  EXPECT_FALSE(f.button->isHovered());
  EXPECT_FALSE(f.button->shadow()->isEnabled());
  EXPECT_EQ(f.button->iconSize(), QSize(40, 40));
  EXPECT_FALSE(f.button->stillInTimer()->isActive());
  f.button->setButtonEnabled(true);
  f.painted();
  // Enabling does not bring the hover back although the cursor has not moved: the state is 0 and
  // not 2.
  EXPECT_EQ(f.button->paintState(), 0);

  YButton alone(&f.window, nullptr);  // no label to follow
  alone.setButtonEnabled(false);
  EXPECT_FALSE(alone.isEnabled());
}

TEST(YButtonTest, ResetHoverKeepsTheShadow) {
  HoverFixture f;
  QSignalSpy out(f.button, &YButton::hoverOut);
  f.enter();
  ASSERT_EQ(f.button->iconSize(), QSize(44, 44));
  // Ends the hover from code, with the cursor still on the button. It restores the icon, sends
  // hoverOut and stops the timer as a leave does, but leaves the shadow on.
  f.button->resetHover();
  EXPECT_FALSE(f.button->isHovered());
  EXPECT_EQ(f.button->iconSize(), QSize(40, 40));
  EXPECT_EQ(out.count(), 1);
  EXPECT_FALSE(f.button->stillInTimer()->isActive());
  EXPECT_TRUE(f.button->shadow()->isEnabled());
  f.painted();
  EXPECT_EQ(f.button->paintState(), 0);
}

TEST(YButtonTest, RestingOnTheButtonForASecondReportsOnce) {
  HoverFixture f;
  QSignalSpy rested(f.button, &YButton::hoverInForAwhile);
  f.enter();
  EXPECT_EQ(f.button->stillInTimer()->interval(), 1000);
  // wait() returns at the first signal, so this normally takes about the timer's one second; 5000
  // is just the limit.
  ASSERT_TRUE(rested.wait(5000));
  EXPECT_EQ(rested.count(), 1);
  // The timer repeats, so it has to be stopped after reporting, or the signal would come again
  // each second.
  EXPECT_FALSE(f.button->stillInTimer()->isActive());

  // Leaving stops the wait; a check with the cursor outside keeps waiting.
  f.leave();
  f.enter();
  f.leave();
  EXPECT_FALSE(f.button->stillInTimer()->isActive());
  f.enter();
  // Moves the cursor without processing events, so the button has not yet seen a leave and still
  // counts as hovered. The check therefore has to ask for the real cursor position.
  QCursor::setPos(f.window.mapToGlobal(QPoint(250, 150)));
  // Calls the timer's slot by name, which avoids waiting a full second for it.
  QMetaObject::invokeMethod(f.button, "checkStillIn");
  EXPECT_EQ(rested.count(), 1);
  EXPECT_TRUE(f.button->stillInTimer()->isActive());
}

// Hides the tooltip and waits until the toolkit has dropped it, so that QToolTip::text() is empty.
void hideTip() {
  QToolTip::hideText();
  // hideText() does not close the tip at once but after a short delay, hence the wait with a
  // limit.
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
  QApplication::processEvents();
}

// Finds the toolkit's own tip window by its object name, because QToolTip offers no access to the
// widget. Returns null when no tip is visible.
QWidget* shownTip() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "qtooltip_label" && w->isVisible()) return w;
  return nullptr;
}

TEST(YButtonTest, TooltipOnEnterOrOnTheTooltipEvent) {
  LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
  const int id = 93;
  ASSERT_FALSE(textOf(id).isEmpty());
  {
    HoverFixture f;
    // The flag picks the trigger: true shows the text on enter, false on the tooltip event. The
    // two blocks check that each way leaves the other silent.
    f.button->setToolTipTextId(id, true);
    // Clears a tip left over from earlier, which could otherwise be taken for this one.
    hideTip();
    f.enter();
    EXPECT_EQ(QToolTip::text(), textOf(id));
    QWidget* tip = shownTip();
    ASSERT_NE(tip, nullptr);
    // The toolkit places a tip 2 right and 16 below the point it is given.
    EXPECT_EQ(tip->pos(), f.button->mapToGlobal(QPoint(35, 35)) + QPoint(2, 16));
    hideTip();
    // Sent by hand, so the test need not wait for the toolkit's own tooltip delay.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), f.button->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(f.button, &help);
    EXPECT_TRUE(QToolTip::text().isEmpty()) << "the ordinary tooltip event is not answered";
  }
  {
    HoverFixture f;
    f.button->setToolTipTextId(id, false);
    hideTip();
    f.enter();
    EXPECT_TRUE(QToolTip::text().isEmpty());
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), f.button->mapToGlobal(QPoint(5, 5)));
    EXPECT_TRUE(QApplication::sendEvent(f.button, &help));
    EXPECT_EQ(QToolTip::text(), textOf(id));
    hideTip();
  }
  // Built without a text id, which leaves it at -1 until setToolTipTextId() is called.
  QPushButtonEx push(nullptr);
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), QPoint(100, 100));
  QApplication::sendEvent(&push, &help);
  EXPECT_TRUE(QToolTip::text().isEmpty()) << "-1 shows nothing";
  push.setToolTipTextId(id);
  EXPECT_TRUE(QApplication::sendEvent(&push, &help));
  EXPECT_EQ(QToolTip::text(), textOf(id));
  hideTip();
}

TEST(YButtonTest, WobbleRocksThenRests) {
  HoverFixture f;
  // Starts only the wait; the steps begin when the wait timer fires. Direction 1 means resting and
  // -1 rocking.
  f.button->startWaitToAnimate();
  EXPECT_TRUE(f.button->isAnimating());
  EXPECT_TRUE(f.button->waitTimer()->isActive());
  EXPECT_EQ(f.button->waitTimer()->interval(), 600);
  EXPECT_EQ(f.button->animDirection(), 1);
  EXPECT_FLOAT_EQ(f.button->animPhase(), 0.f);
  // Taken at phase 0 as the upright reference for the tilted picture below.
  const QImage upright = f.painted();

  // The real wait timer starts the steps.
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.button->animateTimer()->isActive(); }, 5000));
  EXPECT_EQ(f.button->animateTimer()->interval(), 40);
  EXPECT_EQ(f.button->animDirection(), -1);

  // Steps driven by hand from the upright position: 0, +15, 0, -15 degrees.
  QMetaObject::invokeMethod(f.button, "waitToAnimate");
  ASSERT_FALSE(f.button->animateTimer()->isActive());
  ASSERT_FLOAT_EQ(f.button->animPhase(), 0.f);
  // The tilt is 15 * sin(phase) degrees and each step adds a quarter turn to the phase, so the
  // angles repeat after four steps.
  const double angles[] = {15, 0, -15, 0};
  for (int step = 1; step <= 4; ++step) {
    QMetaObject::invokeMethod(f.button, "animate");
    EXPECT_FLOAT_EQ(f.button->animPhase(), static_cast<float>(step * M_PI / 2));
    EXPECT_NEAR(15 * std::sin(f.button->animPhase()), angles[step - 1], 1e-4);
  }
  // The fifth step brings the phase to 5 * pi / 2, where the sine is 1 again, so the icon is
  // painted at 15 degrees.
  QMetaObject::invokeMethod(f.button, "animate");
  EXPECT_NE(f.painted(), upright) << "a tilted icon";
  EXPECT_EQ(f.button->animDirection(), 1);
  // The first call starts the rocking and the second ends it, so the slot works as a switch on
  // each tick of the wait timer.
  QMetaObject::invokeMethod(f.button, "waitToAnimate");
  EXPECT_TRUE(f.button->animateTimer()->isActive());
  QMetaObject::invokeMethod(f.button, "waitToAnimate");
  EXPECT_FLOAT_EQ(f.button->animPhase(), 0.f);
  EXPECT_TRUE(f.button->waitTimer()->isActive()) << "only destruction stops the wobble";
}

TEST(YButtonTest, WobbleDrawsTheDiscUnderTheIcon) {
  QWidget window;
  auto* button = new YButton(&window);
  button->initDiscIcon(centreOnly(QSize(40, 40), kRed), kBlue, 40, 40);
  window.show();
  // The disabled picture is the faded disc; while the wobble runs the opaque disc colour lies under it.
  button->setButtonEnabled(false);
  // The 40-pixel picture has a 2-pixel border in the 44-pixel button, so (22, 8) is row 6 of the
  // picture: inside the disc but above the red square, which starts at row 10.
  const QColor faded = button->grab().toImage().pixelColor(22, 8);
  EXPECT_NEAR(faded.alpha(), 102, 3);
  // The underlay appears as soon as the wobble is started, before any step has tilted the icon.
  button->startWaitToAnimate();
  const QColor underlaid = button->grab().toImage().pixelColor(22, 8);
  EXPECT_TRUE(near(underlaid, kBlue)) << underlaid.name(QColor::HexArgb).toStdString();
  EXPECT_EQ(button->grab().toImage().pixelColor(1, 1).alpha(), 0) << "outside the disc";

  // A button without a disc colour wobbles over a transparent disc.
  auto* plain = new YButton(&window);
  // The icon is transparent around its centre, so a disc drawn by mistake would be visible at the
  // point checked below.
  plain->initIcon(centreOnly(QSize(40, 40), kRed), QSize(40, 40), QPixmap(), 1);
  EXPECT_EQ(plain->discColor(), QColor(Qt::transparent));
  plain->startWaitToAnimate();
  EXPECT_EQ(plain->grab().toImage().pixelColor(22, 8).alpha(), 0);
}

// Supplies the signal that the label connects to on its parent. As a Q_OBJECT class declared in a
// source file, it needs the .moc include at the end of the file to link.
class LanguageParent : public QWidget {
  Q_OBJECT
 signals:
  void updateLanguageSignal();
};

TEST(YButtonLabelTest, CaptionFollowsTheLanguage) {
  LocalizedTextTable::setLanguage(LocalizedTextTable::kVietnamese);
  const int id = 93;
  // The id must read differently in the two languages, or the caption check after the switch would
  // pass without any update.
  ASSERT_NE(LocalizedTextTable::textFor("vi", id), LocalizedTextTable::textFor("en", id));
  LanguageParent parent;
  auto* label = new YButtonLabel(id, &parent);
  EXPECT_EQ(label->parent(), &parent);
  EXPECT_EQ(label->font().pixelSize(), 14);
  EXPECT_EQ(label->font().family(), "Roboto");
  EXPECT_EQ(label->styleSheet(), "QLabel{color:white;} QLabel::disabled{color:rgba(255,255,255,50);}");
  EXPECT_EQ(label->alignment(), Qt::AlignCenter);
  EXPECT_EQ(label->text(), textOf(id));
  LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
  // Sent after the language has changed, because the label looks its text up when the signal
  // arrives.
  emit parent.updateLanguageSignal();
  EXPECT_EQ(label->text(), QString::fromStdWString(LocalizedTextTable::textFor("en", id)));

  // A parent without the signal leaves the caption as it is.
  QWidget plain;
  // Created while English is set, so its caption must still be English after the switch to
  // Vietnamese below.
  auto* untranslated = new YButtonLabel(id, &plain);
  LocalizedTextTable::setLanguage(LocalizedTextTable::kVietnamese);
  EXPECT_EQ(untranslated->text(), QString::fromStdWString(LocalizedTextTable::textFor("en", id)));
  // These tests have no fixture to restore the language, so it is put back by hand for whatever
  // runs next.
  LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
}

}  // namespace

#include "ybutton_test.moc"
