/*
 * Drives the small overlay widgets directly and compares their geometry, progress, colours and
 * signals with worked numbers. The scroll bar tests share one fixture in which a source bar moves
 * the overlay bar and drags on the thumb come back as a requested value. The ring and spinner
 * tests call animate() by hand, one call per 40 ms tick, so no real time passes. The button
 * wrapper and tip tests mix synthetic Qt events with signals emitted straight from child widgets.
 * Within a test the steps build on each other, so their order matters.
 */
#include <gtest/gtest.h>

#include <QGraphicsProxyWidget>
#include <QIcon>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "orlix_call_process/source/ui/control/tip.h"
#include "orlix_call_process/source/ui/control/verticalscrollbar.h"
#include "orlix_call_process/source/ui/control/ybutton.h"
#include "orlix_call_process/source/ui/control/ybuttonwrapper.h"
#include "orlix_call_process/source/ui/control/yeffect.h"
#include "orlix_call_process/source/ui/control/yrotatelabel.h"

namespace {

// A 400-pixel-high area whose source scroll bar drives the overlay bar.
struct ScrollFixture {
  QWidget area;
  QScrollBar source{Qt::Vertical};
  VerticalScrollbar* bar;
  // The numbers the tests rely on: a bar 8 wide with a margin of 4 in a 300-wide area has its left
  // edge at 300 - 4 - 8 = 288. The minimum thumb height is the one setting that differs between
  // tests.
  ScrollFixture(int minHandle) {
    area.resize(300, 400);
    bar = new VerticalScrollbar(&area, &source);
    bar->setBarWidth(8);
    bar->setRightMargin(4);
    bar->setMinimumHandle(minHandle);
    bar->setBarEnabled(true);
  }
};

TEST(VerticalScrollbarTest, ThumbHeightAndPlacementFollowTheRange) {
  // The thumb is as high as the track minus the range, but at least minHandle. Its y scales the
  // value onto the travel that is left, value * (400 - handle) / max. As long as the minimum does
  // not apply, one pixel of travel is one unit of value.
  struct Case {
    int max, minHandle, value, wantHandle, wantY;
  } cases[] = {
      {300, 20, 150, 100, 150},  // 400 - 300 = 100; 150 * 300 / 300
      {600, 40, 300, 40, 180},   // 400 - 600 < 40; 300 * 360 / 600
      {300, 20, 999, 100, 300},  // clamped to the maximum
  };
  for (const Case& c : cases) {
    ScrollFixture f(c.minHandle);
    // The range has to come before the value: QScrollBar clamps to the range in force, and its
    // default maximum of 99 would turn 150 into 99.
    f.source.setRange(0, c.max);
    f.source.setValue(c.value);
    EXPECT_EQ(f.bar->handleHeight(), c.wantHandle) << c.max;
    EXPECT_EQ(f.bar->handle()->y(), c.wantY) << c.max;
    EXPECT_EQ(f.bar->geometry(), QRect(300 - 4 - 8, 0, 8, 400));
    EXPECT_FALSE(f.bar->isHidden());
  }
}

TEST(VerticalScrollbarTest, EmptyRangeHidesAndDisabledNeverShows) {
  ScrollFixture f(20);
  f.source.setRange(0, 0);
  // The source already stands at 0, so setting it to 0 again would emit no valueChanged; the bar
  // is called directly instead.
  f.bar->setValue(0);
  EXPECT_TRUE(f.bar->isHidden());
  f.bar->setBarEnabled(false);
  f.source.setRange(0, 300);
  f.source.setValue(10);
  EXPECT_TRUE(f.bar->isHidden());
  // The thumb keeps tracking the source while the bar is disabled: range 300 gives a thumb of 100,
  // so value 10 lands at 10 * 300 / 300 = 10.
  EXPECT_EQ(f.bar->handle()->y(), 10);
}

TEST(VerticalScrollbarTest, ClickPagesAndDragAsksTheSource) {
  ScrollFixture f(20);
  f.source.setRange(0, 300);
  f.source.setValue(50);
  QSignalSpy asked(f.bar, &VerticalScrollbar::valueChanged);
  // The thumb covers y 50 to 149, so a click at 390 is below it and pages down by one track
  // height. At least one signal is required, and the first must already carry the clamped value.
  QTest::mouseClick(f.bar, Qt::LeftButton, {}, QPoint(4, 390));
  ASSERT_GE(asked.count(), 1);
  EXPECT_EQ(asked.first().at(0).toInt(), 300);  // 50 + 400, clamped
  EXPECT_EQ(f.source.value(), 300);

  f.source.setValue(100);
  ASSERT_EQ(f.bar->handle()->y(), 100);
  // Drops what the click and the setValue above recorded, so the count of 1 below belongs to the
  // drag.
  asked.clear();
  QSignalSpy released(f.bar, &VerticalScrollbar::onMouseRelease);
  // Positions are local to the thumb. From y 5 to y 15 is 10 pixels down, so the thumb at 100 asks
  // for 110 * 300 / 300 = 110. A move carries NoButton as its own button and the left button in
  // the held set, as Qt delivers it.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 5), Qt::LeftButton, Qt::LeftButton, {});
  QMouseEvent move(QEvent::MouseMove, QPointF(2, 15), Qt::NoButton, Qt::LeftButton, {});
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 15), Qt::LeftButton, Qt::NoButton, {});
  QApplication::sendEvent(f.bar->handle(), &press);
  QApplication::sendEvent(f.bar->handle(), &move);
  QApplication::sendEvent(f.bar->handle(), &release);
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(asked.first().at(0).toInt(), 110);
  EXPECT_EQ(released.count(), 1);
}

