/*
 * Compares the generated style sheet texts with fixed colours and sizes, and applies the grey
 * button sheet to a real QPushButton to see that Qt understands it.
 */
#include "kestro_process/source/ui/base/stylesheethelpers.h"

#include <gtest/gtest.h>

#include <QPushButton>

namespace kestro_native {
namespace {

TEST(StyleSheetHelpersTest, GreyButtonHasFiveRulesInOrder) {
  const QString sheet = greyButtonStyleSheet("QFrame");
  EXPECT_TRUE(sheet.startsWith("QFrame{ background-color: #eeeff2; color: #001a33; border-radius: 4px; font-size: "
                               "13px; font-weight: 600;\tpadding-left: 11px;\tpadding-right: 11px;}QFrame:hover"));
  // The selector occurs once per rule: the base rule, then hover, pressed, disabled and focus.
  EXPECT_EQ(sheet.count("QFrame"), 5);
  const int hover = sheet.indexOf("QFrame:hover { background-color: #e1e4ea;");
  const int pressed = sheet.indexOf("QFrame:pressed { background-color: #eeeff2;");
  const int disabled = sheet.indexOf("QFrame:disabled { background-color: #eeeff2; color: #abb4bc;");
  const int focus = sheet.indexOf("QFrame:focus {");
  // Order is part of the result: among rules of equal weight Qt lets the later one win, so a
  // disabled button under the mouse keeps its disabled colours.
  EXPECT_GT(hover, 0);
  EXPECT_GT(pressed, hover);
  EXPECT_GT(disabled, pressed);
  EXPECT_GT(focus, disabled);
  EXPECT_TRUE(sheet.endsWith("padding-right: 11px; border: none; outline: none;}"));
}

// Qt's style sheets give each state its own text colour: the disabled rule must be one Qt reads.
TEST(StyleSheetHelpersTest, GreyButtonStatesReachTheWidgetsPalette) {
  QPushButton button("Send");
  button.setStyleSheet(greyButtonStyleSheet("QPushButton"));
  // Applies the style sheet without showing the button; until then the palette need not hold its
  // colours.
  button.ensurePolished();
  EXPECT_EQ(button.palette().color(QPalette::Active, button.foregroundRole()), QColor("#001a33"));
  EXPECT_EQ(button.palette().color(QPalette::Disabled, button.foregroundRole()), QColor("#abb4bc"));
}

TEST(StyleSheetHelpersTest, BubbleBackgrounds) {
  EXPECT_EQ(ownMessageBubbleStyleSheet("QFrame"), "QFrame{ background-color: #e5efff; border-radius: 8px; border: none;}");
  EXPECT_EQ(otherMessageBubbleStyleSheet("QFrame"),
            "QFrame{ background-color: #f4f5f7; border-radius: 8px; border: none;}");
}

}  // namespace
}  // namespace kestro_native
