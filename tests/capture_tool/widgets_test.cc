// The tool's widget kit: click rule, selectable buttons, function row, slider, icon cache, tool bar, zoom bar and
// text box.
#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <functional>

#include <QSvgRenderer>

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QValidator>

#include "capture_tool/common/capture_image.h"
#include "capture_tool/common/language_manager.h"
#include "capture_tool/image_editor/ie_context.h"
#include "capture_tool/image_editor/ie_windows.h"
#include "capture_tool/widgets/widgets.h"

namespace {

// Both limits are inclusive: 250 ms and 8 px pass, 251 ms does not. The release at (6, 6) fails
// although neither axis moved 8 px, since it lies about 8.5 px away in a straight line. A negative
// duration still counts as a click.
TEST(ClickRuleTest, Table) {
  const struct {
    qint64 ms;
    QPoint release;
    bool click;
  } cases[] = {{0, {0, 0}, true},   {250, {8, 0}, true}, {251, {0, 0}, false},
               {10, {6, 6}, false}, {-5, {0, 0}, true},  {100, {0, 8}, true}};
  for (const auto& c : cases) EXPECT_EQ(ClickableWidget::isClick(c.ms, QPoint(0, 0), c.release), c.click) << c.ms;
}

TEST(SelectableWidgetTest, ClickSelectsAndPushModeReturns) {
  initCaptureWidgetResources();
  YPushButton selectable(":/icons/pencil.svg", nullptr, QSize(45, 45), QSize(45, 45), Qt::black, Qt::white,
                         "#ffffff", "#0068ff", "#464646");
  QSignalSpy clicked(&selectable, &ClickableWidget::mouseClicked);
  QTest::mouseClick(&selectable, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(clicked.size(), 1);
  EXPECT_EQ(selectable.state(), SelectableWidget::Selected);
  // A disabled button must swallow the click: the signal count stays at 1 and the state does not
  // go back to Selected.
  selectable.disable();
  QTest::mouseClick(&selectable, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(clicked.size(), 1);
  EXPECT_EQ(selectable.state(), SelectableWidget::Disabled);

  YPushButton push(":/icons/pencil.svg", nullptr, QSize(45, 45), QSize(45, 45), Qt::black, Qt::white, "#ffffff",
                   "#0068ff", "");
  // With selection off, a click shows the pressed look only while the button is held and then
  // falls back to Normal.
  push.setSelectable(false);
  QTest::mouseClick(&push, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(push.state(), SelectableWidget::Normal);
  // A press held too long is no click and returns to the earlier look.
  QTest::mousePress(&push, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(push.state(), SelectableWidget::Pressed);
  // The last argument makes QTest wait 300 ms before the release, which is past the 250 ms limit
  // of the click rule.
  QTest::mouseRelease(&push, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10), 300);
  EXPECT_EQ(push.state(), SelectableWidget::Normal);
}

// The widest run of pixels on the button's middle row that `match` accepts.
int runOnMiddleRow(const QImage& image, const std::function<bool(QColor)>& match) {
  int best = 0, run = 0;
  const int y = image.height() / 2;
  for (int x = 0; x < image.width(); ++x) {
    // A pixel that does not match ends the run, so two separate stretches are not added together.
    // The result is 0 if nothing matches.
    run = match(image.pixelColor(x, y)) ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

// The colour dot inside the white disc is a quarter, half or three quarters of the disc for pen levels 0, 1 and 2;
// disabled, both discs take the disabled colour on the dark background.
TEST(ColorToolbarButtonTest, DotSizeFollowsThePenLevelAndTheDisabledLookIsGrey) {
  initCaptureWidgetResources();
  // The expected widths below are plain pixels and hold only at scale factor 1.
  if (scaled(80) != 80) GTEST_SKIP() << "scale factor is not 1";
  // The thresholds are loose so that slightly blended pixels still count as red or white.
  const auto red = [](QColor c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; };
  const auto white = [](QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; };
  const struct {
    // Expected dot width in pixels for a disc of 80: a quarter is 20, half is 40, three quarters
    // are 60.
    int level, dot;
  } cases[] = {{0, 20}, {1, 40}, {2, 60}};
  for (const auto& c : cases) {
    YPushButtonColorToolbar button(Qt::red, 0, QSize(80, 80), QSize(88, 88), QColor("#464646"), nullptr);
    button.setLevel(c.level);
    const QImage image = button.grab().toImage();
    EXPECT_NEAR(runOnMiddleRow(image, red), c.dot, 2) << "level " << c.level;
    // The dot splits the white into two equal parts and the helper returns the wider one, so it is
    // counted twice. At level 0 that is 20 + 2 * 30 = 80. The tolerance is wider because the
    // errors of several measurements add up.
    EXPECT_NEAR(runOnMiddleRow(image, red) + 2 * runOnMiddleRow(image, white), 80, 4) << "level " << c.level;
    // The pixel (1, 1) lies in the corner outside the disc, so it shows the background.
    EXPECT_EQ(image.pixelColor(1, 1), QColor("#222222"));
  }
  YPushButtonColorToolbar disabled(Qt::red, 2, QSize(80, 80), QSize(88, 88), QColor("#464646"), nullptr);
  disabled.disable();
  const QImage image = disabled.grab().toImage();
  EXPECT_EQ(runOnMiddleRow(image, red), 0);
  EXPECT_EQ(runOnMiddleRow(image, white), 0);
  // The middle of the 88 px button, where the dot would otherwise be.
  EXPECT_EQ(image.pixelColor(44, 44), QColor("#464646"));
  EXPECT_EQ(image.pixelColor(1, 1), QColor("#222222"));
}

TEST(FunctionButtonsTest, RowOrderSizeAndPlace) {
  HorizontalFunctionButtonsGroup row({FunctionButtonsGroup::Done, FunctionButtonsGroup::Exit,
                                      FunctionButtonsGroup::Save},
                                     nullptr);
  // Three buttons of 45 px each give 135 before scaling.
  EXPECT_EQ(row.width(), scaledSize(135, 45).width());
  EXPECT_NE(row.button(0), nullptr);
  // Buttons are looked up by their type value, not by their position in the row; a type that was
  // not asked for gives null.
  EXPECT_EQ(row.button(1), nullptr);
  EXPECT_LT(row.button(0)->x(), row.button(3)->x() + 1);
  // The signal carries an enum, which the spy can store only once its type is registered.
  qRegisterMetaType<FunctionButtonsGroup::FunctionButtonType>();
  QSignalSpy clicked(&row, &HorizontalFunctionButtonsGroup::clickedEvent);
  row.show();
  QTest::mouseClick(row.button(3), Qt::LeftButton);
  ASSERT_EQ(clicked.size(), 1);
  EXPECT_EQ(clicked[0][0].value<FunctionButtonsGroup::FunctionButtonType>(), FunctionButtonsGroup::Save);

  const int w = row.width(), h = row.height();
  const QSize screen(1920, 1080);
  // The selection's last column is 500 + 300 - 1 = 799 and its last row is 599. The row ends at
  // that column and starts 4 px below the last row, at 603.
  EXPECT_EQ(row.placeBeside(QRect(500, 500, 300, 100), screen), QRect(799 - w, 603, w, h));
  // This selection reaches the bottom of the screen, so the row goes above it: its lower edge is
  // at 980 - 4 = 976.
  EXPECT_EQ(row.placeBeside(QRect(500, 980, 300, 100), screen).bottom() + 1, 976);
  // Also at the bottom of the screen, but 300 px high instead of 100: here the row is put inside
  // the selection, 4 px above its last row and 53 px further left than usual.
  const QRect inside = row.placeBeside(QRect(500, 780, 300, 300), screen);
  EXPECT_EQ(inside.x(), 799 - w - 53);
  EXPECT_EQ(inside.bottom() + 1, 1079 - 4);
  // Aligned to the right edge at column 49 the row would start left of the screen, so it is held 4
  // px from the screen's edge.
  EXPECT_EQ(row.placeBeside(QRect(0, 10, 50, 50), screen).x(), 4);
}

// The icon resources the function row and the editor's windows load are there under the names they load.
TEST(IconResourcesTest, TheNamesTheWindowsLoadExist) {
  initCaptureWidgetResources();
  for (const char* name :
       {":/icons/light-cancel-icon.svg", ":/icons/light-forward-icon.svg", ":/icons/light-truyenfile-icon.svg",
        ":/icons/light-save-icon.svg", ":/icons/light-copy-icon.svg", ":/icons/light-done-icon.svg",
        ":/msc_icons/light-forward-icon.svg", ":/msc_icons/light-save-icon.svg", ":/msc_icons/light-copy-icon.svg",
        ":/msc_icons/light-done-icon.svg", ":/msc_icons/light-cancel-icon.svg", ":/msc_icons/light-crop-icon.svg",
        ":/msc_icons/select-icon.svg", ":/msc_icons/light-text-icon.svg", ":/msc_icons/light-draw-icon.svg",
        ":/msc_icons/light-blur-icon.svg", ":/msc_icons/light-undo-icon.svg", ":/msc_icons/redo.svg",
        ":/msc_icons/light-move-icon.svg", ":/msc_icons/move-toolbar-icon.svg", ":/msc_icons/plus-icon.svg",
        ":/msc_icons/sub-icon.svg", ":/msc_icons/light-rectangle-icon.svg", ":/msc_icons/light-arrow-icon.svg",
        ":/msc_icons/light-oval-icon.svg", ":/msc_icons/light-line-icon.svg", ":/msc_icons/area-icon.svg"}) {
    EXPECT_TRUE(QFile::exists(name)) << name;
    // A file can exist and still not parse as SVG, in which case it would draw nothing; hence the
    // second check.
    EXPECT_TRUE(QSvgRenderer(QString(name)).isValid()) << name;
  }
}

TEST(SliderTest, TrackLevelsAndTaps) {
  YSliderv2 slider(":/icons/round-handle.svg", 100, 3, 1, 140, 45, 26, 2, Qt::red, nullptr);
  if (scaled(140) != 140) GTEST_SKIP() << "scale factor is not 1";
  // The track runs from 15 to 125. Three levels on 110 px are 55 px apart: level 0 at 15, level 1
  // at 70, level 2 at 125.
  EXPECT_EQ(slider.trackLeft(), 15);
  EXPECT_EQ(slider.trackRight(), 125);
  EXPECT_DOUBLE_EQ(slider.levelX(1), 70);
  QSignalSpy changed(&slider, &YSliderv2::levelChanged), moving(&slider, &YSliderv2::levelOnMoving);
  // A quick click on the handle moves one level (the nearer other level; ties go to the lower).
  QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(70, 22));
  // The handle starts at level 1, x = 70, equally far from levels 0 and 2, so the tie rule picks
  // 0.
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(slider.level(), 0);
  // A drag commits the nearest level at release.
  QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(15, 22));
  // Built by hand so that the move carries the held left button; without it the slider could not
  // tell a drag from a hover.
  QMouseEvent move(QEvent::MouseMove, QPointF(120, 22), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&slider, &move);
  EXPECT_GE(moving.size(), 1);
  // Position 120 is nearest to level 2 at 125. The 300 ms delay keeps the release from passing as
  // a quick tap.
  QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(120, 22), 300);
  EXPECT_EQ(slider.level(), 2);
  EXPECT_EQ(changed.size(), 2);
  // A press outside the track is ignored: moving the mouse then drags nothing.
  const int movingBefore = moving.size();
  // x = 2 lies left of the track's start at 15.
  QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(2, 22));
  QMouseEvent drag(QEvent::MouseMove, QPointF(20, 22), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&slider, &drag);
  EXPECT_EQ(moving.size(), movingBefore);

  // A slow press and release on the handle is no tap: the level stays.
  YSliderv2 held(":/icons/round-handle.svg", 100, 3, 1, 140, 45, 26, 2, Qt::red, nullptr);
  // A separate slider, because the one above is left in the middle of a press.
  QSignalSpy heldChanged(&held, &YSliderv2::levelChanged);
  QTest::mousePress(&held, Qt::LeftButton, Qt::NoModifier, QPoint(70, 22));
  QTest::mouseRelease(&held, Qt::LeftButton, Qt::NoModifier, QPoint(70, 22), 300);
  EXPECT_EQ(held.level(), 1);
  EXPECT_TRUE(heldChanged.isEmpty());
}

TEST(IconCacheTest, KeysAndReuse) {
  initCaptureWidgetResources();
  // The key joins path, size and the three colour texts. An empty disabled colour adds nothing, so
  // the key simply ends after the second colour.
  EXPECT_EQ(IconCache::key(":/icons/zoom-in.svg", QSize(24, 24), "#ffffff", "#0068ff", ""),
            ":/icons/zoom-in.svgs24x24_#ffffff#0068ff");
  IconCache* cache = IconCache::instance();
  // The cache is one shared instance and may already hold icons from other tests, so only its
  // growth is checked.
  const int before = cache->size();
  QIcon a = cache->icon(QStringLiteral(":/icons/pencil.svg"), QSize(20, 20), QStringLiteral("#ffffff"), QStringLiteral("#0068ff"), QString());
  QIcon b = cache->icon(QStringLiteral(":/icons/pencil.svg"), QSize(20, 20), QStringLiteral("#ffffff"), QStringLiteral("#0068ff"), QString());
  EXPECT_EQ(cache->size(), before + 1);
  // Equal cache keys mean that both icons share the same data, so the second call built nothing
  // new.
  EXPECT_EQ(a.cacheKey(), b.cacheKey());
  // The size is part of the key: one pixel more makes a new entry.
  cache->icon(QStringLiteral(":/icons/pencil.svg"), QSize(21, 21), QStringLiteral("#ffffff"), QStringLiteral("#0068ff"), QString());
  EXPECT_EQ(cache->size(), before + 2);
  // White and (0, 104, 255) are the same two colours as in the texts above, yet this is a third
  // entry: the invalid disabled colour turns into "#000000", while the earlier calls passed an
  // empty text.
  QIcon d = cache->icon(QStringLiteral(":/icons/pencil.svg"), QSize(20, 20), QColor(Qt::white), QColor(0, 104, 255), QColor());
  EXPECT_EQ(cache->size(), before + 3);
  const QImage active = a.pixmap(QSize(20, 20), QIcon::Active).toImage();
  bool blue = false;
  // One exact match is enough. Pixels on the icon's edges are blended with the background and
  // would not compare equal.
  for (int y = 0; y < 20 && !blue; ++y)
    for (int x = 0; x < 20 && !blue; ++x) blue = QColor(active.pixel(x, y)) == QColor(0, 104, 255);
  EXPECT_TRUE(blue);
  // An invalid disabled colour is the text "#000000": the Disabled pixmap is the icon in black.
  EXPECT_EQ(cache->size(), before + 3);
  // Spelling out "#000000" reaches the entry made through the QColor overload, so both overloads
  // build the same key.
  QIcon same = cache->icon(QStringLiteral(":/icons/pencil.svg"), QSize(20, 20), QStringLiteral("#ffffff"),
                           QStringLiteral("#0068ff"), QStringLiteral("#000000"));
  EXPECT_EQ(cache->size(), before + 3);
  EXPECT_EQ(same.cacheKey(), d.cacheKey());
  const QImage disabled = d.pixmap(QSize(20, 20), QIcon::Disabled).toImage();
  bool black = false;
  for (int y = 0; y < 20 && !black; ++y)
    for (int x = 0; x < 20 && !black; ++x) black = disabled.pixelColor(x, y) == QColor(Qt::black);
  EXPECT_TRUE(black);
}

using namespace NS_ScrollCaptureApp;

TEST(EditToolbarTest, ModesSubMenusAndSignals) {
  QWidget parent;
  parent.resize(1000, 800);
  // Declared after its parent and so destroyed before it. In the reverse order the parent would
  // try to delete an object that lives on the stack.
  YEditToolbar bar(&parent);
  QSignalSpy mode(&bar, &YEditToolbar::changeEditMode), color(&bar, &YEditToolbar::changeColor);
  // The bar sits against the parent's right edge, so its x follows from its current width.
  EXPECT_EQ(bar.x(), 1000 - bar.width());
  bar.setEditMode(CmdDraw, true);
  ASSERT_EQ(mode.size(), 1);
  EXPECT_EQ(bar.button(CmdDraw)->state(), SelectableWidget::Selected);
  // Setting the mode that is already active must not emit the signal again.
  bar.setEditMode(CmdDraw, true);
  EXPECT_EQ(mode.size(), 1);
  bar.setEditMode(CmdShape, false);
  EXPECT_TRUE(bar.subMenuOpen());
  // The open submenu adds 150 px to the bar's own 45. Choosing a shape closes it and brings the
  // width back to 45.
  EXPECT_EQ(bar.width(), 195);
  bar.onHandleActionShape(ShapeEllipse);
  EXPECT_EQ(bar.currentShape(), ShapeEllipse);
  EXPECT_FALSE(bar.subMenuOpen());
  EXPECT_EQ(bar.width(), 45);
  bar.setEditMode(CmdColor, true);
  // The colour menu is a detour: choosing a colour reports it and restores the mode that was
  // active when the menu was opened.
  bar.onHandleActionColor(Qt::blue);
  ASSERT_EQ(color.size(), 1);
  EXPECT_EQ(bar.mode(), CmdShape);  // back to the mode before the colour menu
  bar.setEditMode(CmdCrop, true);
  EXPECT_EQ(bar.button(CmdDraw)->state(), SelectableWidget::Disabled);
}

TEST(EditToolbarTest, IconsKeepAClearMarginInsideTheirButtons) {
  QWidget parent;
  parent.resize(1000, 800);
  YEditToolbar bar(&parent);
  parent.show();
  // An opaque format lets pixels be compared directly with the background's rgb value, whose alpha
  // is full too.
  const QImage shown = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb background = QColor("#222222").rgb();
  for (int cmd : {CmdCrop, CmdSelect, CmdText, CmdDraw, CmdShape, CmdBlur, CmdUndo, CmdMove}) {
    SelectableWidget* button = bar.button(cmd);
    ASSERT_NE(button, nullptr) << cmd;
    // The picture shows the whole bar, so each button's rectangle has to be expressed in the bar's
    // coordinates.
    const QRect r(button->mapTo(&bar, QPoint(0, 0)), button->size());
    ASSERT_EQ(r.size(), QSize(45, 45));
    int glyph = 0, edge = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const bool drawn = shown.pixel(x, y) != background;
        // Eight columns or rows on each side form the margin. QRect's right edge is the last
        // column inside, so in a 45 px button columns 0 to 7 and 37 to 44 count as margin and 29
        // remain for the glyph.
        const bool inMargin = x < r.left() + 8 || x > r.right() - 8 || y < r.top() + 8 || y > r.bottom() - 8;
        (inMargin ? edge : glyph) += drawn;
      }
    EXPECT_EQ(edge, 0) << "command " << cmd;  // neighbours never touch
    // An icon that failed to load would pass the margin check with an empty button; this catches
    // it.
    EXPECT_GT(glyph, 20) << "command " << cmd;
  }
}

TEST(ZoomBarTest, ShowsAndSteps) {
  ZoomBar zoom(nullptr);
  QSignalSpy changed(&zoom, &ZoomBar::valueChanged);
  zoom.setZoomFactor(0.666);
  // The shown percentage is cut off, not rounded: 66.6 becomes 66.
  EXPECT_EQ(zoom.shownText(), "66%");
  // Setting a factor within the range from outside is not reported back; the buttons do report.
  EXPECT_EQ(changed.size(), 0);
  zoom.onZoomBigger();
  ASSERT_EQ(changed.size(), 1);
  // The button goes to the next fixed step above the current factor, not up by a fixed amount:
  // from 0.666 to 0.75.
  EXPECT_DOUBLE_EQ(changed[0][0].toDouble(), 0.75);
  zoom.setZoomFactor(2.0);
  zoom.onZoomBigger();
  // At the upper limit of 2.0 a further step up changes nothing and stays silent.
  EXPECT_EQ(changed.size(), 1);
  zoom.onZoomSmaller();
  EXPECT_DOUBLE_EQ(changed.last()[0].toDouble(), 1.5);
}

// A parent that records every key press reaching it.
class KeyRecorder : public QWidget {
 public:
  QList<int> keys;

