/*
 * Draws a text push button entirely through a style sheet computed from its type, size and enabled
 * state. The setters store the new value and then call rebuildStyle(), which also picks the
 * cursor.
 */
#include "orlix_call_process/source/ui/control/ypushbutton.h"

YPushButton::YPushButton(QWidget* parent) : QPushButton(parent) { commonSetUp(); }

YPushButton::YPushButton(const QString& text, int type, int size) : QPushButton(nullptr), _type(type), _size(size) {
  setText(text);
  commonSetUp();
}

// The object name must stay push_button, because the style sheet selects the button by it; with
// another name the colours would not apply.
void YPushButton::commonSetUp() {
  setObjectName("push_button");
  rebuildStyle();
  applyHeight();
  rebuildStyle();
  setCursor(Qt::PointingHandCursor);
  setContentsMargins(0, 0, 0, 0);
}

// Use this instead of plain setEnabled(), which would leave the old colours and cursor in place.
void YPushButton::setEnabledStyled(bool enabled) {
  setEnabled(enabled);
  rebuildStyle();
}

void YPushButton::setType(int type) {
  _type = type;
  rebuildStyle();
}

void YPushButton::setSize(int size) {
  _size = size;
  applyHeight();
  rebuildStyle();
}

// Sizes other than 0 and 1 leave the current height unchanged.
void YPushButton::applyHeight() {
  if (_size == 0)
    setFixedHeight(40);
  else if (_size == 1)
    setFixedHeight(24);
}

// Starts from defaults, lets the type replace the colours and then applies the size. Type 0 at
// size 1 gives white 13px text on #0068ff; disabled, its background becomes #d8e7ff. An unknown
// type keeps the defaults whether enabled or not.
QString YPushButton::styleSheetFor(int type, int size, bool enabled) {
  QString background = "#0068ff", text = "#050a19", fontSize = "15px", border = "none", padding = "10px",
          hoverBackground = "#004bb9", hoverText = "white", hoverBorder = "none";
  auto colours = [&](const char* bg, const char* fg, const char* hoverBg, const char* hoverFg) {
    background = bg;
    text = fg;
    hoverBackground = hoverBg;
    hoverText = hoverFg;
  };
  // The normal and hover values are set together, so a disabled button does not react to the
  // mouse.
  auto disabledText = [&](const char* colour) { text = hoverText = colour; };
  auto disabledBackground = [&](const char* colour) { background = hoverBackground = colour; };
  switch (type) {
    case 0:
      colours("#0068ff", "white", "#004bb9", "white");
      if (!enabled) disabledBackground("#d8e7ff");
      break;
    case 1:
      colours("#eeeff2", "#050a19", "#e1e4ea", "#050a19");
      if (!enabled) {
        disabledText("#abb4bc");
        disabledBackground("#f4f5f7");
      }
      break;
    case 2:
      colours("#e5efff", "#0068ff", "#abcdff", "#0068ff");
      if (!enabled) {
        disabledText("#abcdff");
        disabledBackground("#e5efff");
      }
      break;
    case 3:
      colours("transparent", "#050a19", "transparent", "#0068ff");
      fontSize = "13px";
      padding = "0px";
      if (!enabled) disabledText("#3989ff");
      break;
    case 4:
      colours("#fbebe9", "#db342e", "#f3bcbb", "#db342e");
      if (!enabled) {
        disabledText("#f4f5f7");
        disabledBackground("#f3bcbb");
      }
      break;
    case 5:
      colours("#db342e", "white", "#e2615d", "white");
      if (!enabled) disabledBackground("#f3bcbb");
      break;
    default:
      break;
  }
  // Size 1 shrinks the font of the 15px types; type 3 already uses 13px.
  if (size == 1) fontSize = "13px";
  // Marker %5 appears twice, so one padding value fills both the left and the right side.
  return QString(
             "QPushButton#push_button{background: %1; color: %2; font-size: %3; border-radius: 4px; border: %4; "
             "font-weight: 600; padding-left: %5; padding-right: %5;}QPushButton#push_button:hover {background: %6; "
             "color: %7; border: %8;}")
      .arg(background)
      .arg(text)
      .arg(fontSize)
      .arg(border)
      .arg(padding)
      .arg(hoverBackground)
      .arg(hoverText)
      .arg(hoverBorder);
}

void YPushButton::rebuildStyle() {
  setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
  setStyleSheet(styleSheetFor(_type, _size, isEnabled()));
}