TEST(VerticalScrollbarTest, ThumbFillingTheTrackReportsZero) {
  // A minimum of 400 equals the track height, so the thumb has no travel and the pixel-to-value
  // ratio would have zero as its divisor. A 45-pixel drag must then report 0.
  ScrollFixture f(400);
  f.source.setRange(0, 10);
  QSignalSpy asked(f.bar, &VerticalScrollbar::valueChanged);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 5), Qt::LeftButton, Qt::LeftButton, {});
  QMouseEvent move(QEvent::MouseMove, QPointF(2, 50), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(f.bar->handle(), &press);
  QApplication::sendEvent(f.bar->handle(), &move);
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(asked.first().at(0).toInt(), 0);
}

TEST(YRotateLabelTest, StepsForRingAndPicture) {
  YRotateLabel ring(nullptr);
  ring.setRunning(true, 3000);
  EXPECT_TRUE(ring.running());
  // Without a picture the angle is a fraction of the ring, and each tick adds 40 ms over the
  // duration: 40 / 3000 = 0.0133, or 75 ticks for a full ring. The sum is compared with a
  // tolerance because float steps add up rounding errors.
  EXPECT_FLOAT_EQ(ring.step(), 40.0f / 3000);
  for (int i = 0; i < 75; ++i) ring.animate();  // 3 s of 40 ms ticks
  EXPECT_NEAR(ring.angle(), 1.0f, 1e-4);
  ring.setRunning(false, 0);
  EXPECT_FALSE(ring.running());
  EXPECT_EQ(ring.angle(), 0);

  YRotateLabel spinner(nullptr);
  QPixmap picture(20, 20);
  picture.fill(Qt::red);
  spinner.setPixmap(picture);
  spinner.setRunning(true, 0);
  // With a picture the step is a fixed 15 degrees and the duration of 0 plays no part. Tick 24
  // reaches 360 without wrapping, tick 25 gives 375, and the tick after that starts again at 15.
  EXPECT_EQ(spinner.step(), 15);
  for (int i = 0; i < 25; ++i) spinner.animate();  // one second
  EXPECT_EQ(spinner.angle(), 375);
  spinner.animate();  // past a full turn it starts over
  EXPECT_EQ(spinner.angle(), 15);
  spinner.resize(30, 30);
  // The image is not filled beforehand, so its pixels mean nothing here; the test just needs the
  // paint code to run.
  QImage drawn(30, 30, QImage::Format_ARGB32);
  spinner.render(&drawn);  // paints without a fault

  YRotateLabel zero(nullptr);
  zero.setRunning(true, 0);  // no division by zero: the ring is full at the first tick
  zero.animate();
  EXPECT_GE(zero.angle(), 1.0f);
}