 protected:
  // The toolkit passes an unaccepted key press on to the parent widget, so an entry here means
  // that the zoom bar let the key through.
  void keyPressEvent(QKeyEvent* e) override { keys << e->key(); }
};

// Objects released with deleteLater go away when their DeferredDelete event is handled. No event
// loop runs between the lines of a test, so these events are sent explicitly before anything else
// is processed.
void flushDeferredDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

TEST(ZoomBarTest, FactorFieldCommitsOrCancelsAndKeepsItsKeys) {
  // Typed percentages are limited to 25 to 200: an empty field and 10 both give 0.25, and 999
  // gives 2.0. Typing 100 reports nothing because it is already the current value.
  struct Case {
    const char* typed;
    int key;
    double reported;  // < 0: nothing reported
  } cases[] = {
      {"150", Qt::Key_Return, 1.5},  {"150", Qt::Key_Enter, 1.5}, {"", Qt::Key_Return, 0.25},
      {"10", Qt::Key_Return, 0.25},  {"999", Qt::Key_Enter, 2.0}, {"150", Qt::Key_Escape, -1},
      {"100", Qt::Key_Return, -1},
  };
  for (const Case& c : cases) {
    KeyRecorder parent;
    // Owned by the parent, which deletes it at the end of each round.
    auto* zoom = new ZoomBar(&parent);
    parent.show();
    QSignalSpy changed(zoom, &ZoomBar::valueChanged);
    // One press on the label, with any button, opens the field holding the shown value, all selected.
    QTest::mousePress(zoom->factorLabel(), Qt::RightButton);
    ASSERT_TRUE(zoom->editing()) << c.typed;
    QLineEdit* field = zoom->factorEdit();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), "100");
    EXPECT_EQ(field->selectedText(), "100");
    EXPECT_EQ(field->size(), QSize(36, 20));
    EXPECT_EQ(field->maxLength(), 4);
    field->clear();
    QTest::keyClicks(field, c.typed);
    QTest::keyClick(field, Qt::Key(c.key));
    EXPECT_FALSE(zoom->editing()) << c.typed;
    // The bar forgets the field at once, but the widget itself may live until the deferred deletes
    // run. The pointer above must not be used from here on.
    EXPECT_EQ(zoom->factorEdit(), nullptr);
    EXPECT_TRUE(parent.keys.isEmpty()) << "the key reached the editor: " << c.key;
    if (c.reported < 0) {
      EXPECT_EQ(changed.size(), 0) << c.typed << " " << c.key;
      EXPECT_EQ(zoom->shownText(), "100%");
    } else {
      ASSERT_EQ(changed.size(), 1) << c.typed;
      EXPECT_DOUBLE_EQ(changed[0][0].toDouble(), c.reported) << c.typed;
      EXPECT_EQ(zoom->shownText(), QString::number(int(c.reported * 100)) + "%");
    }
    flushDeferredDeletes();
    // Without the flush above, a field waiting for its deletion could still be found here.
    EXPECT_TRUE(parent.findChildren<QLineEdit*>().isEmpty());
  }
}

