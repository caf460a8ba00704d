/*
 * Checks the text table and the capture switches, both reached through process-wide instances. A
 * language set in one place therefore holds for every later lookup, and each comparison sets the
 * language it needs just before reading. Language 1 gives English and 0 Vietnamese.
 */
#include <gtest/gtest.h>

#include "screenshot_tool/common/ui_texts.h"

namespace shot {
namespace {

TEST(UiTexts, LanguageChoiceTable) {
  struct Case {
    const char* value;
    int language;
  } cases[] = {{"_en", 1}, {"_vi", 0}, {"_EN", 0}, {"en", 0}, {"", 0}, {"_en ", 0}};
  for (const Case& c : cases) EXPECT_EQ(UiTexts::languageFor(c.value), c.language) << c.value;
}

TEST(UiTexts, TextsInBothLanguages) {
  UiTexts* texts = UiTexts::instance();
  EXPECT_EQ(texts, UiTexts::instance());
  // Keys run from 0 to 28; -1 and 29 sit just outside and must give an empty text, not a failure.
  // Key 20 reads the same in both languages.
  struct Row {
    int key;
    const char* english;
    const char* vietnamese;
  } rows[] = {{0, "Cancel (ESC)", "Hủy (ESC)"},
              {7, "Forward", "Chia sẻ"},
              {12, "Undo (Cmd+Z)", "Hoàn tác (Cmd+Z)"},
              {20, "Highlighter (Alt+H)", "Highlighter (Alt+H)"},
              {22,
               "Click and drag a portion of the screen to get screenshot\nClick inside a window to snap it\n\nPress "
               "escape to quit.",
               "Nhấn và kéo chuột để chọn vùng màn hình được chụp\nNhấn để chụp một cửa sổ\n\nẤn phím ESC để thoát"},
              {23, "Copied", "Đã sao chép"},
              {27, "Line (Alt+L)", "Đường thẳng (Alt+L)"},
              {28, "The screenshot could not be saved", "Không thể lưu ảnh chụp màn hình"},
              {29, "", ""},
              {-1, "", ""}};
  for (const Row& row : rows) {
    texts->setLanguage(1);
    EXPECT_EQ(texts->text(row.key), QString::fromUtf8(row.english)) << row.key;
    texts->setLanguage(0);
    EXPECT_EQ(texts->text(row.key), QString::fromUtf8(row.vietnamese)) << row.key;
  }
  for (int key = 0; key <= 28; ++key) {
    texts->setLanguage(1);
    EXPECT_FALSE(texts->text(key).isEmpty()) << key;
    texts->setLanguage(0);
    EXPECT_FALSE(texts->text(key).isEmpty()) << key;
  }
}

// The first two checks need a process in which nobody has turned the switches on yet, and the test
// leaves both on.
TEST(CaptureOptions, StartsOffAndKeepsSwitches) {
  CaptureOptions* options = CaptureOptions::instance();
  EXPECT_FALSE(options->enableSend2Me());
  EXPECT_FALSE(options->enableAccept());
  options->setEnableSend2Me(true);
  options->setEnableAccept(true);
  EXPECT_TRUE(CaptureOptions::instance()->enableSend2Me());
  EXPECT_TRUE(CaptureOptions::instance()->enableAccept());
}

}  // namespace
}  // namespace shot
