// Pieces shared by the forms of the device-setting widgets.
#pragma once

#include <QString>

#include "orlix_call_process/source/ycall/common/ycommontypes.h"

class QComboBox;
class QLayout;
class QProgressBar;
class QPropertyAnimation;
class QWidget;

namespace rora_call {

class YMenuSetting;

struct YDeviceStatusRow;

inline constexpr const char* kStatusGoodStyle =
    "#widgetStatus{background:#ebfbf2; border: 1px solid #00c578; border-radius:4px;}";
inline constexpr const char* kStatusBadStyle =
    "#widgetStatus{background:#fceeec; border: 1px solid #ef4e49; border-radius:4px;}";
// The grey caption above a device list or a slider.
inline constexpr const char* kDeviceLabelStyle =
    "font-family: Roboto;font-size: 13px;font-weight: normal;color:#72808e; margin-top:10px;\n";

// Registers the icons of the device widgets and notices (safe to call again).
void initDeviceIcons();
QString localizedText(int id);
bool isEnglish();
QWidget* makeBottomLine(QWidget* parent);
// "Device Status" row with a close button that closes `owner`.
QWidget* makeTitleRow(QWidget* parent, QWidget* owner);
void setTitleRowText(QWidget* titleRow, bool english);
YDeviceStatusRow makeStatusRow(QWidget* parent, const char* icon);
QComboBox* makeDeviceCombo(QWidget* parent);
// Hides every widget placed in `layout`.
void hideLayoutWidgets(QLayout* layout);
// The device menu of menu mode, hidden until then.
YMenuSetting* makeDeviceMenu(QWidget* parent);

// Fills `combo` with the default-device row, the chosen device and every other device of `all`
// (by id), selects the default row when `autoChoice`, and returns the listed devices in order.
YAudioDeviceList fillAudioCombo(QComboBox* combo, const QString& defaultText,
                                const std::shared_ptr<YAudioDevice>& chosen,
                                const YAudioDeviceList& all, bool autoChoice);
// Two entries are the same camera when both id and name are equal.
bool sameCamera(const YVideoDevice& a, const YVideoDevice& b);
// Fills `combo` with the chosen camera and every other camera of `all`; returns them in order.
YVideoDeviceList fillCameraCombo(QComboBox* combo, const std::shared_ptr<YVideoDevice>& chosen,
                                 const YVideoDeviceList& all);

// The device of the current row, or null for the default-device row.
std::shared_ptr<YAudioDevice> audioComboChoice(const QComboBox* combo, const YAudioDeviceList& devices);

// The device of menu row `index`, or null for the default-device row or no choice.
std::shared_ptr<YAudioDevice> audioMenuChoice(int index, const YAudioDeviceList& devices);

// The input level meter of the microphone widgets: a grey full bar under the blue level bar, in
// a row with 11 px side margins styled by `rowStyle`. `fixedBarHeight` gives the bars 11 px of
// height and a width of 220 to 400 px (the call's form); otherwise they take the row's size.
struct YLevelMeter {
  QWidget* row = nullptr;
  QProgressBar* background = nullptr;
  QProgressBar* level = nullptr;
};
YLevelMeter makeLevelMeter(QWidget* parent, const char* rowStyle, bool fixedBarHeight);
// The level bar goes up to `target` at once and falls to it over 150 ms through `fall`.
void showMicLevel(QProgressBar* level, QPropertyAnimation* fall, int target);

struct YMissingTexts { int missing, unusable, good, noDevice; };
// Status row and controls for `count` listed devices; the list refill reports nothing.
void showAudioMissingState(YDeviceStatusRow& row, QComboBox* combo, QWidget* slider,
                           QWidget* deviceZone, int count, bool unusable,
                           const YMissingTexts& texts);

}  // namespace rora_call
