#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "screenshot_tool/common/ui_texts.h"
#include "screenshot_tool/editor/edit_tools.h"

namespace shot {
namespace {

class EditToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qRegisterMetaType<shot::Modes>("shot::Modes");
    overlay.setWindowFlags(Qt::FramelessWindowHint);  // as the overlay: its position is its client's
    overlay.resize(800, 600);
    overlay.show();
    bar = new EditTools(&overlay);
    bar->showAt(100, 100);
  }
  QWidget overlay;
  EditTools* bar = nullptr;
};

TEST_F(EditToolsTest, PenGroupTwiceOpensThenCloses) {
  QSignalSpy show(bar, &EditTools::setShowSubMenus);
  QSignalSpy hide(bar, &EditTools::setHideSubMenus);
  QSignalSpy mode(bar, &EditTools::mode);
  bar->penTools();
  ASSERT_EQ(show.size(), 1);
  EXPECT_EQ(show.at(0).at(0).value<Modes>(), PenGroup);
  ASSERT_EQ(mode.size(), 1);
  EXPECT_EQ(mode.at(0).at(0).value<Modes>(), Pen);
  EXPECT_EQ(bar->openSubMenu(), PenGroup);
  bar->penTools();
  EXPECT_EQ(show.size(), 1);
  EXPECT_EQ(hide.size(), 2);
  EXPECT_EQ(mode.size(), 1);  // the tool stays the last pen tool
  // The overlay clears the open mark when it hides the sub-menus; the next click opens again.
  bar->clearOpenSubMenu();
  bar->penTools();
  EXPECT_EQ(show.size(), 2);
}

TEST_F(EditToolsTest, ToolMarksFollowTheChosenTool) {
  bar->selectTool(Arrow);
  EXPECT_EQ(bar->shapeGroupButton()->currentImage(), ":/image/res/capture_icon_arrow_selected.png");
  EXPECT_EQ(bar->shapeGroupButton()->imageLabel()->size(), QSize(17, 18));
  EXPECT_EQ(bar->lastShapeMode(), Arrow);
  EXPECT_EQ(bar->penGroupButton()->currentImage(), ":/image/res/capture_icon_doodle.png");
  bar->selectTool(Text);
  EXPECT_EQ(bar->textButton()->currentImage(), ":/image/res/capture_icon_text_selected.png");
  EXPECT_EQ(bar->shapeGroupButton()->currentImage(), ":/image/res/capture_icon_arrow.png");
  bar->selectTool(Highlighter);
  EXPECT_EQ(bar->penGroupButton()->currentImage(), ":/image/res/capture_icon_paint_selected.png");
  EXPECT_EQ(bar->lastPenMode(), Highlighter);
  EXPECT_EQ(bar->textButton()->currentImage(), ":/image/res/capture_icon_text.png");
  bar->selectTool(None);
  EXPECT_EQ(bar->penGroupButton()->currentImage(), ":/image/res/capture_icon_paint.png");
  // The group button re-selects the last tool of its group.
  QSignalSpy mode(bar, &EditTools::mode);
  bar->drawAPolygon();
  ASSERT_EQ(mode.size(), 1);
  EXPECT_EQ(mode.at(0).at(0).value<Modes>(), Arrow);
}

