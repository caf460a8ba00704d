/*
 * Turns text keys into the strings shown to the user, from one built-in table of rows. The first
 * call that needs the manager builds it, and its constructor spreads the rows over one map per
 * language. Lookups then go to the map of the current language, which setLanguage can switch at
 * any moment; strings already returned stay as they were. The tip functions at the end pick a key
 * from trickKeys and fetch both prefix and tip through the same lookup.
 */
#include "capture_tool/common/language_manager.h"

#include <QDateTime>
#include <random>

namespace {

// One row: a key and its text in both languages. The strings are UTF-8 and must be decoded as
// such, since the Vietnamese texts hold non-ASCII letters.
struct Entry {
  const char* key;
  const char* en;
  const char* vi;
};

// clang-format off
const Entry kTexts[] = {
    {"KEY_APP_TITLE", "Orlix Image Editor", "Chỉnh sửa ảnh"},
    {"EXIT", "Exit (ESC)", "Thoát (ESC)"},
    {"FORWARD", "Forward", "Chia sẻ"},
    {"SEND2ME", "Send to File Transfer", "Gửi vào truyền file"},
    {"COPY", "Copy (Ctrl+C)", "Copy (Ctrl+C)"},
    {"SAVE", "Save (Ctrl+S)", "Lưu (Ctrl+S)"},
    {"SAVE_NO_SHORTCUT", "Save", "Lưu"},
    {"NOT_SAVE", "Don't save", "Không lưu"},
    {"CANCEL", "Cancel", "Hủy"},
    {"DONE", "Send to current chat window (Enter)", "Gửi vào cửa sổ chat (Enter)"},
    {"CLOSE", "Close", "Đóng"},
    {"KEY_HINT_SAVE_EDITING_IMAGE", "Save editing image ?", "Lưu ảnh đang sửa ?"},
    {"TEXT", "Insert text (Alt+T)", "Thêm chú thích (Alt+T)"},
    {"DRAW", "Draw (Alt+D)", "Vẽ (Alt+D)"},
    {"ARROW", "Arrow (Alt+A)", "Mũi tên (Alt+A)"},
    {"RECTANGLE", "Rectangle (Alt+R)", "Khoanh vuông (Alt+R)"},
    {"CIRCLE", "Circle (Alt+C)", "Khoanh tròn (Alt+C)"},
    {"BLUR", "Blur a region (Alt+B)", "Làm mờ vùng ảnh (Alt+B)"},
    {"UNDO", "Undo (Ctrl+Z)", "Hoàn tác (Ctrl+Z)"},
    {"KEY_EDIT_TOOL_OPTIONS", "Pick colors/pen size", "Chọn màu, nét vẽ"},
    {"KEY_EDIT_TOOL_SHAPE", "Draw shape", "Vẽ hình"},
    {"KEY_HINT_SELECTION", "Select a region", "Chọn 1 vùng ảnh"},
    {"KEY_HINT_MOVE_TOOLBAR", "Move toolbar", "Di chuyển thanh công cụ"},
    {"KEY_HINT_COLOR", "Pick color, stroke size", "Chọn màu, nét vẽ"},
    {"KEY_HINT_CROP", "Crop photo", "Cắt theo vùng ảnh đang chọn"},
    {"KEY_EDIT_TOOL_ZOOM", "Zoom", "Phóng to/nhỏ (Cuộn chuột)"},
    {"KEY_EDIT_TOOL_MOVE", "Move drawed shapes, photo in zoom-in mode", "Di chuyển hình đã vẽ"},
    {"RED", "Red", "Đỏ"},
    {"BLUE", "Blue", "Xanh"},
    {"YELLOW", "Yellow", "Vàng"},
    {"BLACK", "Black", "Đen"},
    {"SMALL", "Small pen", "Cỡ nhỏ"},
    {"MEDIUM", "Medium pen", "Cỡ vừa"},
    {"LARGE", "Large pen", "Cỡ lớn"},
    {"TRICK_FIRST_LINE", "Click & drag to select captured region", "Nhấn và kéo chuột để chọn vùng màn hình cần chụp"},
    {"TRICK_SECOND_LINE", "Hold Shift to move drawing", "Giữ Shift và di chuột để di chuyển hình"},
    {"TRICK_LAST_LINE", "Press ESC to exit", "Nhấn ESC để thoát"},
    {"TRICK_PREFIX", "Trick: ", "Mẹo: "},
    {"TRICK_COPY", "Ctrl+C to copy", "Bấm Ctrl+C để copy"},
    {"TRICK_TEXT", "Alt+T to type text", "Bấm Alt+T để ghi chú"},
    {"TRICK_DRAW", "Alt+D to draw", "Bấm Alt+D để vẽ"},
    {"TRICK_CIRCLE", "Alt+D to draw circle", "Bấm Alt+C để vẽ hình tròn"},
    {"TRICK_ARROW", "Alt+A to draw arrow", "Bấm Alt+A để vẽ mũi tên"},
    {"TRICK_RECTANGLE", "Alt+R to draw rectangle", "Bấm Alt+R để vẽ hình chữ nhật"},
    {"HINT_PEN_LEVEL_SMALL", "Pen size: small", "Nét vẽ: nhỏ"},
    {"HINT_PEN_LEVEL_MEDIUM", "Pen size: medium", "Nét vẽ: vừa"},
    {"HINT_PEN_LEVEL_LARGE", "Pen size: large", "Nét vẽ: lớn"},
    {"KEY_BUTTON_DONE_CROP", "Done crop", "Đã cắt xong"},
    {"KEY_BUTTON_CANCEL_CROP", "Cancel", "Hủy bỏ"},
    {"KEY_HINT_DONE_CROP", "Crop the photo so it contains only the current selection", "Cắt chỉ giữ lại vùng ảnh đang chọn."},
    {"KEY_BUTTON_RECTANGLE", "Rectangle", "Hình chữ nhật"},
    {"KEY_BUTTON_ARROW", "Arrow", "Mũi tên"},
    {"KEY_BUTTON_LINE", "Line", "Đường thẳng"},
    {"KEY_BUTTON_ELIP", "Elip", "Oval"},
};
// clang-format on

}  // namespace