TEST(ZoomBarTest, FieldTakesFourDigitsOnlyAndCommitsOnFocusLoss) {
  QWidget parent;
  auto* zoom = new ZoomBar(&parent);
  auto* other = new QLineEdit(&parent);
  parent.show();
  QTest::mousePress(zoom->factorLabel(), Qt::LeftButton);
  QLineEdit* field = zoom->factorEdit();
  ASSERT_NE(field, nullptr);
  field->clear();
  QTest::keyClicks(field, "1x2-34567");
  // The letter and the dash are refused and the length limit stops after four digits, so 567 is
  // dropped as well.
  EXPECT_EQ(field->text(), "1234");
  // validate() takes both arguments by non-const reference, so they have to be variables.
  QString text = "12a";
  int at = 0;
  EXPECT_EQ(field->validator()->validate(text, at), QValidator::Invalid);
  // A second press while the field is open changes nothing.
  QTest::mousePress(zoom->factorLabel(), Qt::LeftButton);
  EXPECT_EQ(zoom->factorEdit(), field);
  field->clear();
  QTest::keyClicks(field, "75");
  // Started after the typing, so the one signal counted below comes from losing the focus.
  QSignalSpy changed(zoom, &ZoomBar::valueChanged);
  // Sent by hand, because a real focus change depends on the window being active.
  QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
  QApplication::sendEvent(field, &out);
  ASSERT_EQ(changed.size(), 1);
  EXPECT_DOUBLE_EQ(changed[0][0].toDouble(), 0.75);
  EXPECT_FALSE(zoom->editing());
  (void)other;
}