TEST(YEffectTest, RunRingFillsInItsDurationAndStaysFull) {
  YEffectRunRing ring(nullptr);
  ring.start(5000);
  // 40 / 5000 = 0.008 per tick, so 125 ticks make a full ring.
  EXPECT_FLOAT_EQ(ring.step(), 0.008f);
  EXPECT_TRUE(ring.restartPending());
  for (int i = 0; i < 125; ++i) ring.animate();
  EXPECT_NEAR(ring.progress(), 1.0f, 1e-3);
  // For this ring a restart clears the pending flag and leaves the progress full. The expanding
  // ring in the next test goes back to 0 instead.
  ring.restartAnimation();
  EXPECT_FALSE(ring.restartPending());
  EXPECT_NEAR(ring.progress(), 1.0f, 1e-3);
}

TEST(YEffectTest, ExpandRingDiscs) {
  YEffectExpandRing ring(nullptr);
  ring.setRadius(50);
  EXPECT_EQ(ring.size(), QSize(100, 100));
  EXPECT_EQ(ring.color(), QColor(0, 0, 0, 80));
  // Ten ticks of 0.04 make 0.4. Disc i trails by i/3: disc 0 is at 0.4, disc 1 at about 0.07, and
  // disc 2 would be at 0.4 - 0.67, below zero, so disc() returns false for it. Disc 0 has the
  // radius 0.6 * 50 * 0.4 + 20 = 32.
  for (int i = 0; i < 10; ++i) ring.animate();  // progress 0.4
  double r;
  int alpha;
  ASSERT_TRUE(ring.disc(0, &r, &alpha));
  EXPECT_NEAR(r, 0.6 * 50 * 0.4 + 20, 1e-3);
  EXPECT_EQ(alpha, 60);
  ASSERT_TRUE(ring.disc(1, &r, &alpha));  // 0.4 - 1/3
  EXPECT_FALSE(ring.disc(2, &r, &alpha));
  ring.restartAnimation();
  EXPECT_EQ(ring.progress(), 0);
}

TEST(YEffectTest, PlacedCentredOnItsTargetAndFollowsIt) {
  QWidget window;
  window.resize(400, 300);
  QWidget holder(&window);
  holder.setGeometry(50, 40, 200, 200);
  QWidget target(&holder);
  target.setGeometry(10, 20, 60, 60);
  // A child counts as visible only when its window is shown, so this comes before the isVisible()
  // check.
  window.show();
  YEffectExpandRing effect(&window);
  effect.setRadius(50);
  effect.attachTo(&target);
  EXPECT_TRUE(effect.isVisible());
  // The target sits two levels down, so the offsets of holder and target add up: its centre is
  // (90, 90) in the window, and a 100-pixel effect starts at (40, 40). After the move the centre
  // is (110, 100) and the effect is at (60, 50), where it stays once detached.
  EXPECT_EQ(effect.pos(), QPoint(50 + 10 + 30 - 50, 40 + 20 + 30 - 50));
  target.move(30, 30);
  EXPECT_EQ(effect.pos(), QPoint(50 + 30 + 30 - 50, 40 + 30 + 30 - 50));
  EXPECT_TRUE(effect.testAttribute(Qt::WA_TransparentForMouseEvents));
  effect.detach();
  EXPECT_FALSE(effect.isVisible());
  target.move(0, 0);
  EXPECT_EQ(effect.pos(), QPoint(50 + 30 + 30 - 50, 40 + 30 + 30 - 50));
}

