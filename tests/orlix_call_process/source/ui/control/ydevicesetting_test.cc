// The device-setting widgets: popup placement, the microphone list and its setting codes, the
// status row states, wheel and volume handling, fades and the dialog presentation.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QAbstractItemView>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "orlix_call_process/source/ui/control/ydevicesettingparts.h"
#include "orlix_call_process/source/ui/control/ymicrosetting.h"

namespace rora_call {
namespace {

// The names are only for display; the tests recognise a device by its guid.
std::shared_ptr<YAudioDevice> audio(int id, const char* name, const char* guid) {
  return std::make_shared<YAudioDevice>(id, name, guid);
}

// The microphone in use shares the pointer of the first list entry, and it is set even when
// autoInput is true, so a test can tell the two settings apart. Each call returns a separate
// record.
YCallDevice::Ptr twoMics(bool autoInput) {
  auto record = std::make_shared<YCallDevice>();
  record->otherMics = {audio(0, "Desk mic", "alsa_input.desk"), audio(1, "Headset", "alsa_input.head")};
  record->defaultMic = record->otherMics[0];
  record->autoAudioInput = autoInput;
  record->micVolume = 120;
  return record;
}

TEST(SettingAnchorPoint, PlacementTable) {
  const QPoint c(500, 400);
  const QSize size(300, 200);  // W/2 = 150
  const int a = 40;
  // Codes 0 to 2 put the popup above the anchor: its top is 400 - 244 = 156, so with a height of
  // 200 it ends at 356, 44 above the centre. Codes 3 to 5 start 45 below the centre. The left edge
  // moves from 461 to 241 over codes 0 to 2 and from 240 back to 460 over codes 3 to 5. Any other
  // code tried here returns the centre unchanged.
  struct Case { int code; QPoint expected; } cases[] = {
      {0, {500 - 39, 400 - 244}}, {1, {500 - 149, 400 - 244}}, {2, {500 - 259, 400 - 244}},
      {3, {500 - 260, 445}},      {4, {500 - 150, 445}},       {5, {500 - 40, 445}},
      {6, c},                     {-1, c},
  };
  for (const auto& k : cases)
    EXPECT_EQ(settingAnchorPoint(c, a, size, k.code), k.expected) << "code " << k.code;
}

TEST(YMicroSetting, ListStartsWithDefaultDeviceAndReportsChoices) {
  auto record = twoMics(true);
  YMicroSetting widget(nullptr, record);
  QSignalSpy saved(&widget, &YSettingObject::saveNewSetting);
  QComboBox* combo = widget.comboBox();
  // Two microphones give three rows because the default device has a row of its own, which
  // countDevice() leaves out.
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), localizedText(67));
  EXPECT_EQ(combo->itemText(1), "Desk mic");
  EXPECT_EQ(combo->itemText(2), "Headset");
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(widget.countDevice(), 2);
  EXPECT_EQ(widget.volumeSlider()->value(), 120);
  EXPECT_EQ(saved.count(), 0) << "filling the list reports nothing";

  // Row 2 is otherMics[1], one further down than its list position because of the default row.
  // Choosing it also clears the automatic flag.
  combo->setCurrentIndex(2);
  ASSERT_EQ(saved.count(), 1);
  EXPECT_EQ(saved[0][1].toInt(), YSettingObject::kMicrophoneChanged);
  EXPECT_FALSE(record->autoAudioInput);
  EXPECT_EQ(record->defaultMic->guid, "alsa_input.head");

  combo->setCurrentIndex(0);
  ASSERT_EQ(saved.count(), 2);
  EXPECT_EQ(saved[1][1].toInt(), YSettingObject::kMicrophoneChanged);
  EXPECT_TRUE(record->autoAudioInput);
  EXPECT_EQ(record->defaultMic->guid, "alsa_input.head") << "the last microphone stays";

  // A refill (language change, device update) lists the chosen microphone second.
  widget.updateLanguage();
  EXPECT_EQ(saved.count(), 2);
  // The microphone held in defaultMic comes first among the devices, so "Headset" moves up to row
  // 1. The current row is still 0, because the automatic flag is set.
  EXPECT_EQ(combo->itemText(1), "Headset");
  EXPECT_EQ(combo->currentIndex(), 0);
}

