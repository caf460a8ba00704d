// Pieces shared by the forms of the device-setting widgets.
#pragma once

#include <QString>

class QComboBox;
class QWidget;

namespace rora_call {

struct YDeviceStatusRow;

inline constexpr const char* kStatusGoodStyle =
    "#widgetStatus{background:#ebfbf2; border: 1px solid #00c578; border-radius:4px;}";
inline constexpr const char* kStatusBadStyle =
    "#widgetStatus{background:#fceeec; border: 1px solid #ef4e49; border-radius:4px;}";

QString localizedText(int id);
bool isEnglish();
QWidget* makeBottomLine(QWidget* parent);
// "Device Status" row with a close button that closes `owner`.
QWidget* makeTitleRow(QWidget* parent, QWidget* owner);
void setTitleRowText(QWidget* titleRow, bool english);
YDeviceStatusRow makeStatusRow(QWidget* parent, const char* icon);
QComboBox* makeDeviceCombo(QWidget* parent);

}  // namespace rora_call