TEST(ZoomBarTest, FactorOutsideTheRangeIsReportedClamped) {
  struct Case {
    double factor;
    double reported;  // < 0: nothing reported
    const char* shown;
  } cases[] = {{1.5, -1, "150%"}, {3.0, 2.0, "200%"}, {0.1, 0.25, "25%"}, {0.29, -1, "29%"}};
  for (const Case& c : cases) {
    ZoomBar zoom(nullptr);
    QSignalSpy changed(&zoom, &ZoomBar::valueChanged);
    zoom.setZoomFactor(c.factor);
    // In binary, 0.29 * 100 is slightly less than 29, so plain truncation would show 28%. Rounding
    // to the nearest number is no way out, since 0.666 has to show 66%.
    EXPECT_EQ(zoom.shownText(), c.shown) << c.factor;
    if (c.reported < 0) {
      EXPECT_EQ(changed.size(), 0) << c.factor;
    } else {
      ASSERT_EQ(changed.size(), 1) << c.factor;
      EXPECT_DOUBLE_EQ(changed[0][0].toDouble(), c.reported);
    }
  }
  // Also when the slider already stands at the limit.
  ZoomBar zoom(nullptr);
  zoom.setZoomFactor(2.0);
  QSignalSpy changed(&zoom, &ZoomBar::valueChanged);
  // The slider does not move, as 2.5 is limited to the 2.0 it already has. The signal must come
  // anyway, to tell the caller that the requested factor was not taken.
  zoom.setZoomFactor(2.5);
  ASSERT_EQ(changed.size(), 1);
  EXPECT_DOUBLE_EQ(changed[0][0].toDouble(), 2.0);
  EXPECT_EQ(zoom.shownText(), "200%");
}

