/*
 * Exercises the two device menus, YMenuMic for microphones and speakers and YMenuCam for cameras,
 * with real mouse clicks on their rows. A click writes the choice into the shared device record,
 * reports it with kind 0 and closes the menu. Giving a menu another record updates its rows, and
 * the two differ here: microphone rows that disappear are deleted, while camera rows are hidden
 * and used again. The last tests check placement and drawing.
 */
#include "kestro_process/source/ui/control/device/ymenusetting.h"

#include <gtest/gtest.h>

#include <QTest>

#include "kestro_process/source/kestro_process/signalsender.h"
#include "tests/kestro_process/source/ui/control/device/device_fixtures.h"
#include "tests/kestro_process/source/ui/control/screenshot.h"

namespace kestro_native {
namespace {

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The placement test computes with this 900 x 600 size, so both have to change together.
    window.resize(900, 600);
    window.show();
    devices = makeDevices();
  }
  QWidget window;
  std::shared_ptr<YCallDevice> devices;
  DeviceReports reports;
};

TEST_F(MenuTest, AutomaticSpeakerChecksOnlyItsDefaultRow) {
  // The record still names {spk-0} as its speaker. The flag outranks it, so the row of that
  // speaker must stay unchecked while the default row is checked.
  devices->autoAudioOutput = true;
  YMenuMic menu(&reports, devices, &window);
  EXPECT_TRUE(menu.speakerDefault()->isChecked());
  EXPECT_FALSE(menu.speakerRow("{spk-0}")->isChecked());
  EXPECT_FALSE(menu.speakerRow("{spk-1}")->isChecked());
  EXPECT_FALSE(menu.microDefault()->isChecked());
  EXPECT_TRUE(menu.microRow("{mic-0}")->isChecked());
  EXPECT_FALSE(menu.microRow("{mic-1}")->isChecked());
}

TEST_F(MenuTest, MicrophoneRowsFollowTheRecordsList) {
  YMenuMic menu(&reports, devices, &window);
  // A QPointer turns null when its object is destroyed, so the test can watch the row go without
  // holding a dangling pointer.
  QPointer<ItemMenu> gone = menu.microRow("{mic-1}");
  ASSERT_TRUE(gone);
  auto next = makeDevices();
  next->otherMics.erase(next->otherMics.begin() + 1);
  menu.setCurrentDevice(next);
  EXPECT_EQ(menu.microRow("{mic-1}"), nullptr);
  // deleteLater() only posts an event. No event loop runs here, so the deferred deletions are sent
  // by hand; until then the row is out of the menu but still alive.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(gone);
  std::vector<std::string> order;
  for (const auto& e : menu.microList()) order.push_back(e->guid);
  EXPECT_EQ(order, (std::vector<std::string>{"{mic-0}", "{mic-2}"}));

  // Surviving rows keep their place and the returning microphone is appended. The menu's order can
  // therefore differ from the record's, which has {mic-1} in the middle.
  menu.setCurrentDevice(makeDevices());  // it comes back: a new row at the end
  order.clear();
  for (const auto& e : menu.microList()) order.push_back(e->guid);
  EXPECT_EQ(order, (std::vector<std::string>{"{mic-0}", "{mic-2}", "{mic-1}"}));
  ASSERT_NE(menu.microRow("{mic-1}"), nullptr);
  EXPECT_FALSE(menu.microRow("{mic-1}")->isHidden());
}

TEST_F(MenuTest, MicrophoneChoiceAndDefaultReportKindZeroAndClose) {
  YMenuMic menu(&reports, devices, &window);
  menu.showAtAnchor();
  ASSERT_TRUE(menu.isVisible());
  QTest::mouseClick(menu.microRow("{mic-2}"), Qt::LeftButton);
  EXPECT_FALSE(menu.isVisible());
  EXPECT_EQ(devices->defaultMic->guid, "{mic-2}");
  EXPECT_FALSE(devices->autoAudioInput);
  menu.showAtAnchor();
  QTest::mouseClick(menu.microDefault(), Qt::LeftButton);
  EXPECT_TRUE(devices->autoAudioInput);
  // Choosing the default row sets only the flag. The explicit microphone stays in the record, so
  // it is not lost when automatic choice is on.
  EXPECT_EQ(devices->defaultMic->guid, "{mic-2}");
  EXPECT_EQ(reports.kinds(), (std::vector<int>{0, 0}));
}

TEST_F(MenuTest, SettingsRowOpensTheDevicePopup) {
  YMenuMic menu(&reports, devices, &window);
  int asked = 0;
  auto c = QObject::connect(SignalSender::instance(), &SignalSender::actionShowDeviceSettingPopup, [&] { ++asked; });
  menu.showAtAnchor();
  QTest::mouseClick(menu.settingsItem(), Qt::LeftButton);
  // The signal sender is a singleton that outlives the test, and the lambda refers to a local
  // variable. Left connected, a later signal would write to a dead stack slot.
  QObject::disconnect(c);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(menu.isVisible());
  EXPECT_TRUE(reports.reports.empty());
}

