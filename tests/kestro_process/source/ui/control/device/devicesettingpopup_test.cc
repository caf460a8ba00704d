/*
 * Drives the device popup through its camera, microphone and speaker widgets and compares the
 * reports that reach the recorder. The widgets write a choice into the shared device record
 * straight away; what differs is when it is reported, at once or on Save. Cancel and the close
 * button put the record back to the state it had when the popup opened and report that as well.
 * Other tests cover refilling the lists by code, replacing the record, and the layout.
 */
#include "kestro_process/source/ui/control/device/ydevicesettingpopup.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QScrollArea>
#include <QSlider>

#include "kestro_process/source/ui/control/device/ycamerasetting.h"
#include "kestro_process/source/ui/control/device/ymicrosetting.h"
#include "kestro_process/source/ui/control/device/yspeakersetting.h"
#include "kestro_process/source/ui/kit/ymodal.h"
#include "orlix_call_process/source/ui/control/verticalscrollbar.h"
#include "orlix_call_process/source/ui/control/ypushbutton.h"
#include "tests/kestro_process/source/ui/control/device/device_fixtures.h"
#include "tests/kestro_process/source/ui/control/screenshot.h"

namespace kestro_native {
namespace {

class DevicePopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(800, 700);
    window.show();
    devices = makeDevices();
    popup = new YDeviceSettingPopup(devices, nullptr, false, 0, nullptr, &reports, &window);
    // The lambda captures the fixture and has no context object, so the connection lasts as long
    // as the popup.
    QObject::connect(popup, &YDeviceSettingPopup::actionClosePopup, [this] { ++closes; });
    popup->showModal();
  }
  // The popup keeps pointers to the recorder, which as a later member is destroyed before the
  // window. Leaving the deletion to the parent window would let the popup outlive the recorder.
  // Deleting it here also takes it off the window's list of children, so it is not freed twice.
  void TearDown() override { delete popup; }

  void save() { popup->modalBody()->primary()->click(); }
  void cancel() { popup->modalBody()->secondary()->click(); }

  QWidget window;
  std::shared_ptr<YCallDevice> devices;
  DeviceReports reports;
  YDeviceSettingPopup* popup = nullptr;
  int closes = 0;
};

TEST_F(DevicePopupTest, CameraChoiceIsReportedAtOnceAndCancelRestoresItWithKindZero) {
  // The camera list has no "Default device" row, so index 1 is the second camera.
  popup->cameraWidget()->comboBox()->setCurrentIndex(1);
  ASSERT_EQ(reports.kinds(), (std::vector<int>{0}));
  EXPECT_EQ(reports.reports[0].camera, "cam1");
  cancel();
  EXPECT_FALSE(popup->isVisible());
  // The second report is needed because cam1 was already reported; restoring the record alone
  // would leave the receiver with the wrong camera.
  ASSERT_EQ(reports.kinds(), (std::vector<int>{0, 0}));
  EXPECT_EQ(reports.reports[1].camera, "cam0");
  EXPECT_EQ(devices->defaultCamera->id, "cam0");
  EXPECT_EQ(closes, 1);
}

TEST_F(DevicePopupTest, SpeakerChoiceWaitsForSave) {
  popup->speakerWidget()->comboBox()->setCurrentIndex(2);  // "Default device", Speakers, Headphones
  EXPECT_TRUE(reports.reports.empty());
  // The record already holds the new speaker although nothing was reported: only the report waits.
  EXPECT_EQ(devices->defaultSpeaker->guid, "{spk-1}");
  save();
  ASSERT_EQ(reports.kinds(), (std::vector<int>{0}));
  EXPECT_EQ(reports.reports[0].speaker, "{spk-1}");
  EXPECT_EQ(closes, 1);
}