TEST(TextBoxTest, GrowsWithItsText) {
  QWidget parent;
  IEWrapContentTextEdit box(&parent, 24, Qt::red);
  QFont font(box.font());
  font.setPointSize(box.pointSize());
  const QFontMetrics metrics(font);
  // An empty box is still three letters H wide and one line high, plus 8 px each way, so there is
  // something to see and click.
  EXPECT_EQ(box.width(), 3 * metrics.horizontalAdvance("H") + 8);
  EXPECT_EQ(box.height(), metrics.height() + 8);
  box.setPlainText("one\ntwo");
  EXPECT_EQ(box.height(), 2 * metrics.height() + 8);
  EXPECT_EQ(box.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(box.color(), QColor(Qt::red));
}

}  // namespace

namespace {

using namespace NS_ScrollCaptureApp;

TEST(SubMenuTest, CropShapeAndColourChoices) {
  SubMenuCrop crop(nullptr);
  QSignalSpy cropSpy(&crop, &SubMenuCrop::actionCrop);
  crop.show();
  QTest::mouseClick(crop.button(0), Qt::LeftButton);
  QTest::mouseClick(crop.button(1), Qt::LeftButton);
  ASSERT_EQ(cropSpy.size(), 2);
  EXPECT_EQ(cropSpy[0][0].toInt(), 0);
  EXPECT_EQ(cropSpy[1][0].toInt(), 1);
  EXPECT_EQ(crop.height(), 90);

  // The language is global and the button's text depends on it, so it is set before the menu is
  // built.
  LanguageManager::setLanguage("_en");
  SubMenuShape shape(nullptr);
  EXPECT_EQ(shape.button(2)->text(), "Elip");
  QSignalSpy shapeSpy(&shape, &SubMenuShape::actionShape);
  shape.show();
  QTest::mouseClick(shape.button(3), Qt::LeftButton);
  ASSERT_EQ(shapeSpy.size(), 1);
  EXPECT_EQ(shapeSpy[0][0].toInt(), ShapeLine);
  // Later tests would otherwise run with the language chosen above.
  LanguageManager::setLanguage("_vi");

  SubMenuColor color(nullptr);
  // Needed for the spy to keep the colour argument of the signal.
  qRegisterMetaType<Qt::GlobalColor>("Qt::GlobalColor");
  QSignalSpy colorSpy(&color, &SubMenuColor::actionColor);
  color.show();
  QTest::mouseClick(color.swatch(1), Qt::LeftButton);
  ASSERT_EQ(colorSpy.size(), 1);
  EXPECT_EQ(colorSpy[0][0].value<Qt::GlobalColor>(), Qt::green);
  EXPECT_EQ(SubMenuColor::widthForLevel(1), 1);
  // A level beyond the last is limited to the widest pen, 2.
  EXPECT_EQ(SubMenuColor::widthForLevel(7), 2);
}

TEST(SizeImgInfoTest, Texts) {
  SizeImgInfo info(nullptr);
  // The initial text has a small x and setSize writes a capital X; both forms are checked
  // literally.
  EXPECT_EQ(info.text(), "100px x 100px");
  info.setSize(640, 480);
  EXPECT_EQ(info.text(), "640px X 480px");
}

}  // namespace