TEST(YButtonWrapperTest, ClickReachesTheButtonAndEnableStateFollows) {
  QWidget window;
  YButtonWrapper wrapper(&window);
  EXPECT_EQ(wrapper.minimumSize(), QSize(80, 40));
  EXPECT_EQ(wrapper.maximumSize(), QSize(80, 40));
  EXPECT_EQ(wrapper.objectName(), "item");
  auto* button = new rora_call::YButton(&wrapper);
  button->setCheckable(true);
  auto* label = new rora_call::YButton(&wrapper);
  auto* other = new rora_call::YButton(&wrapper);
  wrapper.setButton(button);
  // The first button set stays the wrapped one; otherClicked proves that the second call did not
  // replace or add to it.
  wrapper.setButton(other);  // ignored
  wrapper.setLabel(label);
  QSignalSpy clicked(button, &QAbstractButton::clicked);
  QSignalSpy otherClicked(other, &QAbstractButton::clicked);
  // The press goes to the wrapper itself, whatever child lies under that point. A press without a
  // release is enough for one click of the button.
  QTest::mousePress(&wrapper, Qt::LeftButton, {}, QPoint(75, 5));
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(otherClicked.count(), 0);

  // The wrapper and its label follow the button's enabled state in both directions, although the
  // test changes it on the button alone.
  button->setButtonEnabled(false);
  EXPECT_FALSE(wrapper.isEnabled());
  EXPECT_FALSE(label->isEnabled());
  EXPECT_EQ(wrapper.outlineColor(), QColor(255, 255, 255, 20));
  button->setButtonEnabled(true);
  EXPECT_TRUE(wrapper.isEnabled());
  EXPECT_TRUE(label->isEnabled());

  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(&wrapper, &enter);
  EXPECT_TRUE(wrapper.hovered());
  EXPECT_EQ(wrapper.fillColor(), QColor(100, 100, 100));
  // Hovering the label ends the wrapper's own hover, so the fill falls back from solid grey to
  // faint white.
  emit label->hoverIn();
  EXPECT_FALSE(wrapper.hovered());
  EXPECT_EQ(wrapper.fillColor(), QColor(255, 255, 255, 20));
}

TEST(TipTest, OneLineLayoutWithArrowBelow) {
  QWidget window;
  window.resize(600, 400);
  window.show();
  // The constructor takes a global point, while pos() is relative to the window, so the checks
  // below use 300 and 200 wherever the window manager puts the window.
  const QPoint anchor = window.mapToGlobal(QPoint(300, 200));
  Tip tip(&window, 1, anchor, QColor(78, 200, 237, 240), 1);
  // Text width and line height are read from the tip, which keeps the test independent of font and
  // language. With 200 and 20, the bubble is 250 x 40, the tip 251 x 61 and its position (100,
  // 140).
  const int tw = tip.textWidth();
  const int lh = tip.anchor().height();
  ASSERT_GT(tw, 0);
  EXPECT_EQ(tip.bubble()->size(), QSize(tw + 50, lh + 20));
  EXPECT_EQ(tip.size(), QSize(tw + 51, lh + 20 + 21));
  EXPECT_EQ(tip.triangle()->pos(), QPointF(tw + 51 - 20, lh + 20 + 10));
  EXPECT_EQ(tip.closeButton()->geometry(), QRect(tw + 51 - 25, 4, 20, 20));
  EXPECT_EQ(tip.pos(), QPoint(300 - tw, 200 - (lh + 20) - 20));
  EXPECT_TRUE(tip.isVisible());
  EXPECT_EQ(tip.closeButton()->toolButtonStyle(), Qt::ToolButtonTextOnly);
  emit tip.bubble()->hover();
  EXPECT_EQ(tip.closeButton()->toolButtonStyle(), Qt::ToolButtonIconOnly);
  emit tip.bubble()->unHover();
  EXPECT_EQ(tip.closeButton()->toolButtonStyle(), Qt::ToolButtonTextOnly);

  // moveWind() gets window coordinates here and leaves a gap of 15 above the point, where a layout
  // leaves 20. With the sizes 200 and 20 the tip goes to (200, 245), then to (200, 240) after
  // updateLanguage().
  tip.moveWind(QPoint(400, 300));
  EXPECT_EQ(tip.pos(), QPoint(400 - tw, 300 - (lh + 20) - 15));
  tip.updateLanguage();  // lays out again in place of the anchor
  EXPECT_EQ(tip.pos(), QPoint(400 - tw, 300 - (lh + 20) - 20));
}