// A speaker choice rides along with the next camera report; Cancel must take it back too.
TEST_F(DevicePopupTest, CancelReportsEveryDevicePutBack) {
  popup->speakerWidget()->comboBox()->setCurrentIndex(2);
  popup->cameraWidget()->comboBox()->setCurrentIndex(1);
  // A refill puts the chosen camera first, so the rows become cam1, cam0 and index 1 now means
  // cam0.
  popup->cameraWidget()->fillDeviceMenu();
  popup->cameraWidget()->comboBox()->setCurrentIndex(1);  // back to cam0, still with the new speaker
  ASSERT_EQ(reports.kinds(), (std::vector<int>{0, 0}));
  EXPECT_EQ(reports.reports[1].camera, "cam0");
  EXPECT_EQ(reports.reports[1].speaker, "{spk-1}");
  // The camera is back at its first value by now, but the second report carried {spk-1}. Comparing
  // only the camera would miss that and leave the receiver on the wrong speaker.
  cancel();
  ASSERT_EQ(reports.kinds(), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(reports.reports[2].speaker, "{spk-0}");
}

TEST_F(DevicePopupTest, VolumeIsReportedAtEveryStepAndOnceMoreOnSave) {
  QSlider* slider = popup->speakerWidget()->volumeSlider();
  // The slider starts at 120 from the record, so both calls change the value and give one report
  // of kind 1 each.
  slider->setValue(121);
  slider->setValue(122);
  ASSERT_EQ(reports.kinds(), (std::vector<int>{1, 1}));
  EXPECT_EQ(reports.reports[1].volume, 122);
  save();
  EXPECT_EQ(reports.kinds(), (std::vector<int>{1, 1, 1}));
}

TEST_F(DevicePopupTest, CancelRestoresVolumeAndAutomaticMicrophone) {
  // A jump from 120 to 200 is a single change of value and gives a single report, whatever the
  // distance.
  popup->speakerWidget()->volumeSlider()->setValue(200);
  popup->microWidget()->comboBox()->setCurrentIndex(0);  // "Default device"
  EXPECT_TRUE(devices->autoAudioInput);
  ASSERT_EQ(reports.kinds(), (std::vector<int>{1, 0}));
  cancel();
  EXPECT_FALSE(devices->autoAudioInput);
  EXPECT_EQ(devices->speakerVolume, 120);
  // The first two entries come from the changes and the last two from Cancel, which reports the
  // devices (0) before the volume (1).
  ASSERT_EQ(reports.kinds(), (std::vector<int>{1, 0, 0, 1}));
  EXPECT_FALSE(reports.reports[2].autoIn);
  EXPECT_EQ(reports.reports[3].volume, 120);
}

TEST_F(DevicePopupTest, SaveWithNothingChangedSendsNothing) {
  save();
  EXPECT_TRUE(reports.reports.empty());
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(popup->isVisible());
}

TEST_F(DevicePopupTest, CloseButtonCancels) {
  popup->cameraWidget()->comboBox()->setCurrentIndex(1);
  // Same result as Cancel: one report for the choice and one for the way back.
  popup->modalBody()->onCloseClicked();
  EXPECT_EQ(reports.kinds(), (std::vector<int>{0, 0}));
  EXPECT_EQ(devices->defaultCamera->id, "cam0");
}

TEST_F(DevicePopupTest, DeviceListCodesRefillOnlyTheirVisibleWidget) {
  devices->otherCameras.push_back(std::make_shared<YVideoDevice>("cam2", "Third"));
  devices->otherMics.push_back(std::make_shared<YAudioDevice>(3, "Fourth", "{mic-3}"));
  QComboBox* cameras = popup->cameraWidget()->comboBox();
  QComboBox* micros = popup->microWidget()->comboBox();
  // None of these codes may refill a list. The record now has three cameras and four microphones,
  // while the boxes still show two cameras and "Default device" plus three microphones.
  for (int code : {0, 5, 6, 9, 10, 13}) popup->updateDeviceList(code);
  EXPECT_EQ(cameras->count(), 2);
  EXPECT_EQ(micros->count(), 4);
  popup->updateDeviceList(12);
  EXPECT_EQ(cameras->count(), 3);
  EXPECT_EQ(micros->count(), 4);
  // The microphone box gets "Default device" plus four microphones, which makes five rows.
  popup->updateDeviceList(3);
  EXPECT_EQ(micros->count(), 5);
  EXPECT_TRUE(reports.reports.empty());

  // With three microphones left in the record a refill would give four rows. The count staying at
  // five shows that the hidden widget was skipped.
  popup->microWidget()->hide();
  devices->otherMics.pop_back();
  popup->updateDeviceList(4);
  EXPECT_EQ(micros->count(), 5);
}

TEST_F(DevicePopupTest, NewRecordGoesToTheWidgetsWithoutNewSnapshot) {
  auto other = makeDevices();
  other->defaultCamera = std::make_shared<YVideoDevice>("cam1", "USB camera");
  popup->updateCurrentDevice(other);
  // Compares pointers: the widget has to work on the very record it was given, since a copy would
  // cut it off from later changes.
  EXPECT_EQ(popup->cameraWidget()->deviceRecord(), other);
  // The chosen camera is listed first, so row 0 shows that the list was rebuilt for the new
  // record.
  EXPECT_EQ(popup->cameraWidget()->comboBox()->itemText(0), "USB camera");
  EXPECT_TRUE(reports.reports.empty());
  save();  // the record now differs from the snapshot
  EXPECT_EQ(reports.kinds(), (std::vector<int>{0}));
}

TEST_F(DevicePopupTest, PictureHasTheThreeWidgetsAndUnclippedButtons) {
  const QImage shot = testing_support::shoot(popup->modalBody(), "device_popup");
  ASSERT_FALSE(shot.isNull());
  for (QWidget* button : {static_cast<QWidget*>(popup->modalBody()->primary()),
                          static_cast<QWidget*>(popup->modalBody()->secondary())}) {
    // The button's corner is translated into the body's coordinates, as its own geometry is
    // relative to its direct parent. contains() then needs the whole rectangle inside.
    const QRect r(button->mapTo(popup->modalBody(), QPoint(0, 0)), button->size());
    EXPECT_TRUE(popup->modalBody()->rect().contains(r));
  }
  EXPECT_EQ(popup->cameraWidget()->width(), 400);
  EXPECT_GT(popup->scrollArea()->widget()->height(), 400);  // the column scrolls
  testing_support::shoot(popup->speakerWidget(), "speaker_setting");
  testing_support::shoot(popup->microWidget(), "micro_setting");
}

// The overlay bar runs along the scroll area's right edge, also after the area changes its size.
TEST_F(DevicePopupTest, OverlayScrollBarFollowsTheAreasRightEdge) {
  QScrollArea* area = popup->scrollArea();
  // Only direct children are searched, so a bar belonging to something inside the scrolled content
  // is not picked up by mistake.
  auto* bar = area->findChild<VerticalScrollbar*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(bar, nullptr);
  // The three widths are computed before the loop starts, so both offsets count from the first
  // width: 400 would give 400, 437 and 377.
  for (int width : {area->width(), area->width() + 37, area->width() - 23}) {
    SCOPED_TRACE(width);
    area->resize(width, area->height());
    // Lets events posted by the resize run before the bar is measured.
    QCoreApplication::processEvents();
    // QRect::right() is left + width - 1, so in an area 437 wide a bar touching the edge ends at
    // 436.
    EXPECT_EQ(bar->geometry().right(), area->width() - 1);
    EXPECT_EQ(bar->width(), 8);
    EXPECT_EQ(bar->height(), area->height());
  }
}

}  // namespace
}  // namespace kestro_native
