/*
 * Checks the mini call window's placement, button pictures, title, duration colour, signals and
 * video. The tests of the window itself build their own instance from a caller() record, with null
 * for most collaborators. They call showMiniWindow() before looking at the title or the widgets,
 * because the content is built by the first show and not by the constructor. Results are read back
 * through the window's accessors, a signal spy or a grab of the painted renderer.
 */
#include "orlix_call_process/source/ui/1_1/ycallminimainwindow.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>

#include <cstring>
#include <memory>

#include "orlix_call_process/source/ui/control/renderwidget.h"
#include "orlix_call_process/source/ui/control/ybutton.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

namespace {

using namespace rora_call;

// The default empty alias lets a test give only a name, which the title then uses; a given alias
// takes the name's place there.
std::shared_ptr<YCallUserInfo> caller(const std::string& name, const std::string& alias = "") {
  auto user = std::make_shared<YCallUserInfo>();
  user->userId = 3;
  user->name = name;
  user->aliasName = alias;
  return user;
}

TEST(MiniWindowTest, PlacementTopRightOfThePrimaryScreen) {
  // The left edge is the screen width less 340: 1920 - 340 = 1580. With a window 300 wide, 40 stay
  // free on the right.
  EXPECT_EQ(YCallMiniMainWindow::geometryFor(1920), QRect(1580, 64, 300, 200));
  YCallMiniMainWindow window(nullptr, nullptr, 0, caller("Lan"), nullptr);
  window.showMiniWindow(1, nullptr, true);
  // The shown window is compared with the real screen, so the expected left edge is computed and
  // does not depend on the machine's resolution.
  const int width = QGuiApplication::primaryScreen()->geometry().width();
  EXPECT_EQ(window.geometry(), QRect(width - 340, 64, 300, 200));
  EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.renderer()->widget()->size(), QSize(300, 200));
}

// The buttons' pictures, by the names the window asks for.
TEST(MiniWindowTest, TheButtonPicturesExist) {
  // QIcon reports no error for a missing file, so only a null pixmap tells that a name is wrong.
  for (const char* name :
       {":/icon2/resources/offical-v2/endcall.png", ":/icon2/resources/offical-v2/endcall_disabled.png",
        ":/icon2/resources/offical-v2/endcall_selected.png", ":/icon/resources/offical/sharescreenon.png",
        ":/icon/resources/offical/sharescreenoff.png", ":/icon/resources/offical/icn-call-expandwindow@3x.png"})
    EXPECT_FALSE(QIcon(name).pixmap(40, 40).isNull()) << name;
}

TEST(MiniWindowTest, TitleUsesTheAliasAndASecondShowDoesNotRebuild) {
  // The expected titles are read from the same table, so the language has to be set before the
  // window asks for its texts.
  LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
  auto partner = caller("Lan");
  YCallMiniMainWindow window(nullptr, nullptr, 0, partner, nullptr);
  EXPECT_FALSE(window.isBuilt());
  window.showMiniWindow(1, nullptr, true);
  EXPECT_TRUE(window.isBuilt());
  EXPECT_EQ(window.windowTitle(), QString::fromStdWString(LocalizedTextTable::text(29)) + " - Lan");
  YButton* end = window.endButton();
  // Changed after the first show: the title must still end in "Lan" and the end button must keep
  // its address, so a second show neither builds again nor takes up the new alias.
  partner->aliasName = "Chi Lan";
  window.hide();
  window.showMiniWindow(2, nullptr, true);
  EXPECT_EQ(window.endButton(), end);
  EXPECT_EQ(window.windowTitle(), QString::fromStdWString(LocalizedTextTable::text(29)) + " - Lan");

  YCallMiniMainWindow aliased(nullptr, nullptr, 0, caller("Lan", "<i>Chi</i>"), nullptr);
  aliased.showMiniWindow(1, nullptr, true);
  // Markup in an alias must reach the title as literal characters.
  EXPECT_TRUE(aliased.windowTitle().endsWith(" - <i>Chi</i>"));
}

TEST(MiniWindowTest, QualityColoursTheDuration) {
  YCallMiniMainWindow window(nullptr, nullptr, 0, caller("Lan"), nullptr);
  window.showMiniWindow(0, nullptr, true);
  // Only the end of the style sheet is compared, so the colour has to stay its last rule, while
  // other rules may come before it.
  EXPECT_TRUE(window.durationLabel()->styleSheet().endsWith("color:rgb(245,166,35)"));
  window.updateCallQuality(2);
  EXPECT_TRUE(window.durationLabel()->styleSheet().endsWith("color:rgb(66,213,140)"));
  window.updateCallQuality(7);
  EXPECT_TRUE(window.durationLabel()->styleSheet().endsWith("color:rgb(66,213,140)")) << "unknown level keeps it";
  window.setDurationText("01:02");
  EXPECT_EQ(window.durationLabel()->text(), "01:02");
  EXPECT_EQ(window.shareButton()->isChecked(), false);
}

TEST(MiniWindowTest, DoubleClickAndMaximiseAskForTheCallWindow) {
  YCallMiniMainWindow window(nullptr, nullptr, 0, caller("Lan"), nullptr);
  window.showMiniWindow(1, nullptr, true);
  QSignalSpy spy(&window, &YCallMiniMainWindow::maximizeEvent);
  // The point is the middle of the 300 x 200 window. sendEvent() delivers at once, so the count
  // can be read without running the event loop.
  QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(150, 100), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &click);
  EXPECT_EQ(spy.count(), 1);
  // The spy keeps counting: one signal from the double click and one from the change of state make
  // 2.
  window.setWindowState(Qt::WindowMaximized);
  EXPECT_EQ(spy.count(), 2);
}

TEST(MiniWindowTest, ShowsTheCallerRendererFramesOrThePicture) {
  auto* callerView = new RenderWidget(nullptr, 2, nullptr, nullptr);
  auto callerRenderer = std::make_shared<RenderWidgetWrapper>(callerView);
  webrtc::VideoFrame frame;
  // The strides equal the plane widths, 64 for Y and 32 for U and V, so the rows have no padding
  // and the sizes set below fill the planes exactly.
  frame.CreateEmptyFrame(64, 48, 64, 32, 32);
  auto* buffer = static_cast<webrtc::I420Buffer*>(frame.video_frame_buffer().get());
  // Y 81, U 90, V 240 is pure red in limited-range BT.601, hence the high red and low green
  // expected below.
  std::memset(buffer->MutableDataY(), 81, 64 * 48);
  std::memset(buffer->MutableDataU(), 90, 32 * 24);
  std::memset(buffer->MutableDataV(), 240, 32 * 24);
  // The frame is given before the window exists and none follows, so the red in the mini window
  // must come from what the caller's renderer already holds.
  callerRenderer->renderFrame(frame);

  YCallMiniMainWindow window(nullptr, callerRenderer, 0, caller("Lan"), nullptr);
  window.showMiniWindow(1, nullptr, true);
  auto* view = static_cast<RenderWidget*>(window.renderer()->widget());
  const QColor c = view->grab().toImage().pixelColor(150, 100);
  EXPECT_GT(c.red(), 150);
  EXPECT_LT(c.green(), 90);
  window.setPartnerVideoShown(false);
  EXPECT_TRUE(window.renderer()->isShowDefaultImage());
  window.setPartnerVideoShown(true);
  EXPECT_FALSE(window.renderer()->isShowDefaultImage());
}

}  // namespace
