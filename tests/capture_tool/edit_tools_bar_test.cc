// The legacy edit tool bar: placement beside a selection, overlap with the function row, tool selection and the
// choices written back to the drawing options and the context.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "capture_tool/common/capture_image.h"
#include "capture_tool/common/json_helper.h"
#include "capture_tool/legacy/edit_tools_bar.h"
#include "capture_tool/legacy/legacy_context.h"

namespace {

// The press lands at (5, 5) in the widget's own coordinates, so a widget passed here has to be
// visible and larger than 5 px both ways.
void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); }

// The drawing options and the context are singletons that outlive a test, so the fixture puts them
// back to known values. surface_ is a fixture member and therefore outlives the bars and groups
// that the test bodies build on it as locals.
class EditToolsBarTest : public ::testing::Test {
 protected:
  // The starting choices (shape 0, colour 0, level 1) differ from what the tests pick later (shape
  // 1, colour 2, level 0), so a choice that is never written back shows up as a failure.
  void SetUp() override {
    LegacyContext::instance()->reset();
    LegacyContext::instance()->setScreenSize(QSize(1920, 1080));
    DrawingOptions::instance()->setShape(0);
    DrawingOptions::instance()->setColorIndex(0);
    DrawingOptions::instance()->setSizeLevel(1);
    surface_.resize(1920, 1080);
  }
  void TearDown() override { LegacyContext::instance()->reset(); }
  QWidget surface_;
};

TEST_F(EditToolsBarTest, PlaceBesideTable) {
  EditToolsBar bar(&surface_);
  surface_.show();
  ASSERT_EQ(bar.size(), scaledSize(45, 270));
  // The table below holds plain pixel positions for a 45 x 270 bar. At another scale factor the
  // size check above still counts, but the positions would not apply.
  if (bar.size() != QSize(45, 270)) GTEST_SKIP() << "table written for a scale factor of 1";
  // QRect's right() and bottom() are the last column and row inside. First row: right 199 + 4 =
  // 203, bottom 699 - 270 = 429. At the right edge a narrow selection gives 1850 - 4 - 45 = 1801,
  // a wide one 1919 - 45 = 1874, both at 429 - 49 = 380. A negative y becomes 0.
  const struct {
    QRect selection;
    QPoint at;
  } cases[] = {
      {{100, 400, 100, 300}, {203, 429}},   // narrow: right of the selection, bottoms aligned
      {{1850, 400, 70, 300}, {1801, 380}},  // narrow at the right edge: left of it, 49 px higher
      {{100, 0, 100, 100}, {203, 0}},       // never above the top
      {{1850, 0, 70, 100}, {1801, 0}},
      {{100, 400, 500, 300}, {603, 429}},   // wide: right of the selection
      {{1400, 400, 520, 300}, {1874, 380}}, // wide at the right edge: inside its right edge, 49 px higher
      {{1400, 0, 520, 200}, {1874, 0}},
      {{1695, 400, 225, 300}, {1874, 380}}, // exactly five bar widths counts as wide
  };
  for (const auto& c : cases) {
    const QRect r = bar.placeBeside(c.selection, QSize(1920, 1080));
    EXPECT_EQ(r, QRect(c.at, bar.size())) << c.selection.x() << "," << c.selection.y();
    EXPECT_EQ(bar.pos(), c.at);
    // The pickers' main buttons are positioned in the same coordinates as the bar, so moving the
    // bar has to move them too: they take the third and the fifth 45 px slot.
    EXPECT_EQ(bar.shapePicker()->mainButton()->pos(), c.at + QPoint(0, 2 * 45));
    EXPECT_EQ(bar.optionPicker()->mainButton()->pos(), c.at + QPoint(0, 4 * 45));
  }
}

TEST_F(EditToolsBarTest, BarLeavesTheFunctionRowAboveOrBelow) {
  const struct {
    QRect selection;
    bool above;
  } cases[] = {{{1850, 1000, 70, 80}, true}, {{1850, 0, 70, 80}, false}};
  for (const auto& c : cases) {
    ButtonsGroup group(&surface_, 1920, 1080);
    surface_.show();
    group.showButtons(c.selection);
    const QRect row = group.functionRow()->geometry();
    const QRect bar = group.toolBar()->geometry();
    EXPECT_FALSE(row.intersects(bar)) << c.above;
    // bottom() is the row's last pixel line, so a bar below leaves three free lines, while a bar
    // above leaves four.
    EXPECT_EQ(bar.y(), c.above ? row.top() - 4 - bar.height() : row.bottom() + 4);
    EXPECT_TRUE(group.isFunctionGroupVisible());
    group.hideButtons();
    EXPECT_FALSE(group.toolBar()->isVisible());
    EXPECT_FALSE(group.toolBar()->shapePicker()->mainButton()->isVisible());
  }
}

