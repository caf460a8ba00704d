// The long-page frame, its preview and side bar on the offscreen platform over a synthetic desktop.
#include "capture_tool/long_page/long_page.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <climits>
#include <deque>
#include <memory>

#include "platform/desktop/desktop_grab.h"

namespace NS_ScrollCaptureApp {
namespace {

// Checks the long-page frame without a real capture: pages come from a queue and the desktop from
// a fake grabber with known screens. The previewer tests pull pages straight through loadNextPage
// and check scaling, stacking and joining. The selector tests build a whole frame, call
// onPageCaptured to play the arrival of a page, then look at geometry, rendered pixels and emitted
// signals. Solid colours make it possible to tell from a single pixel which page or layer was
// drawn. The last test reads the application's real clipboard object.
QPixmap solidPage(int w, int h, const QColor& color) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  return QPixmap::fromImage(image);
}

// Hands out queued pages, then nothing.
class QueuedLoader : public IPageLoader {
 public:
  explicit QueuedLoader(std::deque<QPixmap> pages) : pages_(std::move(pages)) {}
  // Each call allocates a new pixmap and keeps no pointer to it, so freeing it falls to the
  // caller. An empty queue gives a null pointer, whereas a queued null QPixmap comes back as a
  // valid pointer to an empty picture; the two cases reach the previewer differently.
  QPixmap* loadNextPage() override {
    if (pages_.empty()) return nullptr;
    auto* page = new QPixmap(pages_.front());
    pages_.pop_front();
    return page;
  }
  std::deque<QPixmap> pages_;
};

// Replaces the page request with a counter, so a click on the capture button can be observed
// without anyone answering it. Tests that need a page call onPageCaptured themselves.
class TestSelector : public BaseSelectorWidget {
 public:
  TestSelector(IPageLoader* loader, const QRect& hole, const desktop::DesktopGrabber& grabber)
      : BaseSelectorWidget(loader, hole, nullptr, grabber) {}
  int requests = 0;

 protected:
  void loadNextPage() override { ++requests; }
};

TEST(LongPagePreviewerTest, ScaleAndSizeFollowThePages) {
  struct Case {
    std::vector<QSize> pages;
    int scale;
    int width;
    int addedHeight;  // beyond the header
  };
  // The expected scales fit width / 160 + 1 in whole numbers: 159 gives 1, 160 gives 2, 1920 gives
  // 13. The preview is the scaled width plus 8, so 1920 / 13 = 147 becomes 155. Heights are
  // rounded down page by page: two pages of 7 px add 0 + 0, although 14 / 13 would be 1.
  const Case cases[] = {
      {{{1920, 1080}}, 13, 155, 83},
      {{{1920, 1080}, {1920, 500}}, 13, 155, 83 + 38},
      {{{1920, 7}, {1920, 7}}, 13, 155, 0},
      {{{800, 600}}, 6, 141, 100},
      {{{159, 40}}, 1, 167, 40},
      {{{160, 40}}, 2, 88, 20},
  };
  for (const Case& c : cases) {
    std::deque<QPixmap> pages;
    for (const QSize& s : c.pages) pages.push_back(solidPage(s.width(), s.height(), Qt::gray));
    LongPagePreviewer previewer(QRect(300, 100, 400, 300), nullptr);
    previewer.setPageLoader(new QueuedLoader(pages));
    for (size_t i = 0; i < c.pages.size(); ++i) ASSERT_TRUE(previewer.loadNextPage());
    EXPECT_FALSE(previewer.loadNextPage());
    // The font height depends on the machine, so the header is computed here and not written as a
    // number. The sum is cut to a whole number once, at the end, which makes it the font height
    // plus 22.
    const int header = int(double(previewer.headerFontHeight() + 12) + 0.1 + 6.0 + 4.0);
    EXPECT_EQ(previewer.scale(), c.scale) << c.pages[0].width();
    EXPECT_EQ(previewer.previewWidth(), c.width);
    EXPECT_EQ(previewer.previewHeight(), header + c.addedHeight);
    EXPECT_EQ(previewer.size(), QSize(c.width, header + c.addedHeight));
  }
}

TEST(LongPagePreviewerTest, OnlyPagesOfTheFirstWidthAreStacked) {
  LongPagePreviewer previewer(QRect(0, 0, 10, 10), nullptr);
  EXPECT_FALSE(previewer.loadNextPage());  // no loader
  // Refused pages are used up as well, so the four loads below meet the four pictures in order:
  // empty, 800 wide, 640 wide, 800 wide.
  previewer.setPageLoader(new QueuedLoader({QPixmap(), solidPage(800, 600, Qt::red), solidPage(640, 600, Qt::green),
                                            solidPage(800, 300, Qt::blue)}));
  // An unreadable clipboard image is refused and does not fix the width.
  EXPECT_FALSE(previewer.loadNextPage());
  // -1 means that no width is fixed yet; the next usable page sets it.
  EXPECT_EQ(previewer.pageWidth(), -1);
  EXPECT_TRUE(previewer.loadNextPage());
  EXPECT_FALSE(previewer.loadNextPage());
  EXPECT_TRUE(previewer.loadNextPage());
  EXPECT_EQ(previewer.pageCount(), 2);
  // Only the two 800 px wide pages count: 600 + 300.
  EXPECT_EQ(previewer.totalHeight(), 900);
}

TEST(LongPagePreviewerTest, PagesJoinInArrivalOrder) {
  LongPagePreviewer previewer(QRect(0, 0, 10, 10), nullptr);
  // With no pages there is nothing to join and the result is null. Otherwise the caller owns the
  // returned pixmap, hence the unique_ptr below.
  EXPECT_EQ(previewer.mergePages(), nullptr);
  const QColor colors[] = {Qt::red, Qt::green, Qt::blue};
  std::deque<QPixmap> pages;
  for (const QColor& c : colors) pages.push_back(solidPage(800, 600, c));
  previewer.setPageLoader(new QueuedLoader(pages));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(previewer.loadNextPage());
  std::unique_ptr<QPixmap> merged(previewer.mergePages());
  ASSERT_TRUE(merged);
  ASSERT_EQ(merged->size(), QSize(800, 1800));
  const QImage image = merged->toImage();
  // Testing the first and last row of each page catches a seam that is off by one: page 1 must
  // fill rows 600 to 1199 exactly.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(image.pixelColor(400, i * 600), colors[i]);
    EXPECT_EQ(image.pixelColor(799, i * 600 + 599), colors[i]);
  }
}

