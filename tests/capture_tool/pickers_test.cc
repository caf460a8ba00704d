// Shape and option pickers of the legacy tool bar: placement, open / close rules, reported choices, swatch.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "capture_tool/common/capture_image.h"
#include "capture_tool/legacy/pickers.h"
#include "tests/capture_tool/qt_messages.h"

namespace {

const QList<QString> kShapes = {":/icons/square-outline.svg", ":/icons/diagonal-arrow.svg",
                                ":/icons/circle-outline.svg", ":/icons/diagonal-line.svg"};

void clickPicker(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); }

TEST(PickerPlacementTest, Table) {
  // picker x 100, main 45 wide, popup 180 wide: the right-hand popup would end at 100 + 4 + 45 + 180 = 329.
  const struct {
    int bound;
    bool leftAtBound;
    int x;
  } cases[] = {{330, false, 149}, {329, false, 149}, {328, false, -84},
               {330, true, 149},  {329, true, -84},  {328, true, -84}};
  for (const auto& c : cases) EXPECT_EQ(popupX(100, 45, 180, c.bound, c.leftAtBound), c.x) << c.bound;
}

TEST(ComboButtonsTest, MoveCarriesMainAndPopupAndFlipsAtBound) {
  initLegacyToolbarResources();
  QWidget surface;
  surface.resize(800, 600);
  ComboButtons picker(kShapes, 45, 24, 0, &surface);
  surface.show();  // a hidden picker receives its move only when shown
  EXPECT_EQ(picker.mainButton()->parentWidget(), &surface);
  EXPECT_EQ(picker.popup()->parentWidget(), &surface);
  EXPECT_EQ(picker.popup()->width(), picker.mainButton()->width() * 4);
  picker.move(10, 20);
  EXPECT_EQ(picker.mainButton()->pos(), QPoint(10, 20));
  EXPECT_EQ(picker.popup()->pos(), QPoint(10 + 4 + picker.mainButton()->width(), 20));
  // A popup ending exactly at the bound stays on the right; one pixel less sends it left.
  const int end = 300 + 4 + picker.mainButton()->width() + picker.popup()->width();
  picker.setBounds(QSize(end, 1));
  picker.move(300, 0);
  EXPECT_EQ(picker.popup()->x(), 300 + 4 + picker.mainButton()->width());
  picker.setBounds(QSize(end - 1, 1));
  picker.move(301, 0);
  picker.move(300, 0);
  EXPECT_EQ(picker.popup()->x(), 300 - picker.popup()->width() - 4);
}

TEST(ComboButtonsTest, MainClickTogglesPopupAndChoiceCloses) {
  initLegacyToolbarResources();
  QWidget surface;
  surface.resize(800, 600);
  ComboButtons picker(kShapes, 45, 24, 0, &surface);
  surface.show();
  QSignalSpy current(&picker, &ComboButtons::currentToolSelected);
  QSignalSpy chosen(&picker, &ComboButtons::buttonSelected);
  clickPicker(picker.mainButton());
  EXPECT_TRUE(picker.popup()->isVisible());
  EXPECT_TRUE(picker.popup()->timer()->isActive());
  EXPECT_EQ(picker.popup()->timer()->interval(), 5000);
  clickPicker(picker.mainButton());
  EXPECT_FALSE(picker.popup()->isVisible());
  ASSERT_EQ(current.size(), 2);
  EXPECT_EQ(current[0][0].toInt(), 0);
  EXPECT_EQ(current[1][0].toInt(), 0);

  clickPicker(picker.mainButton());
  clickPicker(picker.popup()->button(3));
  EXPECT_FALSE(picker.popup()->isVisible());
  ASSERT_EQ(chosen.size(), 1);
  EXPECT_EQ(chosen[0][0].toInt(), 3);
  EXPECT_EQ(picker.mainButton()->iconName(), kShapes[3]);

  picker.selectIndex(2);
  EXPECT_EQ(picker.mainButton()->state(), SelectableWidget::Selected);
  clickPicker(picker.mainButton());
  EXPECT_EQ(current.last()[0].toInt(), 2);
  picker.deselect();
  EXPECT_FALSE(picker.popup()->isVisible());
  EXPECT_FALSE(picker.popup()->timer()->isActive());
  EXPECT_EQ(picker.mainButton()->state(), SelectableWidget::Normal);
}

TEST(ComboButtonsTest, PopupHidesWhenItsTimerFires) {
  initLegacyToolbarResources();
  QWidget surface;
  ComboButtons picker(kShapes, 45, 24, 0, &surface);
  surface.show();
  picker.popup()->showFor(10);
  EXPECT_TRUE(picker.popup()->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !picker.popup()->isVisible(); }, 5000));
}