TEST(YMicroSetting, StatusRowStates) {
  // The text is an id for localizedText. The enabled flag covers three things at once: the combo
  // box, the volume slider, and whether the level row is shown.
  struct Case {
    const char* name;
    bool haveMics;
    bool unusable;
    int text;
    const char* style;
    bool enabled;
  } cases[] = {
      {"missing", false, false, 138, kStatusBadStyle, false},
      {"unusable", true, true, 137, kStatusBadStyle, true},
      {"ready", true, false, 136, kStatusGoodStyle, true},
  };
  for (const auto& k : cases) {
    auto record = twoMics(false);
    // The microphone in use must be reset as well; its shared pointer would otherwise keep the
    // device alive after the list is cleared.
    if (!k.haveMics) {
      record->otherMics.clear();
      record->defaultMic.reset();
    }
    record->micUnusable = k.unusable;
    YMicroSetting widget(nullptr, record);
    QSignalSpy rearrange(&widget, &YSettingObject::boudingDialogReArrage);
    widget.checkMissingState();
    EXPECT_EQ(rearrange.count(), 1) << k.name;
    EXPECT_EQ(widget.statusText()->text(), localizedText(k.text)) << k.name;
    EXPECT_EQ(widget.statusRow()->styleSheet(), k.style) << k.name;
    EXPECT_EQ(widget.comboBox()->isEnabled(), k.enabled) << k.name;
    EXPECT_EQ(widget.volumeSlider()->isEnabled(), k.enabled) << k.name;
    // The widget is never shown here, so isVisible() would be false in every case. isHidden()
    // tells whether the row itself was hidden.
    EXPECT_EQ(widget.levelRow()->isHidden(), !k.enabled) << k.name;
    if (!k.haveMics) {
      ASSERT_EQ(widget.comboBox()->count(), 1);
      EXPECT_EQ(widget.comboBox()->itemText(0), localizedText(135));
    }
  }
}

TEST(YMicroSetting, WheelOverTheListNeverChangesTheDevice) {
  auto record = twoMics(true);
  // The floating and dialog presentations are both tried, each with a new widget, since the switch
  // to the dialog changes the widget.
  for (bool dialog : {false, true}) {
    YMicroSetting widget(nullptr, record);
    if (dialog) widget.disableFloatMode(nullptr);
    QSignalSpy saved(&widget, &YSettingObject::saveNewSetting);
    // A delta of -120 is one notch down, which would move a plain combo box from row 0 to row 1.
    // Starting on row 0 of three leaves room for such a move, so staying there proves the wheel is
    // ignored.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget.comboBox(), &wheel);
    EXPECT_EQ(widget.comboBox()->currentIndex(), 0) << "dialog " << dialog;
    EXPECT_EQ(saved.count(), 0);
  }
}

TEST(YMicroSetting, VolumeFromTheRecordIsQuietAndUserChangesReportCodeOne) {
  auto record = twoMics(true);
  YMicroSetting widget(nullptr, record);
  // The method has two forms: without arguments it copies the record's volume to the slider, and
  // with an int it takes the slider's value into the record. qOverload picks the second, as the
  // name alone would be ambiguous.
  QObject::connect(widget.volumeSlider(), &QSlider::valueChanged, &widget,
                   qOverload<int>(&YMicroSetting::updateRecordDeviceVolume));
  QSignalSpy saved(&widget, &YSettingObject::saveNewSetting);
  record->micVolume = 200;
  // The slider moves from 120 to 200 while connected to the reporting form. Without a guard
  // against that echo, loading the record would look like a change by the user.
  widget.updateRecordDeviceVolume();
  EXPECT_EQ(widget.volumeSlider()->value(), 200);
  EXPECT_EQ(saved.count(), 0);
  widget.volumeSlider()->setValue(50);
  ASSERT_EQ(saved.count(), 1);
  EXPECT_EQ(saved[0][1].toInt(), YSettingObject::kVolumeChanged);
  EXPECT_EQ(record->micVolume, 50);
}

TEST(YMicroSetting, LevelRisesAtOnceAndFallsWithAGlide) {
  auto record = twoMics(true);
  YMicroSetting widget(nullptr, record);
  record->micLevel = 80;
  widget.updateRecordDevicePower();
  EXPECT_EQ(widget.levelBar()->value(), 80);
  EXPECT_NE(widget.levelFall()->state(), QAbstractAnimation::Running);
  record->micLevel = 10;
  widget.updateRecordDevicePower();
  EXPECT_EQ(widget.levelFall()->state(), QAbstractAnimation::Running);
  EXPECT_EQ(widget.levelFall()->duration(), 150);
  EXPECT_EQ(widget.levelFall()->endValue().toInt(), 10);
  // The glide starts from 80 and no events are processed between its start and this check, so the
  // bar has not yet reached 10.
  EXPECT_GT(widget.levelBar()->value(), 10);
}