TEST_F(EditToolsBarTest, SelectFollowsTheModeAndIgnoresOthers) {
  EditToolsBar bar(&surface_);
  bar.select(LegacyActionType::Text);
  EXPECT_EQ(bar.toolButton(EditToolsBar::TextSlot)->state(), SelectableWidget::Selected);
  bar.select(LegacyActionType::Ellipse);
  EXPECT_EQ(bar.shapePicker()->currentIndex(), 2);
  EXPECT_EQ(bar.shapePicker()->mainButton()->state(), SelectableWidget::Selected);
  EXPECT_EQ(bar.toolButton(EditToolsBar::TextSlot)->state(), SelectableWidget::Normal);
  // Modes without a tool here leave the earlier selection alone instead of clearing it, so the
  // ellipse chosen above stays marked.
  for (int ignored : {0, 8, -1, 9}) {
    bar.select(ignored);
    EXPECT_EQ(bar.shapePicker()->mainButton()->state(), SelectableWidget::Selected) << ignored;
    EXPECT_EQ(bar.shapePicker()->currentIndex(), 2);
  }
  bar.select(LegacyActionType::Blur);
  EXPECT_EQ(bar.toolButton(EditToolsBar::BlurSlot)->state(), SelectableWidget::Selected);
  EXPECT_EQ(bar.shapePicker()->mainButton()->state(), SelectableWidget::Normal);
}

TEST_F(EditToolsBarTest, ShapeChoiceSetsModeAndDeselectsTools) {
  ButtonsGroup group(&surface_, 1920, 1080);
  surface_.show();
  group.showButtons(QRect(100, 100, 400, 400));
  EditToolsBar* bar = group.toolBar();
  click(bar->toolButton(EditToolsBar::DrawSlot));
  EXPECT_EQ(LegacyContext::instance()->actionType(), LegacyActionType::Drawing);
  EXPECT_EQ(bar->toolButton(EditToolsBar::DrawSlot)->state(), SelectableWidget::Selected);
  // Created after the draw tool's click, so it counts just the two clicks on the shape picker.
  QSignalSpy shapes(bar, &EditToolsBar::shapeSelected);
  click(bar->shapePicker()->mainButton());
  click(bar->shapePicker()->popup()->button(1));
  ASSERT_EQ(shapes.size(), 2);  // the main button's click reports the current shape, the choice the new one
  EXPECT_EQ(LegacyContext::instance()->actionType(), LegacyActionType::Arrow);
  EXPECT_EQ(DrawingOptions::instance()->shape(), 1);
  EXPECT_EQ(bar->toolButton(EditToolsBar::DrawSlot)->state(), SelectableWidget::Normal);
  EXPECT_EQ(bar->shapePicker()->mainButton()->state(), SelectableWidget::Selected);
  EXPECT_EQ(bar->shapePicker()->mainButton()->iconName(), ":/icons/light-arrow-icon.svg");
}

TEST_F(EditToolsBarTest, ColourAndLevelChoicesReachContextAndOptions) {
  ButtonsGroup group(&surface_, 1920, 1080);
  OptionsComboBox* options = group.toolBar()->optionPicker();
  // The popup's signals are emitted directly, so the group need not be shown. Blue is palette
  // entry 2, which differs from the 0 set before the test.
  emit options->popup()->colorSelected(QColor(0, 0, 255));
  EXPECT_EQ(LegacyContext::instance()->color(), QColor(0, 0, 255));
  EXPECT_EQ(DrawingOptions::instance()->colorIndex(), 2);
  emit options->popup()->colorSelected(QColor(1, 2, 3));  // not in the palette: passed on, index kept
  EXPECT_EQ(LegacyContext::instance()->color(), QColor(1, 2, 3));
  EXPECT_EQ(DrawingOptions::instance()->colorIndex(), 2);
  emit options->popup()->levelSelected(0);
  EXPECT_EQ(LegacyContext::instance()->penLevel(), 0);
  EXPECT_EQ(DrawingOptions::instance()->sizeLevel(), 0);
}

TEST_F(EditToolsBarTest, ToolClickFinishesTextBeingEditedAndUndoRuns) {
  QStringList calls;
  bool editing = true;
  // The hooks hold references to this test's locals. The group is declared after them and so is
  // destroyed first, while they still exist.
  auto& hooks = LegacyContext::instance()->hooks();
  hooks.isEditingText = [&] { return editing; };
  hooks.finishText = [&] {
    // Records the action type at the moment the text is finished, which pins down how finishing
    // and the mode change follow each other.
    calls << "finish:" + QString::number(LegacyContext::instance()->actionType());
    editing = false;
  };
  hooks.enterEditMode = [&] { calls << "edit"; };
  hooks.undo = [&] { calls << "undo"; };
  hooks.runFunction = [&](int kind) { calls << "function:" + QString::number(kind); };
  ButtonsGroup group(&surface_, 1920, 1080);
  surface_.show();
  group.showButtons(QRect(100, 100, 400, 400));
  click(group.toolBar()->toolButton(EditToolsBar::BlurSlot));
  click(group.toolBar()->undoButton());
  // The first finish cleared the flag, so undo ran without another one. Setting it again shows
  // that a function button also finishes the text before it runs.
  editing = true;
  click(group.functionRow()->button(FunctionButtonsGroup::Done));
  EXPECT_EQ(calls, QStringList({"finish:1", "edit", "undo", "finish:1", "function:5"}));
}

}  // namespace
