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

// A device list (combo box) of the device widgets.
inline constexpr const char* kDeviceComboStyle =
    "QComboBox {\n\tfont-family: Roboto;\n  \tfont-size: 14px;\n\tborder: 1px solid #e1e4ea;\n\t"
    "border-radius: 6px;\n\tpadding-left:10px;\t\n\toutline: 0px;\n\tcolor: black;\n\t"
    "background-color: rgb(255, 255, 255);\n}\nQComboBox:disabled {\n\tcolor: #abb4bc;\n\t"
    "background-color: #f4f5f7;\n}\nQComboBox:selected {\n\tborder-color: rgb(0, 106, 255);\n}\n"
    "QComboBox:on {\n\tborder-color: rgb(0, 106, 255);\n}\n\nQComboBox::drop-down {\n\t"
    "subcontrol-origin: padding;\n\tsubcontrol-position: top right;\n\twidth: 35px;\n\t"
    "background: transparent;\n}\n\nQComboBox::down-arrow {\n     image: "
    "url(:/icon/resources/offical/dropdown.png);\n\twidth: 25px;\n\theight: 25px;\n}\n"
    "QComboBox QAbstractItemView{\n\tbackground-color: rgb(255, 255, 255);\n\tcolor:rgb(0, 0, "
    "0);\n\toutline: none;\n\tborder: 1px solid rgba(0,0,0,50);\n\tborder-radius:6px;\n\t"
    "padding:3px;\n\tselection-background-color:rgb(230, 240, 255);\n\tselection-color:rgb(0, 0, "
    "0);\t\n}";
// The microphone's list: the same but for the item view's background colour.
inline constexpr const char* kMicroComboStyle =
    "QComboBox {\n\tfont-family: Roboto;\n  \tfont-size: 14px;\n\tborder: 1px solid #e1e4ea;\n\t"
    "border-radius: 6px;\n\tpadding-left:10px;\t\n\toutline: 0px;\n\tcolor: black;\n\t"
    "background-color: rgb(255, 255, 255);\n}\nQComboBox:disabled {\n\tcolor: #abb4bc;\n\t"
    "background-color: #f4f5f7;\n}\nQComboBox:selected {\n\tborder-color: rgb(0, 106, 255);\n}\n"
    "QComboBox:on {\n\tborder-color: rgb(0, 106, 255);\n}\n\nQComboBox::drop-down {\n\t"
    "subcontrol-origin: padding;\n\tsubcontrol-position: top right;\n\twidth: 35px;\n\t"
    "background: transparent;\n}\n\nQComboBox::down-arrow {\n     image: "
    "url(:/icon/resources/offical/dropdown.png);\n\twidth: 25px;\n\theight: 25px;\n}\n"
    "QComboBox QAbstractItemView{\n\tbackground-color: rgba(255, 255, 255);\n\tcolor:rgb(0, 0, "
    "0);\n\toutline: none;\n\tborder: 1px solid rgba(0,0,0,50);\n\tborder-radius:6px;\n\t"
    "padding:3px;\n\tselection-background-color:rgb(230, 240, 255);\n\tselection-color:rgb(0, 0, "
    "0);\t\n}";
// A volume slider of the device widgets.
inline constexpr const char* kVolumeSliderStyle =
    "QSlider::groove:horizontal {\nheight: 4px;\nborder-radius: 2px;\n}\n\nQSlider::add-page:horizontal {\t\n"
    "background: rgb(175,175,175);\nborder-radius: 2px;\n}\n\nQSlider::sub-page:horizontal {\n"
    "background:rgb(98, 164, 201);\nborder-radius: 2px;\n}\n\nQSlider::handle:horizontal {\nbackground:white;\n"
    "border: 1px solid #ccc;\nmargin:-7 0 -7 0px;\nwidth:16px;\nborder-radius:8px;\n}\n\n"
    "QSlider::handle:hover {\nborder: 1px solid rgba(98, 164, 201,200);\n}\n\nQSlider::sub-page:disabled {\n"
    "background:rgb(148, 214, 251);\nborder-radius: 2px;\n}\n\nQSlider::add-page:disabled {\t\n"
    "background: rgb(225,225,225);\nborder-radius: 2px;\n}\n\nQSlider::handle:disabled{\nborder: 1px solid #eee;\n}";
// The play/pause control of the speaker's test sound: the play image while checked, pause while not.
inline constexpr const char* kTestSoundStyle =
    "QWidget{border-radius: 20px;\nbackground-color: #e5efff;}\n\nQPushButton:checked{image: "
    "url(:/icon/resources/offical/play.png); background:transparent}\n\nQPushButton{image: "
    "url(:/icon/resources/offical/pause.png);background:transparent}\n\nQSlider::groove:horizontal {\n"
    "height: 4px;\nborder-radius: 2px;\n}\n\nQSlider::add-page:horizontal {\t\nbackground: #abcdff;\n"
    "border-radius: 2px;\n}\n\nQSlider::sub-page:horizontal {\nbackground:#0068ff;\nborder-radius: 2px;\n}\n\n"
    "QSlider::handle {\nmargin:-7 0 -7 0px;\nwidth:18px;\nborder-radius:9px;\nbackground:#ffffff;\n}";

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
