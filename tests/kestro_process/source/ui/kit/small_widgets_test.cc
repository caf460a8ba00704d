/*
 * Runs the small kit widgets offscreen or on screen and checks the sizes, texts and visibility
 * they settle on. The badge and overlay tests drive a parent window, while the paragraph tests
 * type or set text and read back the height, the length limit and the overlay scroll bar. Steps
 * that depend on a resize or a new layout process the pending events before they measure. Limit
 * notices go through a toast manager that runs on a manual clock, so no test waits for real time.
 */
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/smallwidgets.h"
#include "kestro_process/source/ui/kit/ytoast.h"
#include "orlix_call_process/source/ui/control/verticalscrollbar.h"
#include "tests/kestro_process/source/ui/control/screenshot.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QCoreApplication>
#include <QTest>
#include <QTextEdit>
#include <QTextDocument>
#include <QLabel>
#include <QImage>

namespace kestro_native {
namespace {

TEST(UnreadBadgeTest, CountsAndText) {
  QWidget parent;
  parent.show();
  YIconUnread badge(&parent);
  badge.setCount(0);
  EXPECT_FALSE(badge.isVisible());
  badge.setCount(3);
  EXPECT_TRUE(badge.isVisible());
  // Counts up to 5 are printed as they are and larger ones collapse to "5+", so 6 and 120 read the
  // same. A negative count is not capped: -1 prints "-1" and, unlike 0, leaves the badge visible.
  const struct {
    int count;
    const char* text;
  } cases[] = {{3, "3"}, {5, "5"}, {6, "5+"}, {120, "5+"}, {-1, "-1"}};
  for (const auto& c : cases) EXPECT_EQ(YIconUnread::badgeText(c.count), c.text) << c.count;
  badge.setCount(-1);
  EXPECT_TRUE(badge.isVisible());
}

TEST(OverlayTest, FollowsTheWindowSize) {
  QWidget window;
  window.resize(500, 400);
  window.show();
  YNoNetworkOverlay overlay(&window);
  overlay.showOverlay();
  EXPECT_EQ(overlay.size(), QSize(500, 400));
  window.resize(900, 650);
  QCoreApplication::processEvents();
  EXPECT_EQ(overlay.size(), QSize(900, 650));
  EXPECT_TRUE(overlay.message()->isReadOnly());
}

// The no-network overlay: the disconnected-screen picture above the message, the message box as
// tall as its text after every resize of the window.
TEST(OverlayTest, NoNetworkShowsItsPictureAndFitsTheMessage) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  YNoNetworkOverlay overlay(&window);
  overlay.showOverlay();
  QCoreApplication::processEvents();
  QLabel* icon = overlay.findChild<QLabel*>();
  const QImage picture = icon ? icon->pixmap(Qt::ReturnByValue).toImage() : QImage();
  EXPECT_EQ(picture.size(), QSize(48, 48));
  // One clearly red, mostly opaque pixel is enough, so the scan stops at the first hit. A colour
  // such as (230, 60, 60) passes, while grey or white fails on its green and blue parts.
  bool red = false;
  for (int y = 0; y < picture.height() && !red; ++y)
    for (int x = 0; x < picture.width() && !red; ++x) {
      const QColor c = picture.pixelColor(x, y);
      red = c.alpha() > 128 && c.red() > 200 && c.green() < 140 && c.blue() < 140;
    }
  EXPECT_TRUE(red) << "the crossed-out screen, not a signal bar";
  QTextEdit* message = overlay.message();
  // The expected height is the document height rounded to a whole pixel plus 3, so 40.4 gives 43.
  // It is computed anew on every call, because a wider window can wrap the text differently.
  const auto fitted = [message] {
    return static_cast<int>(std::lround(message->document()->size().height())) + 3;
  };
  EXPECT_EQ(message->height(), fitted());
  EXPECT_LT(message->height(), 60) << "no empty space under the text";
  window.resize(1000, 700);
  QCoreApplication::processEvents();
  EXPECT_EQ(message->height(), fitted());
  EXPECT_GE(message->height(), message->document()->size().height()) << "the whole text shows";
  testing_support::shoot(&window, "no_network_overlay");
}

// The manager takes the clock's address, so the clock is declared before it and destroyed after
// it. The window too outlives the manager that points at it.
class ParagraphLimitTest : public ::testing::Test {
 protected:
  ManualKitTimer clock;
  QWidget window;
  YToastManager toasts{&clock};
};

TEST_F(ParagraphLimitTest, TextOfExactlyMaxLengthIsAccepted) {
  window.show();
  toasts.setParentWidget(&window);
  YParagraph p(&window);
  p.setReadOnly(false);
  p.setMaxLength(5);
  p.setToastManager(&toasts);
  p.show();
  p.setFocus();
  QTest::keyClicks(&p, "abcde");
  EXPECT_EQ(p.toPlainText(), "abcde");
  EXPECT_EQ(toasts.currentToast(), nullptr);
  // This would be the sixth character: it is dropped and a toast reports it, whereas reaching
  // exactly five raised none.
  QTest::keyClicks(&p, "f");
  EXPECT_EQ(p.toPlainText(), "abcde");
  ASSERT_NE(toasts.currentToast(), nullptr);
  // A maximum of 0 means no limit, not an empty text, so the next key is accepted.
  p.setMaxLength(0);
  QTest::keyClicks(&p, "g");
  EXPECT_EQ(p.toPlainText(), "abcdeg");
}

TEST(ParagraphTest, LineHeightsAndGrowth) {
  EXPECT_EQ(YParagraph::lineHeightFor(20), 30);
  EXPECT_EQ(YParagraph::lineHeightFor(16), 24);
  // Sizes 20 and 16 give one and a half times the size; 14 would give 21 that way, but 22 is
  // expected.
  EXPECT_EQ(YParagraph::lineHeightFor(14), 22);
  QWidget window;
  window.resize(300, 300);
  window.show();
  YParagraph p(&window);
  p.resize(200, 10);
  p.setText("one line");
  const int oneLine = p.height();
  EXPECT_NEAR(oneLine, 22, 2);
  p.setText("one\ntwo\nthree");
  // Three lines at 22 px make 66; the tolerance leaves room for font differences. The initial
  // height of 10 is not kept.
  EXPECT_NEAR(p.height(), 66, 4);
}

}  // namespace
}  // namespace kestro_native