TEST_F(EditToolsTest, BackgroundPressAndDragByTheTopStrip) {
  QSignalSpy mode(bar, &EditTools::mode);
  QSignalSpy inMenu(bar, &EditTools::inEditMenu);
  QSignalSpy pos(bar, &EditTools::setPos);
  const QPoint grab(20, 5);  // the top strip
  QMouseEvent press(QEvent::MouseButtonPress, grab, bar->mapToGlobal(grab), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(bar, &press);
  ASSERT_EQ(mode.size(), 1);
  EXPECT_EQ(mode.at(0).at(0).value<Modes>(), None);
  EXPECT_TRUE(inMenu.at(0).at(0).toBool());
  // 150 pixels to the left: beyond the overlay's left edge.
  const QPoint to = grab - QPoint(150, 0);
  QMouseEvent move(QEvent::MouseMove, to, bar->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &move);
  ASSERT_EQ(pos.size(), 1);
  EXPECT_EQ(pos.at(0).at(0).toInt(), -50);
  EXPECT_EQ(pos.at(0).at(1).toInt(), 100);
  EXPECT_EQ(bar->x(), 0);
  QMouseEvent release(QEvent::MouseButtonRelease, to, bar->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(bar, &release);
  EXPECT_FALSE(inMenu.last().at(0).toBool());
  // A press below the strip does not drag.
  const QPoint low(20, 150);
  QMouseEvent press2(QEvent::MouseButtonPress, low, bar->mapToGlobal(low), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
  QApplication::sendEvent(bar, &press2);
  QMouseEvent move2(QEvent::MouseMove, low + QPoint(40, 0), bar->mapToGlobal(low + QPoint(40, 0)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &move2);
  EXPECT_EQ(pos.size(), 1);
}

TEST_F(EditToolsTest, UndoGrowsTheBarAndANewSelectionCollapsesIt) {
  QSignalSpy show(bar, &EditTools::setShowSubMenus);
  QSignalSpy mode(bar, &EditTools::mode);
  EXPECT_FALSE(bar->undoButton()->isEnabled());
  bar->onEnableUndo(true);
  EXPECT_TRUE(bar->undoButton()->isEnabled());
  bar->undoPix();
  EXPECT_EQ(bar->barHeight(), 216);
  EXPECT_EQ(bar->size(), QSize(36, 218));
  EXPECT_EQ(show.at(0).at(0).value<Modes>(), UndoRedo);
  EXPECT_EQ(mode.at(0).at(0).value<Modes>(), Undo);
  bar->onEnableRedo(true);
  EXPECT_EQ(bar->redoButton()->toolTip(), UiTexts::instance()->text(13));
  bar->collapseRedo();
  EXPECT_EQ(bar->barHeight(), 180);
  EXPECT_EQ(bar->size(), QSize(36, 180));
  EXPECT_FALSE(bar->redoButton()->isEnabled());
  EXPECT_TRUE(bar->redoButton()->toolTip().isEmpty());
  bar->showAt(-5, -7);
  EXPECT_EQ(bar->geometry(), QRect(0, 0, 36, 180));
}

TEST(SubMenus, MarkAndArrangeTable) {
  QWidget overlay;
  PenMenu pen(&overlay);
  PolygonMenu shapes(&overlay);
  struct Case {
    ToolSubMenu* menu;
    Modes mode;
    QPoint forward, reversed;
  } cases[] = {{&pen, Pen, {-1, -1}, {69, -1}},          {&pen, Highlighter, {39, -1}, {31, -1}},
               {&pen, Pixelate, {75, -1}, {-1, -1}},     {&shapes, Rectangle, {-1, -1}, {100, -1}},
               {&shapes, Ellipse, {33, -1}, {66, -1}},   {&shapes, Arrow, {67, -1}, {33, -1}},
               {&shapes, Line, {100, -1}, {-1, -1}}};
  for (const Case& c : cases) {
    c.menu->arrange(true);
    EXPECT_EQ(c.menu->button(c.mode)->pos(), c.forward) << c.mode;
    c.menu->arrange(false);
    EXPECT_EQ(c.menu->button(c.mode)->pos(), c.reversed) << c.mode;
    c.menu->markCurrent(c.mode);
    EXPECT_TRUE(c.menu->button(c.mode)->defaultSelected()) << c.mode;
  }
  pen.markCurrent(Highlighter);
  pen.markCurrent(Arrow);  // not an entry: nothing changes
  EXPECT_TRUE(pen.button(Highlighter)->defaultSelected());
  EXPECT_FALSE(pen.button(Pen)->defaultSelected());
  qRegisterMetaType<shot::Modes>("shot::Modes");
  QSignalSpy mode(&shapes, &ToolSubMenu::mode);
  shapes.showAt(-3, 10);
  EXPECT_EQ(shapes.geometry(), QRect(0, 10, 135, 36));
  shapes.arrow();
  ASSERT_EQ(mode.size(), 1);
  EXPECT_EQ(mode.at(0).at(0).value<Modes>(), Arrow);
  EXPECT_FALSE(shapes.isVisible());
}

TEST(ColorSizeMenuTest, SliderStepsTooltipsAndSwatches) {
  QWidget overlay;
  ColorSizeMenu menu(&overlay);
  QSignalSpy width(&menu, &ColorSizeMenu::setWidth);
  for (int language : {1, 0}) {
    UiTexts::instance()->setLanguage(language);
    menu.slider()->setValue(1);
    width.clear();
    menu.slider()->setValue(3);
    ASSERT_EQ(width.size(), 1);
    EXPECT_EQ(width.at(0).at(0).toInt(), 10);
    EXPECT_EQ(menu.slider()->toolTip(), language == 1 ? QString("Thick") : QString::fromUtf8("Đậm"));
  }
  const QString before = menu.slider()->toolTip();
  width.clear();
  menu.setSliderValue(8);
  EXPECT_EQ(menu.slider()->value(), 2);
  EXPECT_EQ(menu.slider()->toolTip(), before);
  ASSERT_EQ(width.size(), 1);
  EXPECT_EQ(width.at(0).at(0).toInt(), 6);
  menu.setSliderValue(4);
  EXPECT_EQ(menu.slider()->value(), 1);

  struct Swatch {
    int slot;
    const char* colour;
    QPoint at;
  } swatches[] = {{1, "#ff0000", {3, 3}},   {5, "#0f0084", {107, 3}},  {6, "#0000ff", {4, 29}},
                  {7, "#037f7f", {29, 29}}, {11, "#ff7e00", {4, 55}},  {15, "#000000", {107, 55}}};
  QSignalSpy colour(&menu, &ColorSizeMenu::setColor);
  for (const Swatch& s : swatches) {
    EXPECT_EQ(menu.swatch(s.slot)->pos(), s.at) << s.slot;
    EXPECT_EQ(menu.swatch(s.slot)->toolTip(), s.colour);
    menu.chooseSlot(s.slot);
    EXPECT_EQ(colour.last().at(0).value<QColor>(), QColor(s.colour)) << s.slot;
  }
  menu.showAt(10, 20);
  EXPECT_EQ(menu.size(), QSize(138, 139));
  UiTexts::instance()->setLanguage(0);
}

}  // namespace
}  // namespace shot