TEST(LongPagePreviewerTest, SixthPageIsAcceptedAndCounted) {
  std::deque<QPixmap> pages(6, solidPage(320, 100, Qt::white));
  LongPagePreviewer previewer(QRect(0, 0, 10, 10), nullptr);
  previewer.setPageLoader(new QueuedLoader(pages));
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(previewer.loadNextPage());
  EXPECT_EQ(previewer.pageCount(), 6);
  // The preview paints its header band and the pages below it.
  const QImage shot = previewer.grab().toImage();
  EXPECT_EQ(shot.pixelColor(1, 1), QColor(0x22, 0x22, 0x22));
  // The first page starts below the header text, at the font height plus 18; sampling 2 px further
  // down stays clear of the edge.
  const int firstPageTop = int(previewer.headerFontHeight() + 12 + 6.1);
  EXPECT_EQ(shot.pixelColor(10, firstPageTop + 2), QColor(Qt::white));
}

// Thin text strokes survive the scale-down: a page of one-pixel black and white stripes turns into even
// grey, not into a few surviving black or white lines.
TEST(LongPagePreviewerTest, PagesAreScaledDownSmoothly) {
  QImage stripes(800, 600, QImage::Format_RGB32);
  for (int y = 0; y < stripes.height(); ++y)
    for (int x = 0; x < stripes.width(); ++x) stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  LongPagePreviewer previewer(QRect(300, 100, 400, 300), nullptr);
  previewer.setPageLoader(new QueuedLoader({QPixmap::fromImage(stripes)}));
  ASSERT_TRUE(previewer.loadNextPage());
  ASSERT_GT(previewer.scale(), 2);
  const QImage shot = previewer.grab().toImage();
  const int top = int(previewer.headerFontHeight() + 12 + 6.1);
  // At 800 px the scale is 6, so a smooth reduction mixes about three black and three white
  // columns into a middle grey, while picking single columns would give 0 or 255. The 8 px left
  // out at each side keep the borders out of the count, and a tenth of the points may miss the
  // range.
  int grey = 0, count = 0;
  for (int x = 8; x < previewer.previewWidth() - 8; ++x, ++count) {
    const int g = qGray(shot.pixel(x, top + 20));
    grey += g > 60 && g < 195;
  }
  EXPECT_GT(grey, count * 9 / 10);
}

class SelectorTest : public ::testing::Test {
 protected:
  // Two screens side by side; the hole is the chat client's content.
  desktop::FakeDesktopGrabber grabber_{{QRect(0, 0, 800, 600), QRect(800, 0, 640, 480)}};
  const QRect hole_{QRect(300, 100, 400, 300)};
};

