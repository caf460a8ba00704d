/*
 * Tests the X11 display source, and the screen capturer built on it, against an Xvfb server of its
 * own with a 640x480 screen. The fixture starts the server and draws two windows at known places;
 * a test then changes the scene through windows_, opens the display and compares listings, pixels,
 * occlusion or the cursor with what was drawn. Positions are desktop coordinates, while pixels are
 * read relative to the captured picture, so expected values often need the offset taken off. The
 * two tests outside the fixture need no server.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/capture/desktop_capturer.h"
#include "platform/capture/display_source.h"
#include "tests/support/capture/pixels.h"
#include "tests/support/capture/x11_windows.h"
#include "tests/support/xvfb/xvfb_server.h"

namespace capture {
namespace {

using testing_support::pixelAt;
using webrtc::DesktopRect;

// Plain 0xRRGGBB as used for drawing. Captured pixels have the alpha byte set, which is why the
// comparisons add 0xff000000.
constexpr uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff;

class X11DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp() keeps the test body from running, so no test goes on without a
    // server.
    ASSERT_TRUE(xvfb_.start(640, 480, 24)) << xvfb_.error();
    windows_ = std::make_unique<testing_support::X11Windows>(xvfb_.display());
    ASSERT_TRUE(windows_->ok());
    // "Left" is red with a green right half; "Right" is blue, created later so it lies on top.
    left_ = windows_->create("Left window", 20, 30, 100, 60, kRed);
    windows_->fill(left_, 50, 0, 50, 60, kGreen);
    right_ = windows_->create("Right window", 300, 200, 80, 40, kBlue);
  }
  void TearDown() override {
    // The windows' connection is closed before the server stops, as Xlib by default ends the
    // process when a connection breaks under it.
    windows_.reset();
    xvfb_.stop();
  }
  // shm chooses between reading pixels through shared memory (XShm) and through XGetImage.
  std::shared_ptr<DisplaySource> open(bool shm = true) {
    auto source = openX11Display(xvfb_.display(), shm);
    EXPECT_TRUE(source);
    return source;
  }
  static std::vector<std::string> titles(const std::vector<WindowEntry>& list) {
    std::vector<std::string> out;
    for (const auto& w : list) out.push_back(w.title);
    return out;
  }

  testing_support::XvfbServer xvfb_;
  std::unique_ptr<testing_support::X11Windows> windows_;
  Window left_ = 0, right_ = 0;
};

TEST_F(X11DisplayTest, ListsScreensAndWindowsTopFirst) {
  auto source = open();
  std::vector<ScreenInfo> screens;
  ASSERT_TRUE(source->listScreens(&screens));
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_FALSE(screens[0].name.empty());
  EXPECT_EQ(screens[0].rect, DesktopRect::MakeWH(640, 480));
  EXPECT_EQ(source->desktopRect(), DesktopRect::MakeWH(640, 480));
  std::vector<WindowEntry> list;
  ASSERT_TRUE(source->listWindows(&list));
  EXPECT_EQ(titles(list), (std::vector<std::string>{"Right window", "Left window"}));
  // Window ids travel as int32_t through this interface, so X ids are cast on the way in and for
  // comparing.
  EXPECT_EQ(list[1].id, static_cast<int32_t>(left_));
  EXPECT_EQ(list[1].rect, DesktopRect::MakeXYWH(20, 30, 100, 60));
  // The listing on its own, with thumbnails and icons, for pickers.
  windows_->setIcons(left_, {16, 32, 24}, 0xff102000);
  auto listed = listWindows(*source, webrtc::DesktopSize(50, 50));
  ASSERT_EQ(listed.size(), 2u);
  ASSERT_TRUE(listed[1].thumbnail);
  // The thumbnail keeps the window's shape: 100x60 fitted into 50x50 is halved to 50x30. The
  // screen below shrinks to a tenth, 64x48.
  EXPECT_TRUE(listed[1].thumbnail->size().equals(webrtc::DesktopSize(50, 30)));
  // Of the icons of 16, 32 and 24 pixels the largest is taken, though it is not the last in the
  // list.
  EXPECT_EQ(listed[1].icon.width, 32);
  // The expected colour is the base plus 32, so it also tells that the pixels belong to that icon.
  EXPECT_EQ(listed[1].icon.pixels[0], 0xff102000u + 32);
  EXPECT_TRUE(listed[0].icon.empty());
  auto screenList = capture::listScreens(*source, webrtc::DesktopSize(64, 64));
  ASSERT_EQ(screenList.size(), 1u);
  ASSERT_TRUE(screenList[0].thumbnail);
  EXPECT_TRUE(screenList[0].thumbnail->size().equals(webrtc::DesktopSize(64, 48)));
}

TEST_F(X11DisplayTest, WindowManagerPropertiesWhenPresent) {
  windows_->unmap(right_);
  windows_->setWindowList("_NET_CLIENT_LIST_STACKING", {right_, left_});  // bottom to top
  auto source = open();
  std::vector<WindowEntry> list;
  ASSERT_TRUE(source->listWindows(&list));
  // The property lists from bottom to top and the result is turned round, so "Left window" comes
  // first here. An unmapped window is still listed, marked as minimized.
  EXPECT_EQ(titles(list), (std::vector<std::string>{"Left window", "Right window"}));
  EXPECT_TRUE(list[1].minimized);
  // An unmapped window gives a 1x1 picture.
  auto frame = source->captureWindow(static_cast<int32_t>(right_));
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->size().equals(webrtc::DesktopSize(1, 1)));
}

TEST_F(X11DisplayTest, WindowAndAreaPixelsMatchTheDrawing) {
  // Both ways of reading must give the same pictures.
  for (bool shm : {true, false}) {
    SCOPED_TRACE(shm ? "XShm" : "XGetImage");
    auto source = open(shm);
    auto frame = source->captureWindow(static_cast<int32_t>(left_));
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame->size().equals(webrtc::DesktopSize(100, 60)));
    EXPECT_EQ(frame->top_left(), webrtc::DesktopVector(20, 30));
    EXPECT_EQ(pixelAt(*frame, 0, 0), 0xff000000u | kRed);
    EXPECT_EQ(pixelAt(*frame, 49, 59), 0xff000000u | kRed);
    // The green half starts at column 50, so columns 49 and 50 are the two sides of the border.
    EXPECT_EQ(pixelAt(*frame, 50, 0), 0xff000000u | kGreen);
    auto area = source->captureArea(DesktopRect::MakeXYWH(10, 20, 120, 80));
    ASSERT_TRUE(area);
    EXPECT_EQ(pixelAt(*area, 5, 5), 0xff000000u);  // root background
    // The area starts at (10, 20) and the window at (20, 30), so the window's corner is at (10,
    // 10) in the picture. The point (69, 69) below is then column 59, row 59 of the window, in its
    // green half.
    EXPECT_EQ(pixelAt(*area, 10, 10), 0xff000000u | kRed);
    EXPECT_EQ(pixelAt(*area, 69, 69), 0xff000000u | kGreen);
    // An area reaching off the screen is clipped to it.
    auto clipped = source->captureArea(DesktopRect::MakeXYWH(600, 440, 100, 100));
    ASSERT_TRUE(clipped);
    // From (600, 440) only 40 columns and 40 rows are left on the 640x480 screen.
    EXPECT_TRUE(clipped->size().equals(webrtc::DesktopSize(40, 40)));
  }
}

TEST_F(X11DisplayTest, ClosedWindowIsGone) {
  auto source = open();
  const int32_t id = static_cast<int32_t>(right_);
  EXPECT_TRUE(source->isWindowUnoccluded(id, 0));
  EXPECT_TRUE(source->isWindowUnoccluded(static_cast<int32_t>(left_), 0));
  windows_->destroy(right_);
  // A window may close at any moment, so each call with a stale id must return a failure. Xlib's
  // default error handler would end the process on the bad id.
  EXPECT_FALSE(source->captureWindow(id));
  DesktopRect rect;
  EXPECT_FALSE(source->windowRect(id, &rect));
  EXPECT_FALSE(source->isWindowUnoccluded(id, 0));
  Image icon;
  EXPECT_FALSE(source->windowIcon(id, &icon));
  std::vector<WindowEntry> list;
  ASSERT_TRUE(source->listWindows(&list));
  EXPECT_EQ(titles(list), std::vector<std::string>{"Left window"});
}

TEST_F(X11DisplayTest, CoveredWindowIsOccluded) {
  // Covers 30x30 pixels well inside "Left window", which spans (20..119, 30..89).
  Window cover = windows_->create("Cover", 60, 40, 30, 30, kBlue);
  auto source = open();
  EXPECT_FALSE(source->isWindowUnoccluded(static_cast<int32_t>(left_), 0));
  // The second argument names a window that does not count as covering.
  EXPECT_TRUE(source->isWindowUnoccluded(static_cast<int32_t>(left_), static_cast<int32_t>(cover)));
  EXPECT_TRUE(source->raiseWindow(static_cast<int32_t>(left_)));
  EXPECT_TRUE(source->isWindowUnoccluded(static_cast<int32_t>(left_), 0));
}

TEST_F(X11DisplayTest, CompositedWindowIsReadWhole) {
  // With a compositor running, windows have off-screen pixels of their own, so covered parts can
  // be read too.
  ASSERT_TRUE(windows_->becomeCompositor());
  Window under = windows_->create("Under", 100, 100, 64, 32, kRed);
  windows_->fill(under, 32, 0, 32, 32, kGreen);
  // Lies over columns 20 to 49 of "Under" in all its rows, so both points checked below, (25, 10)
  // and (40, 10), are covered on the screen.
  windows_->create("Over", 120, 90, 30, 60, kBlue);
  auto source = open();
  EXPECT_FALSE(source->isWindowUnoccluded(static_cast<int32_t>(under), 0));
  auto frame = source->captureWindow(static_cast<int32_t>(under));
  ASSERT_TRUE(frame);
  ASSERT_TRUE(frame->size().equals(webrtc::DesktopSize(64, 32)));
  // Its own pixels where the other window covers it.
  EXPECT_EQ(pixelAt(*frame, 25, 10), 0xff000000u | kRed);
  EXPECT_EQ(pixelAt(*frame, 40, 10), 0xff000000u | kGreen);
}

TEST_F(X11DisplayTest, CursorIsComposedAtItsHotSpot) {
  windows_->setSquareCursor(left_, 6, 2);
  // The cursor was set on the left window only, so the pointer has to be over it; (40, 50) is in
  // its red half.
  windows_->warpPointer(40, 50);
  auto source = open();
  MouseCursor cursor;
  ASSERT_TRUE(source->cursor(&cursor));
  EXPECT_EQ(cursor.position, webrtc::DesktopVector(40, 50));
  // The hot spot is an offset inside the image, so the image's corner is drawn at 40 - 2 = 38 and
  // 50 - 2 = 48.
  EXPECT_EQ(cursor.hotspot, webrtc::DesktopVector(2, 2));
  ASSERT_EQ(cursor.image.width, 6);
  webrtc::DesktopCaptureOptions options;
  options.set_display(source);
  // release() gives the capturer and the cursor monitor up to the composer.
  webrtc::DesktopAndCursorComposer composer(webrtc::ScreenCapturer::Create(options).release(),
                                            webrtc::MouseCursorMonitor::CreateForScreen(options, -1).release());
  struct Out : webrtc::DesktopCapturer::Callback {
    void onCaptureCompleted(std::unique_ptr<webrtc::DesktopFrame> f) override { frame = std::move(f); }
    std::unique_ptr<webrtc::DesktopFrame> frame;
  } out;
  composer.Start(&out);
  composer.Capture(webrtc::DesktopRegion());
  ASSERT_TRUE(out.frame);
  // The square covers (38..43, 48..53); around it the red window shows.
  EXPECT_EQ(pixelAt(*out.frame, 38, 48), 0xffffffffu);
  EXPECT_EQ(pixelAt(*out.frame, 43, 53), 0xffffffffu);
  EXPECT_EQ(pixelAt(*out.frame, 37, 48), 0xff000000u | kRed);
  EXPECT_EQ(pixelAt(*out.frame, 44, 53), 0xff000000u | kRed);
  // Without the composer the cursor is not in the picture.
  auto plain = source->captureArea(DesktopRect::MakeWH(640, 480));
  // The same point with a plain capture shows the window, so the cursor is added by the composer
  // alone.
  EXPECT_EQ(pixelAt(*plain, 40, 50), 0xff000000u | kRed);
}

// The screen capture leaves out the excluded windows: where one shows, the picture is black;
// a window above it and the windows below it stay as they are.
TEST_F(X11DisplayTest, ExcludedWindowsAreLeftOutOfTheScreenPicture) {
  Window secret = windows_->create("Orlix Call", 40, 40, 100, 50, kBlue);
  Window over = windows_->create("Over", 120, 60, 40, 20, kGreen);  // covers the secret's right end
  webrtc::DesktopCaptureOptions options;
  options.set_display(open());
  auto capturer = webrtc::ScreenCapturer::Create(options);
  ASSERT_TRUE(capturer);
  struct Sink : webrtc::DesktopCapturer::Callback {
    void onCaptureCompleted(std::unique_ptr<webrtc::DesktopFrame> f) override { frame = std::move(f); }
    std::unique_ptr<webrtc::DesktopFrame> frame;
  } sink;
  capturer->Start(&sink);
  capturer->Capture(webrtc::DesktopRegion());
  ASSERT_TRUE(sink.frame);
  // Without an exclusion the window is in the picture, which shows that the black found later
  // comes from the setting.
  EXPECT_EQ(pixelAt(*sink.frame, 60, 60), 0xff000000u | kBlue);
  // By title (the window may appear after the setting) and by id.
  const struct {
    std::vector<std::string> titles;
    std::vector<int32_t> ids;
  } cases[] = {{{"Orlix Call"}, {}}, {{}, {static_cast<int32_t>(secret)}}};
  for (const auto& c : cases) {
    // Applies from the next capture on, without a restart. The new lists replace the earlier ones,
    // as the empty call at the end shows.
    capturer->SetExcludedWindows(c.titles, c.ids);
    capturer->Capture(webrtc::DesktopRegion());
    ASSERT_TRUE(sink.frame);
    const webrtc::DesktopFrame& f = *sink.frame;
    int blue = 0;
    // Counts over the window's whole rectangle, so a single pixel left showing would fail the
    // test.
    for (int y = 40; y < 90; ++y)
      for (int x = 40; x < 140; ++x) blue += pixelAt(f, x, y) == (0xff000000u | kBlue);
    EXPECT_EQ(blue, 0);
    EXPECT_EQ(pixelAt(f, 60, 60), 0xff000000u);
    EXPECT_EQ(pixelAt(f, 130, 70), 0xff000000u | kGreen);  // the window above
    EXPECT_EQ(pixelAt(f, 30, 40), 0xff000000u | kRed);     // "Left window" below
    EXPECT_EQ(pixelAt(f, 310, 210), 0xff000000u | kBlue);  // "Right window" is not excluded
  }
  // Cleared: the window is back in the picture.
  capturer->SetExcludedWindows({}, {});
  capturer->Capture(webrtc::DesktopRegion());
  ASSERT_TRUE(sink.frame);
  EXPECT_EQ(pixelAt(*sink.frame, 60, 60), 0xff000000u | kBlue);
  (void)over;
}

TEST(ScreenCaptureExclusion, OnlyTheUncoveredPartsOfAnExcludedWindowAreBlanked) {
  webrtc::BasicDesktopFrame frame(webrtc::DesktopSize(20, 10));
  // The window rectangles below are desktop coordinates, so this corner has to be taken off before
  // they fit the frame.
  frame.set_top_left(webrtc::DesktopVector(100, 50));  // a second screen's area
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      *reinterpret_cast<uint32_t*>(frame.GetFrameDataAtPos(webrtc::DesktopVector(x, y))) = 0xff123456;
  std::vector<WindowEntry> windows(4);  // top first
  windows[0].id = 1;
  // Columns 4 to 6 of the frame in all rows. It lies above the excluded window, so its pixels must
  // stay.
  windows[0].rect = DesktopRect::MakeXYWH(104, 50, 3, 10);  // above, splits the row
  windows[1].id = 2;
  // From x = 90 to 114 this is columns -10 to 14 of the frame in rows 2 and 3; the part left of
  // the frame has to be cut off.
  windows[1].rect = DesktopRect::MakeXYWH(90, 52, 25, 2);  // excluded, reaches off the frame
  windows[2].id = 3;
  // Would be columns 10 to 14 of rows 8 and 9, but a minimized window shows nothing, so nothing is
  // blanked for it.
  windows[2].rect = DesktopRect::MakeXYWH(110, 58, 5, 5);  // excluded but minimised
  windows[2].minimized = true;
  windows[3].id = 4;
  windows[3].rect = DesktopRect::MakeXYWH(100, 50, 20, 10);  // below, not excluded
  webrtc::ScreenCapturer::LeaveOutWindows(frame, windows, {}, {2, 3});
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      // Two pieces remain in rows 2 and 3, columns 0 to 3 and 7 to 14, with the window above
      // standing between them.
      const bool blank = (y == 2 || y == 3) && x < 15 && !(x >= 4 && x < 7);
      EXPECT_EQ(pixelAt(frame, x, y), blank ? 0xff000000u : 0xff123456u) << x << "," << y;
    }
}

TEST(X11DisplayNoServer, NoDisplayMeansNoScreensAndNoWindows) {
  EXPECT_FALSE(openX11Display(":999999"));
  auto source = emptyDisplay();
  // Both lists start with an entry, to show that the empty display clears them and reports
  // success, not failure.
  std::vector<ScreenInfo> screens{ScreenInfo()};
  std::vector<WindowEntry> windows{WindowEntry()};
  EXPECT_TRUE(source->listScreens(&screens));
  EXPECT_TRUE(source->listWindows(&windows));
  EXPECT_TRUE(screens.empty());
  EXPECT_TRUE(windows.empty());
  // With no screen there is no picture of any area, so the result is null.
  EXPECT_FALSE(source->captureArea(DesktopRect::MakeWH(10, 10)));
}

}  // namespace
}  // namespace capture