TEST(YMicroSetting, ARiseStopsAFallStillRunningAndTheMeterKeepsItsBorderedForm) {
  auto record = twoMics(true);
  YMicroSetting widget(nullptr, record);
  record->micLevel = 80;
  widget.updateRecordDevicePower();
  record->micLevel = 10;
  widget.updateRecordDevicePower();
  // The fall must really be running at this point, or the check that a rise stops it would prove
  // nothing.
  ASSERT_EQ(widget.levelFall()->state(), QAbstractAnimation::Running);
  record->micLevel = 90;
  widget.updateRecordDevicePower();
  EXPECT_NE(widget.levelFall()->state(), QAbstractAnimation::Running);
  // The wait is longer than the 150 ms of the fall. Had it kept running, it would have ended by
  // now and written 10 over the 90.
  QTest::qWait(200);  // the stopped fall writes no more values
  EXPECT_EQ(widget.levelBar()->value(), 90);
  EXPECT_EQ(widget.levelRow()->height(), 40);
  EXPECT_TRUE(widget.levelRow()->styleSheet().contains("border: 1px solid #e1e4ea"));
  EXPECT_EQ(widget.levelBar()->maximumHeight(), 11);
  EXPECT_EQ(widget.levelBar()->minimumWidth(), 220);
}

TEST(YCustomSlider, PressOnTheGrooveGlidesToThePressedValue) {
  YCustomSlider slider;
  slider.setOrientation(Qt::Horizontal);
  slider.setRange(0, 255);
  slider.setValue(0);
  slider.resize(200, 24);
  QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(150, 12));
  // A press at x = 150 on a slider 200 wide with range 0 to 255 gives 150 / 200 * 255 = 191.25,
  // cut to 191. The end value is checked because the slider's own value is still on its way there.
  EXPECT_EQ(slider.glide()->endValue().toInt(), 191);
  EXPECT_EQ(slider.glide()->duration(), 300);
  EXPECT_EQ(slider.glide()->state(), QAbstractAnimation::Running);
}

TEST(YSettingObject, FadeOutChecksTheAnchorIgnoresASecondCallAndDropsConnections) {
  QWidget owner;
  owner.resize(400, 300);
  QPushButton anchor(&owner);
  // A button that is not checkable ignores setChecked(), so the later check on the anchor could
  // never hold without this.
  anchor.setCheckable(true);
  anchor.setGeometry(180, 250, 40, 40);
  owner.show();
  auto* widget = new YMicroSetting(&owner, twoMics(true));
  widget->showFloating(&anchor, 2);
  widget->fadeIn();
  widget->setAnchorButton(&anchor);
  int starts = 0;
  // This lambda and the next write to local variables, so those must outlive the widget; it is
  // deleted before the test returns.
  QObject::connect(widget, &YSettingObject::startFadeOut, [&] { ++starts; });
  bool destroyedHeard = false;
  QObject::connect(widget, &QObject::destroyed, [&] { destroyedHeard = true; });
  widget->fadeOut();
  // The second call comes while the first fade is still running and must not emit startFadeOut
  // again.
  widget->fadeOut();
  EXPECT_EQ(starts, 1);
  // The anchor is checked as soon as the fade starts; no events have been processed up to here.
  EXPECT_TRUE(anchor.isChecked());
  EXPECT_TRUE(widget->isFadingOut());
  // The macro keeps processing events while it waits, which the fade animation needs to advance.
  // The 5000 ms is only an upper limit.
  QTRY_VERIFY_WITH_TIMEOUT(!widget->isFadingOut(), 5000);
  EXPECT_FALSE(widget->isVisible());
  // Created after the fade has ended, because the end of a fade cuts the receivers that were
  // connected before it.
  QSignalSpy saved(widget, &YSettingObject::saveNewSetting);  // a new receiver still hears it
  widget->comboBox()->setCurrentIndex(1);
  EXPECT_EQ(saved.count(), 1);
  // The receiver connected before the fade is cut: a later fade-out reaches the new spy only.
  QSignalSpy laterStarts(widget, &YSettingObject::startFadeOut);
  widget->fadeOut();
  EXPECT_EQ(laterStarts.count(), 1);
  EXPECT_EQ(starts, 1);
  // Connections to the widget's Qt signals stay.
  delete widget;
  EXPECT_TRUE(destroyedHeard);
}