TEST_F(SelectorTest, FrameCoversTheDesktopAndPlacesItsControlsAtTheHole) {
  TestSelector frame(new QueuedLoader({}), hole_, grabber_);
  // The second screen is only 480 high, but the frame spans the bounding rectangle of both,
  // including the strip below it that belongs to no screen.
  EXPECT_EQ(frame.screenRect(), QRect(0, 0, 1440, 600));
  EXPECT_EQ(frame.geometry(), QRect(0, 0, 1440, 600));
  EXPECT_TRUE(frame.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(frame.windowFlags() & Qt::FramelessWindowHint);
  // QRect::right() and bottom() are the last pixel inside, here 699 and 399, so the bar starts at
  // x 703 and y 219. Its 180 px hold four buttons of 45.
  EXPECT_EQ(frame.sideBar()->geometry(), QRect(hole_.right() + 4, hole_.bottom() - 180, 45, 180));
  // 22 is half of the button's 45 px height, so the button straddles the bottom edge of the hole.
  EXPECT_EQ(frame.captureButton()->pos(), QPoint(300 + 200 - 75, hole_.bottom() - 22));
  EXPECT_EQ(frame.captureButton()->size(), QSize(150, 45));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(frame.sideBar()->button(i)->size(), QSize(45, 45));
}

TEST_F(SelectorTest, FrameShowsTheDimmedDesktopAroundAClearHole) {
  TestSelector frame(new QueuedLoader({}), hole_, grabber_);
  frame.sideBar()->hide();
  frame.captureButton()->hide();
  QImage shot(frame.size(), QImage::Format_ARGB32);
  // Starting from full transparency lets a pixel the frame never paints be recognised by its alpha
  // of 0.
  shot.fill(Qt::transparent);
  frame.render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  const QImage dimmed = frame.dimmedDesktop()->toImage();
  // The last point, 1200,550, lies in the strip below the shorter screen, which the dimmed copy
  // must cover too.
  const QPoint outside[] = {{10, 10}, {500, 50}, {1000, 300}, {100, 500}, {500, 550}, {1200, 550}};
  for (const QPoint& p : outside) EXPECT_EQ(shot.pixel(p), dimmed.pixel(p)) << p.x() << "," << p.y();
  // Without this the comparison above would also pass if the copy were not dimmed at all.
  EXPECT_NE(QColor(dimmed.pixel(10, 10)), QColor(desktop::FakeDesktopGrabber::patternColor(0, 10, 10)));
  // The hole is cut out of the window's shape: nothing of the frame is drawn there.
  EXPECT_FALSE(frame.mask().contains(QPoint(500, 250)));
  EXPECT_TRUE(frame.mask().contains(QPoint(500, hole_.top())));
  EXPECT_EQ(qAlpha(shot.pixel(500, 250)), 0);
  EXPECT_EQ(QColor(shot.pixel(500, hole_.top())).rgb(), QColor(0x00, 0x68, 0xff).rgb());
}

// A position from the client far off the desktop, partly off it, or none at all, still gives a frame
// that paints: the dimmed desktop everywhere outside the hole, and the hole itself kept clear.
TEST_F(SelectorTest, HolesOffTheDesktopOrEmptyStillPaint) {
  // INT_MAX - 500 leaves room for the 400 px width: the right edge is INT_MAX - 101, so the
  // rectangle itself does not overflow and only arithmetic on top of it is put to the test.
  const QRect holes[] = {QRect(), QRect(-5000, -5000, 10, 10), QRect(100000, 100000, 400, 300),
                         QRect(1400, 550, 400, 300), QRect(INT_MAX - 500, INT_MAX - 500, 400, 300)};
  for (const QRect& hole : holes) {
    SCOPED_TRACE(QString("hole %1,%2 %3x%4").arg(hole.x()).arg(hole.y()).arg(hole.width()).arg(hole.height()).toStdString());
    TestSelector frame(new QueuedLoader({solidPage(400, 100, Qt::red)}), hole, grabber_);
    frame.onPageCaptured();
    EXPECT_EQ(frame.previewer()->pageCount(), 1);
    frame.sideBar()->hide();
    frame.captureButton()->hide();
    frame.previewer()->hide();
    QImage shot(frame.size(), QImage::Format_ARGB32);
    shot.fill(Qt::transparent);
    frame.render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const QImage dimmed = frame.dimmedDesktop()->toImage();
    ASSERT_EQ(dimmed.size(), shot.size());
    // The frame's 2 px outline (for an empty hole, drawn at its corner).
    const QRect outline(hole.left() - 3, hole.top() - 3, std::max(hole.width(), 0) + 6, std::max(hole.height(), 0) + 6);
    // Shrinking a null rectangle would turn it inside out, and QRect::contains still matches
    // points in such a rectangle, so it is replaced by an empty one. The 3 px margin keeps the
    // outline out of the inside points.
    const QRect inside = hole.isNull() ? QRect() : hole.adjusted(3, 3, -3, -3);
    int checked = 0, wrong = 0, insideChecked = 0;
    // The steps of 23 and 29 px sample 27 rows by 50 columns, 1350 points, instead of every pixel.
    for (int y = 1; y < shot.height(); y += 23)
      for (int x = 1; x < shot.width(); x += 29) {
        const QPoint p(x, y);
        if (inside.contains(p)) {
          ++insideChecked;
          EXPECT_LE(qAlpha(shot.pixel(p)), 1) << x << "," << y;
        } else if (!outline.contains(p)) {
          ++checked;
          if (shot.pixel(p) != dimmed.pixel(p)) ++wrong;
        }
      }
    // Guards against a pass in which hardly any point was compared.
    EXPECT_GT(checked, 100);
    EXPECT_EQ(wrong, 0) << "of " << checked << " points outside the hole";
    // Of these holes only this one has sampled points inside the desktop: its visible corner is 40
    // by 50 px and holds the points at x 1422.
    if (hole == QRect(1400, 550, 400, 300)) {
      EXPECT_GT(insideChecked, 0);
    }
  }
}

TEST_F(SelectorTest, SideBarCommands) {
  TestSelector frame(new QueuedLoader({solidPage(200, 50, Qt::red), solidPage(200, 70, Qt::blue)}), hole_, grabber_);
  frame.show();
  QSignalSpy forward(&frame, &BaseSelectorWidget::forwardClicked);
  QSignalSpy edit(&frame, &BaseSelectorWidget::editButtonClickedEvent);
  QSignalSpy exit(&frame, &BaseSelectorWidget::exitClicked);
  std::vector<std::unique_ptr<QPixmap>> received;
  // The signals carry a raw pointer that the receiver must free. Each click has to deliver its own
  // pixmap, or two entries would delete the same one.
  auto keep = [&received](QPixmap* p) { received.emplace_back(p); };
  QObject::connect(&frame, &BaseSelectorWidget::forwardClicked, keep);
  QObject::connect(&frame, &BaseSelectorWidget::editButtonClickedEvent, keep);
  auto click = [&frame](int i) { QTest::mouseClick(frame.sideBar()->button(i), Qt::LeftButton, {}, QPoint(20, 20)); };
  // No page yet: only cancel does anything.
  for (int i = 0; i < 3; ++i) click(i);
  EXPECT_EQ(forward.count() + edit.count(), 0);
  frame.onPageCaptured();
  frame.onPageCaptured();
  click(BtnForward);
  click(BtnDraw);
  click(BtnCrop);
  click(BtnCancel);
  EXPECT_EQ(forward.count(), 1);
  // Draw and crop both arrive through the edit signal, so two clicks give two signals.
  EXPECT_EQ(edit.count(), 2);
  EXPECT_EQ(exit.count(), 1);
  ASSERT_EQ(received.size(), 3u);
  // Each result is the joined picture of both pages: 50 + 70 = 120 px high.
  for (const auto& p : received) EXPECT_EQ(p->size(), QSize(200, 120));
}

TEST_F(SelectorTest, PreviewSitsLeftOfTheHoleLevelWithItsBottom) {
  TestSelector frame(new QueuedLoader({solidPage(1920, 1080, Qt::red)}), hole_, grabber_);
  frame.show();
  EXPECT_FALSE(frame.previewer()->isVisible());
  frame.onPageCaptured();
  LongPagePreviewer* p = frame.previewer();
  EXPECT_TRUE(p->isVisible());
  // 155 is the preview width for a 1920 px page, and 4 px separate it from the hole, which puts it
  // at x 141.
  EXPECT_EQ(p->x(), hole_.left() - 4 - 155);
  EXPECT_EQ(p->y() + p->height(), hole_.bottom());
  // Nothing more on the clipboard: nothing moves.
  const QRect before = p->geometry();
  frame.onPageCaptured();
  EXPECT_EQ(p->geometry(), before);
}

TEST_F(SelectorTest, CaptureButtonAsksForAPageEachClick) {
  TestSelector frame(new QueuedLoader({}), hole_, grabber_);
  frame.show();
  ButtonCapture* button = frame.captureButton();
  // Press and release are sent separately to see the pressed state in between; together they make
  // the first request and mouseClick makes the second.
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(button->isPressed());
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_FALSE(button->isPressed());
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(frame.requests, 2);
}

TEST(ClipboardPageLoaderTest, ReadsOnlyImages) {
  ClipboardPageLoader loader;
  QApplication::clipboard()->setText("not an image");
  // Text on the clipboard must give null and not an empty pixmap.
  EXPECT_EQ(loader.loadNextPage(), nullptr);
  QImage image(30, 20, QImage::Format_RGB32);
  image.fill(Qt::cyan);
  QApplication::clipboard()->setImage(image);
  std::unique_ptr<QPixmap> page(loader.loadNextPage());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->size(), QSize(30, 20));
  EXPECT_EQ(page->toImage().pixelColor(5, 5), QColor(Qt::cyan));
  // The clipboard is shared by the whole application, so the picture is removed before another
  // test can load it.
  QApplication::clipboard()->clear();
}

}  // namespace
}  // namespace NS_ScrollCaptureApp