TEST(TipTest, ClicksOnCrossAndBubble) {
  QWidget window;
  window.resize(600, 400);
  window.show();
  Tip tip(&window, 1, window.mapToGlobal(QPoint(10, 20)), QColor(78, 200, 237, 255), 0);
  // With 0 as the last argument the tip's top-left corner sits on the anchor itself.
  EXPECT_EQ(tip.pos(), QPoint(10, 20));
  QSignalSpy exited(&tip, &Tip::onExitClicked);
  QSignalSpy clicked(&tip, &Tip::onTipClicked);
  const QRect cross = tip.closeButton()->geometry();
  // Asks for pixels and not just for an icon, because an icon built from a file that cannot be
  // loaded yields a null pixmap.
  EXPECT_FALSE(tip.closeButton()->icon().pixmap(16, 16).isNull()) << "the cross shows its picture";
  EXPECT_FALSE(QIcon(":/icon/resources/offical/x@3x.png").pixmap(16, 16).isNull());
  // A graphics view receives its mouse events through the viewport, so scene points are mapped to
  // it first. The first press is inside the cross, 6 below its centre, and the second on the
  // bubble at its left. Each must raise its own signal and not the other's.
  QTest::mousePress(tip.viewport(), Qt::LeftButton, {}, tip.mapFromScene(cross.center() + QPoint(0, 6)));
  QTest::mousePress(tip.viewport(), Qt::LeftButton, {}, tip.mapFromScene(QPoint(5, 12)));
  EXPECT_EQ(exited.count(), 1);
  EXPECT_EQ(clicked.count(), 1);
}

// The bar and thumb styles through the hover and drag events.
TEST(VerticalScrollbarTest, HoverAndDragStyles) {
  ScrollFixture f(20);
  f.source.setRange(0, 300);
  const QString thumbIdle = "background: rgba(0,0,0,20%); border-radius: 4; border: 0px;";
  EXPECT_EQ(f.bar->handle()->styleSheet(), thumbIdle);
  EXPECT_EQ(f.bar->styleSheet(), "background-color: transparent;");
  // One event and the two style sheets expected after it. The steps run in order on the same bar,
  // so each row starts from the state the row before left.
  struct Step {
    QObject* target;
    QEvent::Type type;
    Qt::MouseButton button;
    QString barStyle, thumbStyle;
  };
  QFrame* thumb = f.bar->handle();
  // A right-button press changes nothing. A left press darkens the thumb from 20% to 30%. The
  // release restores 20% but with a shorter string than the idle one, and as strings are compared
  // exactly, the last rows do not use thumbIdle.
  const Step steps[] = {
      {f.bar, QEvent::Enter, Qt::NoButton, "background: rgba(0,0,0,10%); border-radius: 4; border: 0px;", thumbIdle},
      {thumb, QEvent::MouseButtonPress, Qt::RightButton, "background: rgba(0,0,0,10%); border-radius: 4; border: 0px;",
       thumbIdle},
      {thumb, QEvent::MouseButtonPress, Qt::LeftButton, "background: rgba(0,0,0,10%); border-radius: 4; border: 0px;",
       "background: rgba(0,0,0,30%); border-radius: 4"},
      {thumb, QEvent::MouseButtonRelease, Qt::LeftButton,
       "background: rgba(0,0,0,10%); border-radius: 4; border: 0px;", "background: rgba(0,0,0,20%); border-radius: 4"},
      {f.bar, QEvent::Leave, Qt::NoButton, "background-color: transparent;",
       "background: rgba(0,0,0,20%); border-radius: 4"},
  };
  for (const Step& s : steps) {
    if (s.type == QEvent::Enter || s.type == QEvent::Leave) {
      QEvent event(s.type);
      QApplication::sendEvent(s.target, &event);
    } else {
      // Qt reports the held buttons as they are after the event: the pressed button is among them
      // on a press and gone on its release.
      const Qt::MouseButtons held = s.type == QEvent::MouseButtonPress ? Qt::MouseButtons(s.button) : Qt::NoButton;
      QMouseEvent event(s.type, QPointF(2, 5), s.button, held, {});
      // Thumb presses and releases are consumed, whichever button.
      EXPECT_TRUE(QApplication::sendEvent(s.target, &event));
    }
    EXPECT_EQ(f.bar->styleSheet(), s.barStyle) << s.type;
    EXPECT_EQ(thumb->styleSheet(), s.thumbStyle) << s.type << " " << s.button;
  }
}