namespace kestro_native {
namespace {

TEST(ParagraphScrollBarTest, OverlayBarOnlyWhenTheTextOverflows) {
  QWidget window;
  window.resize(400, 400);
  window.show();
  YParagraph grows(&window);
  grows.setFixedWidth(200);
  grows.show();
  grows.setText("one");
  const int oneLine = grows.height();
  grows.setText("one\ntwo\nthree");
  EXPECT_GT(grows.height(), oneLine);  // a read-only paragraph takes its text's height
  ASSERT_NE(grows.overlayScrollBar(), nullptr);
  // The bar exists from the start but stays hidden, because the paragraph has grown to fit and
  // nothing overflows.
  EXPECT_FALSE(grows.overlayScrollBar()->isVisible());
  EXPECT_EQ(grows.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  YParagraph editor(&window);
  editor.setReadOnly(false);
  editor.setFixedSize(200, 60);
  editor.show();
  QStringList lines;
  // Thirty lines cannot fit into the fixed 60 px, so this editable paragraph has to scroll instead
  // of growing.
  for (int i = 0; i < 30; ++i) lines << QString("line %1").arg(i);
  editor.setPlainText(lines.join('\n'));
  QCoreApplication::processEvents();
  EXPECT_TRUE(editor.overlayScrollBar()->isVisible());
  // With this much text a proportional handle would be only a few pixels tall, so the minimum of
  // 40 decides.
  EXPECT_GE(editor.overlayScrollBar()->handleHeight(), 40);
  EXPECT_EQ(editor.overlayScrollBar()->width(), 8);
}

}  // namespace
}  // namespace kestro_native
