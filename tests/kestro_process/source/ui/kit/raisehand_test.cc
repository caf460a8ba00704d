#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/yconfirm.h"
#include "kestro_process/source/ui/kit/yraisehand.h"
#include "tests/kestro_process/source/ui/control/screenshot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <QEnterEvent>
#include <QSignalSpy>

namespace kestro_native {
namespace {

TEST(YRaiseHandButtonTest, RingRunsOutAfterTwentySeconds) {
  ManualKitTimer clock;
  YRaiseHandButton button(nullptr, &clock);
  button.setButtonSize(44, 44);
  button.startRaised();
  EXPECT_TRUE(button.isRaised());
  EXPECT_FLOAT_EQ(button.ringProgress(), 1.0f);
  clock.advance(10000);
  EXPECT_TRUE(button.isRaised());
  EXPECT_NEAR(button.ringProgress(), 0.5f, 0.0001);
  clock.advance(9750);
  EXPECT_TRUE(button.isRaised());
  clock.advance(250);  // the 80th tick
  EXPECT_FALSE(button.isRaised());
  EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(YRaiseHandButtonTest, LoweringStopsAndRaisingAgainRestarts) {
  ManualKitTimer clock;
  YRaiseHandButton button(nullptr, &clock);
  button.startRaised();
  clock.advance(5000);
  button.startRaised();
  EXPECT_EQ(button.remaining(), 20000);
  clock.advance(19750);
  EXPECT_TRUE(button.isRaised());
  button.stopRaised();
  EXPECT_FALSE(button.isRaised());
  const int left = button.remaining();
  clock.advance(5000);
  EXPECT_EQ(button.remaining(), left);  // no more ticks
}

TEST(YRaiseHandButtonTest, RingIsWhiteWhileRaised) {
  ManualKitTimer clock;
  YRaiseHandButton button(nullptr, &clock);
  button.setButtonSize(44, 44);
  button.setBackgroundColor(QColor("#ff0000"));
  button.startRaised();
  QImage img(44, 44, QImage::Format_ARGB32);
  img.fill(Qt::black);
  button.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_GT(img.pixelColor(21, 9).red(), 150);  // top of the ring: square 24 x 24 at (9, 9)
  EXPECT_GT(img.pixelColor(21, 9).green(), 150);
  EXPECT_EQ(img.pixelColor(2, 2), QColor(Qt::black));  // no background painted
}

TEST(YItemContextMenuTest, GreyedRowDoesNotHighlightAndCheckboxRowsReport) {
  YItemContextMenu row(false, 0);
  row.resize(200, 30);
  auto fill = [&row] {
    QImage img(200, 30, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    row.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img.pixelColor(190, 15);
  };
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(&row, &enter);
  EXPECT_EQ(fill(), QColor("#f0f1f4"));
  row.setDisabledLook();
  EXPECT_EQ(fill().alpha(), 0);
  row.setEnabledLook();
  row.clearHover();
  EXPECT_EQ(fill().alpha(), 0);

  QSignalSpy textRowChanges(&row, &YItemContextMenu::checkBoxStateChange);
  row.setChecked(true);
  EXPECT_EQ(textRowChanges.count(), 0);

  YItemContextMenu checkRow(true, 0);
  QSignalSpy changes(&checkRow, &YItemContextMenu::checkBoxStateChange);
  checkRow.setChecked(true);
  checkRow.setChecked(false);
  ASSERT_EQ(changes.count(), 2);
  EXPECT_TRUE(changes.at(0).at(0).toBool());
  EXPECT_FALSE(changes.at(1).at(0).toBool());
  checkRow.setDisabledLook();
  EXPECT_FALSE(checkRow.checkBox()->isEnabled());
  EXPECT_TRUE(checkRow.isEnabled());
}


// The darkest text pixel of a row, painted over white.
int darkestGrey(QWidget& row) {
  QImage img(row.size(), QImage::Format_ARGB32);
  img.fill(Qt::white);
  row.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  int darkest = 255;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 40; x < img.width(); ++x) darkest = std::min(darkest, qGray(img.pixel(x, y)));
  return darkest;
}

TEST(YItemContextMenuTest, GreyedCheckboxRowShowsItsCaptionGrey) {
  for (bool hasCheckbox : {false, true}) {
    SCOPED_TRACE(hasCheckbox ? "checkbox row" : "text row");
    YItemContextMenu row(hasCheckbox, 0);
    row.setText("Mute participants on entry");
    row.resize(300, 30);
    row.show();
    QCoreApplication::processEvents();
    EXPECT_LT(darkestGrey(row), 80);  // #050a19
    row.setDisabledLook();
    QCoreApplication::processEvents();
    const int greyed = darkestGrey(row);
    testing_support::shoot(&row, hasCheckbox ? "menu_row_checkbox_greyed" : "menu_row_text_greyed");
    EXPECT_GE(greyed, 150);  // #c3c3c3 and its antialiased edges
    EXPECT_LT(greyed, 255);  // the caption is still drawn
    row.setEnabledLook();
    QCoreApplication::processEvents();
    EXPECT_LT(darkestGrey(row), 80);
  }
}

}  // namespace
}  // namespace kestro_native
