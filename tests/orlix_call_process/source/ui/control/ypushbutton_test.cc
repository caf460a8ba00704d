/*
 * Checks the push button's style sheet as text, the widget state that goes with it and the pixels
 * it paints. sheet() builds the expected text, so the table test compares the result of
 * YPushButton::styleSheetFor character for character. The next test takes styleSheetFor itself as
 * its expected value and so leans on that table for the content. The last test leaves the text
 * aside and samples a grabbed pixel, which shows that the selector really matches the button.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "orlix_call_process/source/ui/control/ypushbutton.h"

namespace {

// Whole strings are compared, so the order and spacing of the properties here must match the
// tested text exactly. Radius, weight and border are fixed; a case can vary only the colours, the
// font size and the side padding.
QString sheet(const char* bg, const char* fg, const char* font, const char* pad, const char* hoverBg,
              const char* hoverFg) {
  return QString("QPushButton#push_button{background: ") + bg + "; color: " + fg + "; font-size: " + font +
         "; border-radius: 4px; border: none; font-weight: 600; padding-left: " + pad + "; padding-right: " + pad +
         ";}QPushButton#push_button:hover {background: " + hoverBg + "; color: " + hoverFg + "; border: none;}";
}

TEST(YPushButtonTest, StyleSheetTable) {
  struct Case {
    int type, size;
    bool enabled;
    QString expected;
  } cases[] = {
      {0, 0, true, sheet("#0068ff", "white", "15px", "10px", "#004bb9", "white")},
      {0, 0, false, sheet("#d8e7ff", "white", "15px", "10px", "#d8e7ff", "white")},
      {1, 0, true, sheet("#eeeff2", "#050a19", "15px", "10px", "#e1e4ea", "#050a19")},
      {1, 1, false, sheet("#f4f5f7", "#abb4bc", "13px", "10px", "#f4f5f7", "#abb4bc")},
      {2, 0, false, sheet("#e5efff", "#abcdff", "15px", "10px", "#e5efff", "#abcdff")},
      {3, 1, true, sheet("transparent", "#050a19", "13px", "0px", "transparent", "#0068ff")},
      {3, 0, false, sheet("transparent", "#3989ff", "13px", "0px", "transparent", "#3989ff")},
      {4, 0, false, sheet("#f3bcbb", "#f4f5f7", "15px", "10px", "#f3bcbb", "#f4f5f7")},
      {5, 0, true, sheet("#db342e", "white", "15px", "10px", "#e2615d", "white")},
      {5, 1, false, sheet("#f3bcbb", "white", "13px", "10px", "#f3bcbb", "white")},
      {9, 0, true, sheet("#0068ff", "#050a19", "15px", "10px", "#004bb9", "white")},
  };
  for (const Case& c : cases) {
    // The trace packs the case into one number: type 3, size 1, enabled gives 311, and type 9,
    // size 0, enabled gives 901.
    SCOPED_TRACE(c.type * 100 + c.size * 10 + c.enabled);
    EXPECT_EQ(YPushButton::styleSheetFor(c.type, c.size, c.enabled), c.expected);
  }
}

TEST(YPushButtonTest, SizeTypeAndEnabledState) {
  YPushButton button("Save", 3, 1);
  EXPECT_EQ(button.objectName(), "push_button");
  EXPECT_EQ(button.text(), "Save");
  EXPECT_EQ(button.height(), 24);
  EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(button.styleSheet(), YPushButton::styleSheetFor(3, 1, true));
  button.setEnabledStyled(false);
  EXPECT_FALSE(button.isEnabled());
  EXPECT_EQ(button.cursor().shape(), Qt::ForbiddenCursor);
  EXPECT_EQ(button.styleSheet(), YPushButton::styleSheetFor(3, 1, false));
  button.setSize(0);
  EXPECT_EQ(button.minimumHeight(), 40);
  EXPECT_EQ(button.maximumHeight(), 40);
  button.setSize(7);  // other sizes leave the height alone
  EXPECT_EQ(button.maximumHeight(), 40);
  button.setType(5);
  // Size 7 and the disabled state are left over from the calls above: setType restyles the button
  // without resetting either.
  EXPECT_EQ(button.styleSheet(), YPushButton::styleSheetFor(5, 7, false));

  YPushButton plain(nullptr);
  EXPECT_EQ(plain.type(), 0);
  EXPECT_EQ(plain.size(), 0);
  EXPECT_EQ(plain.maximumHeight(), 40);
}

// The style sheet really paints: the background left of the text, enabled and after setEnabledStyled(false).
TEST(YPushButtonTest, PaintedBackgroundFollowsTypeAndEnabledState) {
  struct Case {
    int type;
    const char *enabled, *disabled;
  } cases[] = {{0, "#0068ff", "#d8e7ff"}, {1, "#eeeff2", "#f4f5f7"}, {2, "#e5efff", "#e5efff"},
               {4, "#fbebe9", "#f3bcbb"}, {5, "#db342e", "#f3bcbb"}};
  for (const Case& c : cases) {
    YPushButton button("Ok", c.type, 0);
    button.resize(120, 40);
    // Pixel (5, 20) is at half height, inside the 10px left padding and past the 4px corner
    // radius, so no letter or rounded corner can colour it.
    EXPECT_EQ(button.grab().toImage().pixelColor(5, 20), QColor(c.enabled)) << c.type;
    button.setEnabledStyled(false);
    EXPECT_EQ(button.cursor().shape(), Qt::ForbiddenCursor) << c.type;
    EXPECT_EQ(button.grab().toImage().pixelColor(5, 20), QColor(c.disabled)) << c.type;
  }
}

}  // namespace