TEST(TipTest, CrossShowsOnlyWhileTheBubbleIsHovered) {
  QWidget window;
  window.resize(600, 400);
  window.show();
  Tip tip(&window, 1, window.mapToGlobal(QPoint(300, 200)), QColor(78, 200, 237, 240), 1);
  EXPECT_EQ(tip.closeButton()->toolButtonStyle(), Qt::ToolButtonTextOnly);
  EXPECT_EQ(tip.bubble()->styleSheet(),
            "background-color: rgba(78, 200, 237, 240);color: rgb(255,255,255); border-radius:10px;");
  // Real enter and leave events this time, where the layout test emits the bubble's signals
  // itself; this also covers the step from event to signal.
  QEvent enter(QEvent::Enter), leave(QEvent::Leave);
  QApplication::sendEvent(tip.bubble(), &enter);
  EXPECT_EQ(tip.closeButton()->toolButtonStyle(), Qt::ToolButtonIconOnly);
  EXPECT_FALSE(tip.closeButton()->icon().isNull());
  QApplication::sendEvent(tip.bubble(), &leave);
  EXPECT_EQ(tip.closeButton()->toolButtonStyle(), Qt::ToolButtonTextOnly);
}

// Both rings start at 12 o'clock and fill clockwise: a quarter covers the upper right only.
TEST(YEffectTest, RingsFillClockwiseFromTwelve) {
  // Renders into a transparent image without the window background, so the alpha read back comes
  // from the widget's own painting.
  auto alphaAt = [](QWidget& w, QPoint p) {
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(p).alpha();
  };
  YEffectRunRing run(nullptr);
  run.setRadius(50);
  run.setColor(QColor(0, 0, 0, 255));
  run.start(1000);
  for (int i = 0; i < 6; ++i) run.animate();  // 6 x 0.04 = 0.24 of the ring
  // On the ring (radius 48): 45 degrees right of 12 o'clock, and 45 degrees left of it.
  EXPECT_GT(alphaAt(run, QPoint(50 + 34, 50 - 34)), 128);
  EXPECT_EQ(alphaAt(run, QPoint(50 - 34, 50 - 34)), 0);
  EXPECT_EQ(alphaAt(run, QPoint(50 - 34, 50 + 34)), 0);

  // Three ticks of 40 / 400 fill 0.3 of the ring, or 108 degrees, which covers the upper right
  // sample and not the upper left. An offset of 18 both ways is about 25 from the centre, right on
  // the ring.
  YRotateLabel label(nullptr);
  label.resize(60, 60);
  label.setRunning(true, 400);  // 0.1 per tick
  for (int i = 0; i < 3; ++i) label.animate();
  // The white arc on the ring of radius 25 against the faint full circle.
  const int onRight = alphaAt(label, QPoint(30 + 18, 30 - 18)), onLeft = alphaAt(label, QPoint(30 - 18, 30 - 18));
  EXPECT_GT(onRight, 200);
  EXPECT_GT(onLeft, 0);
  EXPECT_LT(onLeft, 80);
}

}  // namespace