TEST_F(MenuTest, CamerasSharingAnIdGetTheirOwnRows) {
  // Both cameras have the id "dup", so the name has to be part of the key. With the id alone they
  // would share one row, and the check mark could not tell Left from Right.
  devices->otherCameras = {std::make_shared<YVideoDevice>("dup", "Left"),
                           std::make_shared<YVideoDevice>("dup", "Right")};
  devices->defaultCamera = std::make_shared<YVideoDevice>("dup", "Right");
  YMenuCam menu(nullptr, nullptr, devices, &reports, &window);
  menu.refresh();
  ASSERT_NE(menu.rowOf("dup", "Left"), nullptr);
  ASSERT_NE(menu.rowOf("dup", "Right"), nullptr);
  EXPECT_NE(menu.rowOf("dup", "Left"), menu.rowOf("dup", "Right"));
  EXPECT_TRUE(menu.rowOf("dup", "Right")->isChecked());
  EXPECT_FALSE(menu.rowOf("dup", "Left")->isChecked());

  menu.showAtAnchor();
  QTest::mouseClick(menu.rowOf("dup", "Left"), Qt::LeftButton);
  EXPECT_EQ(devices->defaultCamera->name, "Left");
  EXPECT_FALSE(menu.isVisible());
  // The click changed the record; the check marks are compared after the rows have been brought in
  // line with it.
  menu.refresh();
  EXPECT_TRUE(menu.rowOf("dup", "Left")->isChecked());
  EXPECT_FALSE(menu.rowOf("dup", "Right")->isChecked());
}

TEST_F(MenuTest, CameraRowsAreKeptHiddenAndReusedAndAnEmptyListChangesNothing) {
  YMenuCam menu(nullptr, nullptr, devices, &reports, &window);
  menu.refresh();
  ItemMenu* usb = menu.rowOf("cam1", "USB camera");
  ASSERT_NE(usb, nullptr);
  EXPECT_FALSE(usb->isHidden());
  auto one = makeDevices();
  one->otherCameras.pop_back();
  menu.setCurrentDevice(one);
  // Same pointer as before: the row of the missing camera was hidden, not deleted and built anew.
  EXPECT_EQ(menu.rowOf("cam1", "USB camera"), usb);
  EXPECT_TRUE(usb->isHidden());
  auto none = makeDevices();
  none->otherCameras.clear();
  // An empty camera list is ignored, so the rows stay as the previous record left them: the USB
  // row hidden and the front camera visible. Hiding all rows here would fail the check on cam0.
  menu.setCurrentDevice(none);
  EXPECT_TRUE(usb->isHidden());
  EXPECT_FALSE(menu.rowOf("cam0", "Front camera")->isHidden());
  menu.setCurrentDevice(makeDevices());
  EXPECT_EQ(menu.rowOf("cam1", "USB camera"), usb);
  EXPECT_FALSE(usb->isHidden());
}

TEST_F(MenuTest, ChoosingTheCheckedCameraStillReportsAndCloses) {
  YMenuCam menu(nullptr, nullptr, devices, &reports, &window);
  menu.refresh();
  menu.showAtAnchor();
  // cam0 is already the chosen camera, so a menu that reacted only to changes would stay open and
  // send nothing.
  QTest::mouseClick(menu.rowOf("cam0", "Front camera"), Qt::LeftButton);
  EXPECT_EQ(reports.kinds(), (std::vector<int>{0}));
  EXPECT_FALSE(menu.isVisible());
}

TEST_F(MenuTest, MenusArePlacedAboveTheAnchor) {
  YMenuCam cam(nullptr, nullptr, devices, &reports, &window);
  cam.refresh();
  const int camHeight = cam.contentHeight();
  // The menu is centred in the window, counting it as at least 310 wide, and then moved 80 to the
  // left. Its bottom ends 65 above the window's lower edge: with a content height of 222 the top
  // lies at 600 - 222 - 65 = 313. The result is in screen coordinates because the menu is placed
  // on the screen.
  EXPECT_EQ(cam.placement(),
            window.mapToGlobal(QPoint((900 - std::max(cam.width(), 310)) / 2 - 80, 600 - camHeight - 65)));
  // header 31 + two rows 31 + preview 95 + 34
  EXPECT_EQ(camHeight, 31 * 3 + 95 + 34);
  YMenuMic mic(&reports, devices, &window);
  // Ten lines of 31, plus 2 and 20, come to 332.
  EXPECT_EQ(mic.contentHeight(), 31 * 10 + 2 + 20);
}

TEST_F(MenuTest, PicturesOfBothMenus) {
  YMenuMic mic(&reports, devices, &window);
  mic.showAtAnchor();
  const QImage shot = testing_support::shoot(&mic, "menu_audio");
  // The picture has to be at least 310 + 2 + 14 + 5 = 331 high.
  EXPECT_GE(shot.height(), 31 * 10 + 2 + 14 + 5);  // rows and separators within the margins
  EXPECT_EQ(shot.pixelColor(mic.width() / 2, mic.height() / 2), QColor(Qt::white));
  YMenuCam cam(nullptr, nullptr, devices, &reports, &window);
  cam.refresh();
  cam.showAtAnchor();
  const QImage camShot = testing_support::shoot(&cam, "menu_camera");
  // Rows, preview and margins all fit: nothing is cut off.
  EXPECT_GE(cam.height(), cam.contentHeight());
  // A point near the top edge, in the middle of the width, must already show the white background.
  EXPECT_EQ(camShot.pixelColor(cam.width() / 2, 5), QColor(Qt::white));
}

}  // namespace
}  // namespace kestro_native