// Floating outside menu mode: once the cursor has left the widget, the still-out check runs every
// 1000 ms; it keeps the widget up while the cursor is inside the widget or its anchor, and fades it
// out, with the anchor checked, once the cursor is outside all of them.
TEST(YSettingObject, FloatingWidgetFadesOutWhenTheCursorStaysAway) {
  QWidget owner;
  owner.setGeometry(100, 100, 400, 300);
  QPushButton anchor(&owner);
  anchor.setCheckable(true);
  anchor.setGeometry(180, 250, 40, 40);
  owner.show();
  auto* widget = new YMicroSetting(&owner, twoMics(true));
  widget->showFloating(&anchor, 2);
  widget->fadeIn();
  widget->setAnchorButton(&anchor);
  QTRY_VERIFY_WITH_TIMEOUT(widget->isVisible(), 5000);
  QSignalSpy starts(widget, &YSettingObject::startFadeOut);
  // The cursor is placed over the anchor before the leave event is sent, so a timer tick during
  // the test would also find it in a place that keeps the widget up.
  QCursor::setPos(anchor.mapToGlobal(QPoint(20, 20)));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(widget, &leave);
  ASSERT_TRUE(widget->stillOutTimer()->isActive());
  EXPECT_EQ(widget->stillOutTimer()->interval(), 1000);
  EXPECT_FALSE(widget->stillOutTimer()->isSingleShot());
  ASSERT_FALSE(widget->rect().contains(widget->mapFromGlobal(QCursor::pos())));
  // Calling the check directly avoids waiting a full second for each position.
  widget->checkStillOut();  // over the anchor: stays
  QCursor::setPos(widget->mapToGlobal(QPoint(5, 5)));
  widget->checkStillOut();  // over the widget: stays
  widget->comboBox()->showPopup();
  // The list of a combo box opens in a window of its own, so its area is not part of the widget's
  // rectangle and must be tested separately.
  QWidget* popup = widget->comboBox()->view()->window();
  ASSERT_TRUE(popup->isVisible());
  // A point of the list outside the widget, so only the list keeps it up.
  QPoint inList;
  // The scan goes up from the bottom edge and stops at the first point outside the widget. A null
  // point means that nothing has been found yet.
  for (int y = popup->height() - 1; y >= 0 && inList.isNull(); --y) {
    const QPoint global = popup->mapToGlobal(QPoint(popup->width() / 2, y));
    if (!widget->rect().contains(widget->mapFromGlobal(global))) inList = global;
  }
  if (inList.isNull()) {
    // If the widget covers the whole list, the list is moved to 10 pixels below the widget and its
    // centre is used.
    popup->move(widget->mapToGlobal(QPoint(0, widget->height() + 10)));
    inList = popup->mapToGlobal(QPoint(popup->width() / 2, popup->height() / 2));
  }
  ASSERT_FALSE(widget->rect().contains(widget->mapFromGlobal(inList)));
  QCursor::setPos(inList);
  widget->checkStillOut();  // over the open list of the combo box: stays
  // The list must be closed before the cursor moves away, or it would not be clear what still
  // holds the widget up.
  widget->comboBox()->hidePopup();
  EXPECT_EQ(starts.count(), 0);
  EXPECT_TRUE(widget->stillOutTimer()->isActive());
  EXPECT_FALSE(anchor.isChecked());
  // Away from all of them: a corner of the owner that neither the widget nor the anchor covers.
  QPoint away;
  // The corners are taken 5 pixels inside the owner. The first one clear of both the widget and
  // the anchor is used, so the test does not depend on where the popup was placed.
  for (const QPoint corner : {QPoint(5, 5), QPoint(owner.width() - 5, 5), QPoint(5, owner.height() - 5),
                              QPoint(owner.width() - 5, owner.height() - 5)}) {
    const QPoint global = owner.mapToGlobal(corner);
    if (!widget->rect().contains(widget->mapFromGlobal(global)) &&
        !anchor.rect().contains(anchor.mapFromGlobal(global))) {
      away = global;
      break;
    }
  }
  ASSERT_FALSE(away.isNull()) << "the widget covers the whole owner";
  QCursor::setPos(away);
  ASSERT_FALSE(widget->rect().contains(widget->mapFromGlobal(QCursor::pos())));
  // This time the timer's own tick has to start the fade, so the limit leaves room for several
  // intervals of 1000 ms.
  QTRY_COMPARE_WITH_TIMEOUT(starts.count(), 1, 10000);
  EXPECT_FALSE(widget->stillOutTimer()->isActive());
  EXPECT_TRUE(anchor.isChecked());
  QTRY_VERIFY_WITH_TIMEOUT(!widget->isVisible(), 5000);
  delete widget;
}

TEST(YSettingObject, DialogPresentationIgnoresFloatingOperations) {
  QWidget owner;
  QPushButton anchor(&owner);
  // Declared after its parent, the widget is destroyed first and leaves the parent's child list,
  // so the owner never tries to delete an object on the stack.
  YMicroSetting widget(&owner, twoMics(true));
  widget.disableFloatMode(nullptr);
  EXPECT_FALSE(widget.isFloatMode());
  EXPECT_EQ(widget.width(), 435);
  EXPECT_EQ(widget.comboBox()->width(), 400);
  QSignalSpy starts(&widget, &YSettingObject::startFadeOut);
  // In the dialog presentation the three calls must all do nothing. The last one passes a point
  // far outside the widget, so a press elsewhere does not start a fade either.
  widget.showFloating(&anchor, 0);
  widget.fadeOut();
  widget.checkMousePress(QPoint(-500, -500));
  EXPECT_EQ(starts.count(), 0);
  EXPECT_FALSE(widget.isFadingOut());
}

}  // namespace
}  // namespace rora_call