// Allocated once and not deleted, so the texts stay available while other static objects are
// destroyed at exit.
LanguageManager* LanguageManager::instance() {
  static LanguageManager* manager = new LanguageManager();
  return manager;
}

// Both maps take their keys from the same rows, so they cannot differ in keys. Should a key appear
// in two rows, the later row wins, because insert replaces the value.
LanguageManager::LanguageManager() {
  for (const Entry& entry : kTexts) {
    tables_["_en"].insert(QString::fromUtf8(entry.key), QString::fromUtf8(entry.en));
    tables_["_vi"].insert(QString::fromUtf8(entry.key), QString::fromUtf8(entry.vi));
  }
}

// The code is stored unchecked and must match a map name, underscore included: "en" is not "_en"
// and would show Vietnamese.
void LanguageManager::setLanguage(const QString& code) { instance()->language_ = code; }

QString LanguageManager::getText(const QString& key) {
  LanguageManager* self = instance();
  auto table = self->tables_.constFind(self->language_);
  if (table == self->tables_.constEnd()) table = self->tables_.constFind("_vi");
  // A key without a row is returned itself, so a missing text shows up on screen as its key, not
  // as an empty label.
  return table->value(key, key);
}

// The position in this list is the index trickTextFor computes. Its factor 6 is the length of the
// list, so adding or removing a key means changing that factor too.
const QStringList& LanguageManager::trickKeys() {
  static const QStringList keys{"TRICK_COPY", "TRICK_TEXT", "TRICK_DRAW", "TRICK_CIRCLE", "TRICK_ARROW",
                                "TRICK_RECTANGLE"};
  return keys;
}

QString trickTextFor(quint32 r) {
  // Scales the 32-bit draw evenly to 0 to 5 without a modulo. r = 0 gives 0, r = 2147483648 gives
  // 3 (TRICK_CIRCLE), and the largest r gives 5, so the index stays inside the list. The product
  // needs up to 35 bits, hence the widening to 64 bits before multiplying.
  const int index = int((quint64(r) * 6) >> 32);
  return LanguageManager::getText("TRICK_PREFIX") + LanguageManager::getText(LanguageManager::trickKeys()[index]);
}

QString randomTrickText() {
  // A fresh generator for each call: two calls within the same millisecond give the same tip.
  std::mt19937 generator{quint32(QDateTime::currentMSecsSinceEpoch())};
  return trickTextFor(quint32(generator()));
}
