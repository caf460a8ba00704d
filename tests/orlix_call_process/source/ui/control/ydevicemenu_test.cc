// Menu mode of the device-setting widgets: the rows built from the device record, the row
// choices and their setting codes, the speaker's settings row, and the popup presentation
// (embedded menu, placement after a refill, no still-out timer).
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "orlix_call_process/source/ui/control/yactionitem.h"
#include "orlix_call_process/source/ui/control/ycamerasetting.h"
#include "orlix_call_process/source/ui/control/ydevicesettingparts.h"
#include "orlix_call_process/source/ui/control/ymenusetting.h"
#include "orlix_call_process/source/ui/control/ymicrosetting.h"
#include "orlix_call_process/source/ui/control/yspeakersetting.h"

namespace rora_call {
namespace {

// One menu line: "text" for a disabled row, "+text" for an enabled one, "*" after it for the
// check icon, "----" for a separator.
std::vector<std::string> menuLines(YSettingObject& widget) {
  std::vector<std::string> lines;
  // Reading the layout gives every row in display order, including the disabled rows and
  // separators that the index used by press() leaves out.
  QLayout* rows = widget.deviceMenu()->rowsLayout();
  for (int i = 0; i < rows->count(); ++i) {
    QWidget* w = rows->itemAt(i)->widget();
    // Layout items that are neither a row nor a frame add no line. A spacer has a null widget, and
    // qobject_cast turns null into null.
    if (auto* row = qobject_cast<YActionItem*>(w)) {
      // Device rows have no icon but the check icon.
      const bool checked = row->isEnabled() && !row->iconLabel()->pixmap(Qt::ReturnByValue).isNull();
      lines.push_back((row->isEnabled() ? "+" : "") + row->text().toStdString() +
                      (checked ? "*" : ""));
    } else if (qobject_cast<QFrame*>(w)) {
      lines.push_back("----");
    }
  }
  return lines;
}

// The enabled row `index` pressed with the mouse.
void press(YSettingObject& widget, int index) {
  // The index skips the title and the separators. In the speaker menu 0 and 1 are the devices, 2
  // is the default row, and 3 is the settings row beyond the separator.
  QWidget* row = widget.deviceMenu()->itemAt(index);
  // A fatal check leaves only this helper. The press is skipped, but the calling test goes on and
  // its own checks still run.
  ASSERT_TRUE(row) << "row " << index;
  QTest::mousePress(row, Qt::LeftButton);
}

std::string text(int id) { return localizedText(id).toStdString(); }

YCallDevice::Ptr record() {
  // Every call builds a fresh record, so edits do not leak between tests. The camera in use is a
  // separate object equal to otherCameras[1], while the microphone and speaker in use share their
  // list entry's pointer.
  auto r = std::make_shared<YCallDevice>();
  r->otherCameras = {std::make_shared<YVideoDevice>("v0", "Built-in"),
                     std::make_shared<YVideoDevice>("v1", "USB camera")};
  r->defaultCamera = std::make_shared<YVideoDevice>("v1", "USB camera");
  r->otherMics = {std::make_shared<YAudioDevice>(0, "Desk mic", "in.desk"),
                  std::make_shared<YAudioDevice>(1, "Headset", "in.head")};
  r->defaultMic = r->otherMics[1];
  r->otherSpeakers = {std::make_shared<YAudioDevice>(0, "Monitor", "out.mon"),
                      std::make_shared<YAudioDevice>(1, "Headphones", "out.head")};
  r->defaultSpeaker = r->otherSpeakers[0];
  return r;
}

TEST(DeviceMenu, CameraRowsTable) {
  // The edit changes a fresh record before the widget is built. It is a plain function pointer, so
  // only lambdas without captures fit. The last two numbers are the expected device count and the
  // checked row, with -1 for none.
  struct Case {
    const char* name;
    void (*edit)(YCallDevice&);
    std::vector<std::string> lines;
    int count, chosen;
  };
  const Case cases[] = {
      {"camera in use checked in list order", [](YCallDevice&) {},
       {text(207), "+Built-in", "+USB camera*"}, 2, 1},
      {"no camera", [](YCallDevice& r) { r.otherCameras.clear(); }, {text(207), text(132)}, 0, -1},
      {"cameras but none in use", [](YCallDevice& r) { r.defaultCamera.reset(); }, {text(207)}, 0, -1},
      {"camera in use not listed", [](YCallDevice& r) { r.defaultCamera->name = "Gone"; },
       {text(207), "+Built-in", "+USB camera"}, 2, -1},
  };
  for (const auto& k : cases) {
    auto r = record();
    // Matching needs both id and name. Renaming the camera in use to "Gone" leaves its id at "v1",
    // yet no row is checked, while both cameras stay enabled and counted. With no camera in use,
    // the listed ones are not shown at all and the count is 0.
    k.edit(*r);
    YCameraSetting camera(nullptr, {}, false, 0, nullptr, r);
    camera.initMenuMode();
    EXPECT_EQ(menuLines(camera), k.lines) << k.name;
    EXPECT_EQ(camera.countDevice(), k.count) << k.name;
    EXPECT_EQ(camera.chosenRow(), k.chosen) << k.name;
  }
}

TEST(DeviceMenu, CameraRowChoiceReportsOnceAndMovesTheCheck) {
  auto r = record();
  YCameraSetting camera(nullptr, {}, false, 0, nullptr, r);
  camera.initMenuMode();
  QSignalSpy saved(&camera, &YSettingObject::saveNewSetting);
  // Row 1 is the camera in use, so the first press lands on the row that already has the check.
  press(camera, 1);
  EXPECT_EQ(saved.count(), 0) << "the checked row is already the choice";
  press(camera, 0);
  ASSERT_EQ(saved.count(), 1);
  EXPECT_EQ(saved[0][1].toInt(), YSettingObject::kCameraChanged);
  EXPECT_EQ(r->defaultCamera->id, "v0");
  EXPECT_EQ(r->defaultCamera->name, "Built-in");
  EXPECT_EQ(menuLines(camera), (std::vector<std::string>{text(207), "+Built-in*", "+USB camera"}));
  // Pressing the new choice again must stay silent, which shows that the press itself moved the
  // remembered choice from row 1 to row 0.
  press(camera, 0);
  EXPECT_EQ(saved.count(), 1);

  // A refill follows the record and reports nothing; a stale choice does not survive it.
  r->defaultCamera = std::make_shared<YVideoDevice>("v1", "USB camera");
  // The record was changed from outside the widget, and the refill moves the choice back to row 1.
  // That is why the next press on row 0 counts as a new choice.
  camera.fillDeviceMenu();
  EXPECT_EQ(camera.chosenRow(), 1);
  EXPECT_EQ(saved.count(), 1);
  press(camera, 0);
  EXPECT_EQ(saved.count(), 2) << "row 0 is no longer the choice";
}

TEST(DeviceMenu, MicrophoneRowsAndDefaultDevice) {
  auto r = record();
  // The record still names "Headset" as its microphone, but this flag takes priority: the check
  // goes to the default row and to no device.
  r->autoAudioInput = true;
  YMicroSetting micro(nullptr, r);
  micro.initMenuMode();
  // With the default device in use no microphone carries the check icon.
  EXPECT_EQ(menuLines(micro), (std::vector<std::string>{text(209), "+Desk mic", "+Headset",
                                                        "+" + text(67) + "*", "----"}));
  QSignalSpy saved(&micro, &YSettingObject::saveNewSetting);
  press(micro, 2);
  EXPECT_EQ(saved.count(), 0) << "the checked default row changes nothing";
  press(micro, 0);
  ASSERT_EQ(saved.count(), 1);
  EXPECT_EQ(saved[0][1].toInt(), YSettingObject::kMicrophoneChanged);
  EXPECT_FALSE(r->autoAudioInput);
  EXPECT_EQ(r->defaultMic->guid, "in.desk");
  // Choosing the default row sets the flag and leaves defaultMic alone. When the flag is cleared
  // by hand below, the check returns to "Desk mic", the microphone chosen before.
  press(micro, 2);
  ASSERT_EQ(saved.count(), 2);
  EXPECT_TRUE(r->autoAudioInput);

  r->autoAudioInput = false;
  micro.updateLanguage();
  EXPECT_EQ(saved.count(), 2) << "a refill reports nothing";
  EXPECT_EQ(menuLines(micro), (std::vector<std::string>{text(209), "+Desk mic*", "+Headset",
                                                        "+" + text(67), "----"}));
  // Only the list is emptied; defaultMic still points to a device. The menu then shows one
  // disabled row and drops the default row, but the separator stays.
  r->otherMics.clear();
  micro.fillDeviceMenu();
  EXPECT_EQ(menuLines(micro), (std::vector<std::string>{text(209), text(135), "----"}));
  EXPECT_EQ(micro.countDevice(), 0);
}

TEST(DeviceMenu, SpeakerRowsAndTheSettingsRow) {
  auto r = record();
  YSpeakerSetting speaker(nullptr, r);
  speaker.initMenuMode();
  EXPECT_EQ(menuLines(speaker),
            (std::vector<std::string>{text(208), "+Monitor*", "+Headphones", "+" + text(68), "----",
                                      "+" + text(188)}));
  QSignalSpy saved(&speaker, &YSettingObject::saveNewSetting);
  QSignalSpy settings(&speaker, &YSpeakerSetting::settingOptionClicked);
  // The settings row has its own signal. Neither the record nor the chosen speaker is touched by
  // it.
  press(speaker, 3);
  EXPECT_EQ(settings.count(), 1);
  EXPECT_EQ(saved.count(), 0) << "the settings row only asks for the settings";
  press(speaker, 2);
  ASSERT_EQ(saved.count(), 1);
  EXPECT_EQ(saved[0][1].toInt(), YSettingObject::kSpeakerChanged);
  EXPECT_TRUE(r->autoAudioOutput);
  // Picking a device after the default row clears autoAudioOutput again, so the flag and the
  // chosen speaker change together.
  press(speaker, 1);
  ASSERT_EQ(saved.count(), 2);
  EXPECT_FALSE(r->autoAudioOutput);
  ASSERT_TRUE(r->defaultSpeaker);
  EXPECT_EQ(r->defaultSpeaker->guid, "out.head");

  r->otherSpeakers.clear();
  speaker.fillDeviceMenu();
  EXPECT_EQ(menuLines(speaker),
            (std::vector<std::string>{text(208), text(148), "----", "+" + text(188)}));
}

TEST(DeviceMenu, PopupPresentation) {
  auto r = record();
  QWidget window;
  window.setGeometry(100, 100, 800, 600);
  QWidget anchor(&window);
  anchor.setGeometry(380, 520, 40, 40);
  window.show();
  auto* micro = new YMicroSetting(&window, r);
  auto* speaker = new YSpeakerSetting(&window, r);
  // The popup is placed first and switched to menu mode afterwards, so its size changes after
  // placement. The speaker is attached to it before its own menu is built.
  micro->showFloating(&anchor, 2);
  micro->initMenuMode();
  speaker->attachTo(micro);
  speaker->initMenuMode();

  EXPECT_TRUE(micro->isMenuMode());
  EXPECT_FALSE(micro->comboBox()->isVisible());
  EXPECT_FALSE(micro->statusRow()->isVisible());
  EXPECT_FALSE(micro->deviceMenu()->isPositioning()) << "embedded";
  EXPECT_EQ(micro->width(), 310);
  EXPECT_EQ(micro->deviceMenu()->itemAt(0)->height(), 30);
  QCoreApplication::processEvents();  // the queued size and placement steps
  const QPoint centre = anchor.mapToGlobal(anchor.rect().center());
  // The expected point uses the size the popup has after the queued steps, so a placement worked
  // out from the earlier size would fail here.
  EXPECT_EQ(micro->pos(), settingAnchorPoint(centre, anchor.width(), micro->size(), 2));
  EXPECT_TRUE(speaker->deviceMenu()->isVisible());

  // Menu mode keeps the popup up while the mouse is away; the owner closes it.
  micro->timerOutCount();
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(micro, &leave);
  EXPECT_FALSE(micro->stillOutTimer()->isActive());

  // The status row stays as it was in menu mode.
  const QString before = micro->statusText()->text();
  // An empty list would normally give the status row its missing-microphone text, so an unchanged
  // text shows that menu mode skips the update.
  r->otherMics.clear();
  micro->checkMissingState();
  EXPECT_EQ(micro->statusText()->text(), before);
  // Both are children of the window. Deleting them by hand takes them out of its child list, so
  // the window does not delete them again. The speaker goes before the widget it is attached to.
  delete speaker;
  delete micro;
}

}  // namespace
}  // namespace rora_call