TEST(ComboButtonsTest, PickerDestroyedBeforeOrAfterItsParent) {
  initLegacyToolbarResources();
  auto* surface = new QWidget;
  auto* picker = new ComboButtons(kShapes, 45, 24, 0, surface);
  QPointer<QWidget> main = picker->mainButton();
  delete picker;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(main.isNull());
  new OptionsComboBox(legacyPaletteIcons(), legacyPalette(), 45, 24, 0, 3, 1, 800, surface);
  delete surface;  // the surface takes the picker, its main button and popup with it
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(OptionsComboBoxTest, LevelKeepsPopupOpenColourClosesIt) {
  initLegacyToolbarResources();
  QWidget surface;
  surface.resize(800, 600);
  OptionsComboBox picker(legacyPaletteIcons(), legacyPalette(), 45, 24, 0, 3, 1, 800, &surface);
  surface.show();
  EXPECT_EQ(picker.popup()->size(), scaledSize(4 * 45, 90));
  QSignalSpy clicked(&picker, &OptionsComboBox::optionClicked);
  QSignalSpy colour(&picker, &OptionsComboBox::colorSelected);
  QSignalSpy level(&picker, &OptionsComboBox::levelSelected);
  clickPicker(picker.mainButton());
  EXPECT_TRUE(picker.popup()->isVisible());
  EXPECT_EQ(clicked.size(), 1);

  emit picker.popup()->slider()->levelChanged(2);
  EXPECT_TRUE(picker.popup()->isVisible());
  ASSERT_EQ(level.size(), 1);
  EXPECT_EQ(level[0][0].toInt(), 2);
  EXPECT_EQ(picker.mainButton()->level(), 2);

  clickPicker(picker.popup()->colorButton(2));
  EXPECT_FALSE(picker.popup()->isVisible());
  ASSERT_EQ(colour.size(), 1);
  EXPECT_EQ(colour[0][0].value<QColor>(), QColor(0, 0, 255));
  EXPECT_EQ(picker.mainButton()->color(), QColor(0, 0, 255));

  // The swatch's inner disc now carries the new colour.
  const QImage swatch = picker.mainButton()->makeSwatch(picker.mainButton()->color(), Qt::black).toImage();
  EXPECT_EQ(QColor(swatch.pixel(swatch.width() / 2, swatch.height() / 2)), QColor(0, 0, 255));
  EXPECT_EQ(QColor(swatch.pixel(swatch.width() / 2, 1)), QColor(255, 255, 255));
}

TEST(OptionsComboBoxTest, TraceLinesNameTheClassWithItsPrefix) {
  initLegacyToolbarResources();
  QWidget surface;
  OptionsComboBox picker(legacyPaletteIcons(), legacyPalette(), 45, 24, 0, 3, 1, 800, &surface);
  orlixcap_test::QtMessages messages;
  picker.popup()->showFor(10);
  picker.popup()->hideWidget();
  const QString name = QString::fromLatin1(picker.popup()->metaObject()->className());
  EXPECT_EQ(messages.containing("showFor |").size(), 1);
  EXPECT_EQ(messages.containing("class " + name + "::showFor | Timer later").size(), 1) << messages.lines().join('\n').toStdString();
  EXPECT_EQ(messages.containing("class " + name + "::hideWidget | Timer later").size(), 1);
  // Hiding the whole picker hides its popup the same way.
  picker.popup()->showFor(10);
  picker.hideAll();
  EXPECT_FALSE(picker.popup()->isVisible());
  EXPECT_EQ(messages.containing("class " + name + "::hideWidget | Timer later").size(), 2);
}

TEST(OptionsComboBoxTest, PopupEndingAtTheBoundGoesLeft) {
  initLegacyToolbarResources();
  QWidget surface;
  OptionsComboBox probe(legacyPaletteIcons(), legacyPalette(), 45, 24, 0, 3, 1, 100000, &surface);
  const int end = 300 + 4 + probe.mainButton()->width() + probe.popup()->width();
  OptionsComboBox picker(legacyPaletteIcons(), legacyPalette(), 45, 24, 0, 3, 1, end, &surface);
  surface.show();
  picker.move(300, 7);
  EXPECT_EQ(picker.mainButton()->pos(), QPoint(300, 7));
  EXPECT_EQ(picker.popup()->pos(), QPoint(300 - picker.popup()->width() - 4, 7));
  probe.move(300, 7);
  EXPECT_EQ(probe.popup()->x(), 300 + 4 + probe.mainButton()->width());
}

TEST(SwatchTest, InnerDiscGrowsWithLevel) {
  const int icon = scaledSize(24, 24).width();
  const struct {
    int level, count, diameter;
  } cases[] = {{0, 3, 2}, {1, 3, int((icon - 10) * 0.5 + 2)}, {2, 3, icon - 8}, {0, 1, 2}, {5, 3, icon - 8}};
  for (const auto& c : cases) {
    SelectedComboColorButon button(Qt::red, 45, 24, Qt::black, Qt::black, c.level, c.count, nullptr);
    EXPECT_EQ(button.innerDiameter(), c.diameter) << c.level << "/" << c.count;
  }
}

}  // namespace
