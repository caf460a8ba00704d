// The single-screen capture's drawing, text and moving states, its tool bars and its tips box, driven with
// synthetic mouse and key events over a synthetic desktop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "capture_tool/common/capture_image.h"
#include "capture_tool/common/json_helper.h"
#include "capture_tool/legacy/edit_tools_bar.h"
#include "capture_tool/legacy/legacy_context.h"
#include "capture_tool/screen_capture/actions_model.h"
#include "capture_tool/screen_capture/drawing_states.h"
#include "capture_tool/screen_capture/selection_states.h"
#include "capture_tool/screen_capture/surface_widget.h"
#include "capture_tool/screen_capture/text_states.h"
#include "capture_tool/screen_capture/y_actions.h"
#include "capture_tool/shapes/shapes.h"
#include "tests/capture_tool/live_capture.h"
#include "tests/capture_tool/stroke_points.h"

namespace {

// Desktop coordinates. A pixel of the finished capture lies 100 further left and 100 further up
// than on the desktop, so a text placed at (150, 150) appears at (50, 50) in the copied image.
const QRect kSelection(100, 100, 300, 200);  // right 399, bottom 299

// Each test starts in a running capture whose selection is already made and whose replies have
// been read, so replies() returns just what the test itself causes.
class CaptureStatesTest : public LiveCaptureTest {
 protected:
  void SetUp() override {
    LiveCaptureTest::SetUp();
    useSyntheticDesktop();
    // bottomRight() is the last pixel inside the rectangle, (399, 299), so the band between the
    // two corners comes out as 300 x 200 and not 301 x 201.
    drag(kSelection.topLeft(), kSelection.bottomRight());
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
    // selection's exact edges.
    ASSERT_EQ(context()->selection(), kSelection);
    // Throws away what starting the capture and selecting have sent. Without it the exact
    // comparisons of replies in the tests would see those lines too.
    replies();
  }
  static ActionsModel& model() { return ActionsModel::instance(); }
  // Null for an empty model. A dynamic_cast of null is null as well, so the tests' ASSERT_NE also
  // catches an action that was not added.
  static YAction* last() { return model().size() ? model().actionAt(model().size() - 1) : nullptr; }
  // Reads the working picture, into which committed actions are drawn. It converts the whole
  // pixmap on every call, so it suits a few probes and not a loop over pixels.
  static QColor working(int x, int y) { return context()->desktopPixmap().toImage().pixelColor(x, y); }
  // Takes the key of the Alt shortcut, not a mode number: Qt::Key_R chooses the rectangle, whose
  // number in setEditMode() is 4.
  void setMode(int altKey) { key(altKey, Qt::AltModifier); }
  // Sends the Shift key by itself. Mouse events carry their own modifiers, so tests that need
  // Shift on a press or a release pass it there as well.
  void shift(bool down) {
    key(Qt::Key_Shift, down ? Qt::ShiftModifier : Qt::NoModifier, down ? QEvent::KeyPress : QEvent::KeyRelease);
  }
};

// Clamping cuts a rectangle and does not push it back inside. With the margin of 2 the limits are
// 102 to 397 and 102 to 297, so a rectangle from x = 390, 30 wide, keeps its left edge and ends at
// 397.
TEST(CaptureGeometryTest, ClampUnionAndSquare) {
  const QRect bounds(100, 100, 300, 200);
  const struct {
    QRect in, out;
  } clamps[] = {{{150, 150, 50, 50}, {150, 150, 50, 50}},
                {{50, 50, 500, 500}, QRect(QPoint(102, 102), QPoint(397, 297))},
                {{390, 120, 30, 10}, QRect(QPoint(390, 120), QPoint(397, 129))}};
  for (const auto& c : clamps) {
    QRect r = c.in;
    clampRectInto(r, bounds, 2);
    EXPECT_EQ(r, c.out);
  }
  // The expected size is the plain difference of the edges, 24 - 10 = 14 and 34 - 10 = 24.
  // QRect::united() would give 15 x 25, so the two can't be swapped without changing results.
  EXPECT_EQ(unionRect(QRect(10, 10, 5, 5), QRect(20, 30, 5, 5)), QRect(10, 10, 14, 24));
  // The rectangle supplies just the side of the square, its shorter one, 21. Where the square lies
  // follows from the start (100, 100) and the current point: to the left or above it begins at 100
  // - 21 = 79, otherwise at 100. A coordinate equal to the start counts as right or down, as the
  // last case shows.
  const QRect r(QPoint(60, 80), QPoint(100, 100));  // 41 x 21
  const struct {
    QPoint current;
    QRect square;
  } squares[] = {{{60, 80}, QRect(79, 79, 21, 21)},
                 {{60, 120}, QRect(79, 100, 21, 21)},
                 {{140, 80}, QRect(100, 79, 21, 21)},
                 {{140, 120}, QRect(100, 100, 21, 21)},
                 {{100, 120}, QRect(100, 100, 21, 21)}};
  for (const auto& s : squares) EXPECT_EQ(squareRect(r, s.current, QPoint(100, 100)), s.square);
  // Dragged up and left: the square's bottom-right pixel lies diagonally next to the start.
  EXPECT_EQ(squareRect(r, {60, 80}, {100, 100}).bottomRight(), QPoint(99, 99));
}

// Handle 0 is the top left corner, 1 the top middle, 2 the top right, 3 the right middle, 4 the
// bottom right and 6 the bottom left; 8 means no handle. The frame is so small that handles
// overlap: (102, 100) is 2 px from both the corner at 100 and the middle at 104 and goes to the
// corner, while (103, 100) is nearer the middle. A point 5 px past the corner on both axes still
// hits, 6 px does not.
TEST(CaptureGeometryTest, HandleTiesGoToCornersFirst) {
  const QRect r(100, 100, 9, 9);  // corners at 100 and 108, middles at 104
  const struct {
    QPoint p;
    int handle;
  } cases[] = {{{100, 100}, 0}, {{104, 99}, 1}, {{103, 100}, 1}, {{102, 100}, 0}, {{106, 100}, 2},
               {{108, 104}, 3}, {{106, 106}, 4}, {{102, 106}, 6}, {{113, 113}, 4}, {{114, 114}, 8}, {{200, 200}, 8}};
  for (const auto& c : cases) EXPECT_EQ(hitFrameHandle(c.p, r), c.handle) << c.p.x() << "," << c.p.y();
  // The arguments are the time held in milliseconds and the offset. Holding for more than 250 ms
  // counts as a move even with no offset; a shorter hold needs a large enough offset, in either
  // direction.
  EXPECT_FALSE(countsAsMove(250, 2, -1));
  EXPECT_TRUE(countsAsMove(251, 0, 0));
  EXPECT_TRUE(countsAsMove(0, -10, -10));
  EXPECT_TRUE(countsAsMove(0, 4, 0));
}

TEST_F(CaptureStatesTest, BeginDrawingEntersTheModesState) {
  const struct {
    int mode;
    QString state;  // empty: no drawing state, the idle state stays
  } cases[] = {{1, "BlurAreaSelectingState"}, {2, "ArrowSelectingState"},    {3, "EllipseSelectingState"},
               {4, "RectSelectingState"},     {5, "TextEditingState"},       {6, "HandDrawOnProgressState"},
               {7, "ShapeSelectingState"},    {8, ""},                       {0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Puts a new idle state in place for each case, as the case before may have left a drawing
    // state behind, and modes 8 and 0 are expected to leave the state as it is.
    context()->setState(new EditModeState(), false);
    context()->setEditMode(c.mode);
    context()->beginDrawing({200, 200});
    EXPECT_EQ(stateName(), c.state.isEmpty() ? "EditModeState - " + editModeName(c.mode) : c.state);
  }
  // Mode 6, free hand, is the mode a new capture begins with.
  context()->setEditMode(6);
}

// Drives each tool through press, move and release and checks the committed figure, its pen, the
// reply and the return to the idle state. Rectangles are cut to 2 px inside the selection, so a
// drag to (500, 20) ends at x = 397 and y = 102, while an arrow keeps its end at (500, 40). With
// Shift the shorter side counts: from (300, 250) to (200, 200) is 101 x 51, which gives a 51 px
// square from 300 - 51 = 249 and 250 - 51 = 199.
TEST_F(CaptureStatesTest, ShapesAreCommittedOnTheLeftRelease) {
  const struct {
    const char* name;
    int altKey;
    QPoint from, to;
    bool shift;
    QRect rect;          // rectangle and ellipse: the committed rectangle
    QPoint p1, p2;       // arrow and line: the ends
    // The number that follows "cap:logActionById " in the reply for this tool.
    const char* id;
  } cases[] = {
      {"rectangle", Qt::Key_R, {150, 150}, {250, 200}, false, QRect(QPoint(150, 150), QPoint(250, 200)), {}, {},
       "1090522"},
      {"rectangle past the selection", Qt::Key_R, {150, 150}, {500, 20}, false,
       QRect(QPoint(150, 102), QPoint(397, 150)), {}, {}, "1090522"},
      {"square up and left", Qt::Key_R, {300, 250}, {200, 200}, true, QRect(249, 199, 51, 51), {}, {}, "1090522"},
      {"ellipse", Qt::Key_C, {150, 150}, {250, 200}, false, QRect(QPoint(150, 150), QPoint(250, 200)), {}, {},
       "1090523"},
      {"circle", Qt::Key_C, {150, 150}, {250, 200}, true, QRect(150, 150, 51, 51), {}, {}, "1090523"},
      {"arrow past the selection", Qt::Key_A, {150, 150}, {500, 40}, false, {}, {150, 150}, {500, 40}, "1090521"},
      {"line", Qt::Key_L, {150, 150}, {300, 280}, false, {}, {150, 150}, {300, 280}, "1090524"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so that the model holds exactly the one action under test.
    restart();
    setMode(c.altKey);
    // Shift stays down until after the mouse release. Letting it go earlier would turn the square
    // back into the plain rectangle before it is committed.
    if (c.shift) shift(true);
    mouse(QEvent::MouseButtonPress, c.from);
    move(c.to);
    shown();  // the first paint of the state, then the preview
    shown();
    mouse(QEvent::MouseButtonRelease, c.to, Qt::RightButton);  // ignored
    // The right button's release must neither commit the figure nor end the drag; the left release
    // that follows still has to find the drag running.
    ASSERT_EQ(model().size(), 0);
    mouse(QEvent::MouseButtonRelease, c.to);
    if (c.shift) shift(false);
    ASSERT_EQ(model().size(), 1);
    auto* action = dynamic_cast<ActShape*>(last());
    ASSERT_NE(action, nullptr);
    // Red and a width of 4 are the settings of a new capture at size level 1.
    EXPECT_EQ(action->pen().color(), QColor(Qt::red));
    EXPECT_EQ(action->pen().widthF(), 4.0);
    EXPECT_EQ(action->pen().joinStyle(), Qt::RoundJoin);
    if (auto* r = dynamic_cast<const YRect*>(action->shape())) {
      EXPECT_EQ(r->rect(), c.rect);
      // Probes the middle of the left border, for the first case (150, 175), which the outline
      // covers whatever its corners look like.
      EXPECT_EQ(working(c.rect.left(), (c.rect.top() + c.rect.bottom()) / 2).red(), 255);  // baked into the image
    } else if (auto* e = dynamic_cast<const YEllipse*>(action->shape())) {
      EXPECT_EQ(e->boundingRect(), YEllipse(c.rect).boundingRect());
    } else if (auto* a = dynamic_cast<const YArrow*>(action->shape())) {
      EXPECT_EQ(a->start(), c.p1);
      EXPECT_EQ(a->end(), c.p2);
    } else if (auto* s = dynamic_cast<const YSegment*>(action->shape())) {
      EXPECT_EQ(s->p1(), c.p1);
      EXPECT_EQ(s->p2(), c.p2);
    } else {
      ADD_FAILURE() << "unexpected shape";
    }
    // The whole list is compared, so a second or an additional reply fails the test too.
    EXPECT_EQ(replies(), (std::vector<std::string>{std::string("cap:logActionById ") + c.id}));
    EXPECT_TRUE(stateName().startsWith("EditModeState"));
  }
}

TEST_F(CaptureStatesTest, ReleasingShiftWithdrawsTheSquareAtOnce) {
  setMode(Qt::Key_R);
  shift(true);
  mouse(QEvent::MouseButtonPress, {300, 250});
  move({200, 200});
  // No mouse move follows the key release, so the figure has to be worked out again from the
  // positions already known. The result is the full 101 x 51 rectangle and not the 51 px square at
  // (249, 199).
  shift(false);
  mouse(QEvent::MouseButtonRelease, {200, 200});
  auto* action = dynamic_cast<ActShape*>(last());
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->shape()->boundingRect(), QRect(QPoint(200, 200), QPoint(300, 250)));
}

TEST_F(CaptureStatesTest, ClickWithAShapeToolDrawsAtTheClick) {
  setMode(Qt::Key_R);
  mouse(QEvent::MouseButtonPress, {200, 200});
  // There is no move between press and release, so the press itself has to set the figure's end
  // point. An end point left at (0, 0) would stretch the figure away from the click.
  mouse(QEvent::MouseButtonRelease, {200, 200});
  auto* action = dynamic_cast<ActShape*>(last());
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->shape()->boundingRect().topLeft(), QPoint(200, 200));
  EXPECT_EQ(working(0, 0), QColor(40, 40, 40));  // nothing at the origin
}

// No tool is chosen first: free hand is what a capture starts with.
TEST_F(CaptureStatesTest, FreeHandStroke) {
  // This pixel is 5 px below the stroke, outside the reach of a 4 px pen, so it shows that nothing
  // beside the path is painted.
  const QColor before = working(155, 155);
  mouse(QEvent::MouseButtonPress, {150, 150});
  EXPECT_EQ(stateName(), "HandDrawOnProgressState");
  EXPECT_EQ(context()->surface()->cursor().shape(), Qt::CrossCursor);
  for (const QPoint& p : polyline({{150, 150}, {250, 150}, {250, 250}}, 5)) move(p);
  mouse(QEvent::MouseButtonRelease, {250, 250});
  auto* stroke = dynamic_cast<ActHandDrawing*>(last());
  ASSERT_NE(stroke, nullptr);
  // Each leg of 100 px in steps of 5 gives 20 points, plus the starting point, so 41 moves. The
  // first of them repeats the position of the press and still counts, which makes 42.
  EXPECT_EQ(stroke->points().size(), 42);  // the press and every sampled move
  EXPECT_EQ(working(200, 150).red(), 255);
  EXPECT_EQ(before, working(155, 155));
  EXPECT_EQ(replies(), (std::vector<std::string>{"cap:logActionById 1090541"}));
  EXPECT_EQ(stateName(), "EditModeState - DrawMode");
}

TEST_F(CaptureStatesTest, MovesFasterThanTenMillisecondsAreNotSampled) {
  mouse(QEvent::MouseButtonPress, {150, 150});
  for (int x = 151; x < 200; ++x) {
    // The clock is stepped by hand so that the moves come 3 ms apart. After 3, 6 and 9 ms a move
    // is dropped; the fourth, at 12 ms, is taken and the interval starts again.
    clock_ += 3;
    mouse(QEvent::MouseMove, {x, 150});
  }
  mouse(QEvent::MouseButtonRelease, {199, 150});
  auto* stroke = dynamic_cast<ActHandDrawing*>(last());
  ASSERT_NE(stroke, nullptr);
  // 49 moves give 12 samples, and the press makes 13. The release adds no point of its own.
  EXPECT_EQ(stroke->points().size(), 1 + 49 / 4);  // a sample every fourth move, 12 ms apart
}

TEST_F(CaptureStatesTest, FreeHandClickLeavesNothing) {
  const QImage before = context()->desktopPixmap().toImage();
  mouse(QEvent::MouseButtonPress, {150, 150});
  // The path strays up to 6 px and ends 1 px from the press on each axis, which is still treated
  // as a click.
  for (const QPoint& p : polyline({{150, 150}, {156, 150}, {156, 155}, {151, 151}}, 1)) move(p);
  mouse(QEvent::MouseButtonRelease, {151, 151});
  EXPECT_EQ(model().size(), 0);
  // The picture must match the earlier one pixel for pixel, so anything painted during the drag
  // has to be gone again.
  EXPECT_EQ(context()->desktopPixmap().toImage(), before);
  EXPECT_TRUE(replies().empty());
  EXPECT_EQ(stateName(), "EditModeState - DrawMode");
}

// A nearly level stroke, 200 px long and 4 px high, is recognised as a straight line. The stroke
// itself stays in the model, and the line is added after it as a provisional action.
TEST_F(CaptureStatesTest, RecognisedStrokeWithShiftBecomesTheFigure) {
  shift(true);
  mouse(QEvent::MouseButtonPress, {120, 200}, Qt::LeftButton, Qt::ShiftModifier);
  for (const QPoint& p : polyline({{120, 200}, {320, 204}}, 4)) move(p);
  mouse(QEvent::MouseButtonRelease, {320, 204}, Qt::LeftButton, Qt::ShiftModifier);
  shift(false);
  // Fatal, because the lines below read the actions at 0 and 1.
  ASSERT_EQ(model().size(), 2);
  EXPECT_NE(dynamic_cast<ActHandDrawing*>(model().actionAt(0)), nullptr);
  ASSERT_TRUE(model().actionAt(1)->isProvisional());
  EXPECT_NE(dynamic_cast<const YSegment*>(static_cast<ActShape*>(model().actionAt(1))->shape()), nullptr);
}

// Whether a blur is kept depends on where the drag ends and not on how far it went: the second
// case travels to (250, 250) but comes back to 5 and 4 px from the press, and nothing is added.
TEST_F(CaptureStatesTest, Blur) {
  const struct {
    const char* name;
    QList<QPoint> path;
    bool added;
  } cases[] = {
      {"drag", {{150, 150}, {200, 190}}, true},
      {"back near the start", {{150, 150}, {250, 250}, {155, 154}}, false},
      {"past the selection", {{350, 250}, {600, 500}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    setMode(Qt::Key_B);
    mouse(QEvent::MouseButtonPress, c.path.first());
    EXPECT_EQ(stateName(), "BlurAreaSelectingState");
    for (const QPoint& p : c.path.mid(1)) move(p);
    shown();
    shown();
    mouse(QEvent::MouseButtonRelease, c.path.last());
    EXPECT_EQ(model().size(), c.added ? 1 : 0);
    EXPECT_EQ(replies(), c.added ? std::vector<std::string>{"cap:logActionById 1090543"} : std::vector<std::string>{});
    if (c.added) {
      const QRect area = last()->boundingRect();
      // The area must lie within 102 to 397 and 102 to 297, the selection less 2 px on each side,
      // even for the drag that ends at (600, 500).
      EXPECT_TRUE(QRect(kSelection).adjusted(2, 2, -2, -2).contains(area));
      // Pixelated: the grid lines inside are gone.
      EXPECT_EQ(working(area.left() + 3, area.top() + 3), working(area.left() + 4, area.top() + 4));
    }
    EXPECT_EQ(stateName(), "EditModeState - BlurMode");
  }
}

// The blur as it was first written: the whole source converted, then 8 x 8 blocks of their top-left pixel.
QImage wholePicturePixelate(const QPixmap& source, const QRect& area) {
  const QImage src = source.toImage();
  QImage out(area.size(), QImage::Format_RGB32);
  for (int y = 0; y < area.height(); ++y) {
    for (int x = 0; x < area.width(); ++x) {
      // The blocks are counted from the area's own corner and not the picture's: column 13 of the
      // result is taken from area.left() + 8.
      const int sx = area.left() + (x / 8) * 8, sy = area.top() + (y / 8) * 8;
      // A block whose source pixel lies outside the picture becomes black. The alpha bits are set
      // so that the pixels compare equal to opaque ones.
      out.setPixel(x, y, src.valid(sx, sy) ? (src.pixel(sx, sy) | 0xff000000u) : 0xff000000u);
    }
  }
  return out;
}

TEST_F(CaptureStatesTest, BlurRedrawsMatchTheWholePictureBlurAndConvertOnlyTheirAreas) {
  // Every pixel of the desktop differs from its neighbours, so a block taken one pixel off shows.
  QImage desktop(context()->desktopPixmap().size(), QImage::Format_RGB32);
  for (int y = 0; y < desktop.height(); ++y)
    for (int x = 0; x < desktop.width(); ++x) desktop.setPixel(x, y, qRgb(x % 256, y % 256, (7 * x + 13 * y) % 256));
  const QPixmap untouched = QPixmap::fromImage(desktop);
  // Both pixmaps are replaced, so that the working picture and the copy of the desktop start out
  // the same and later redraws begin from this pattern.
  context()->setDesktopPixmap(untouched);
  context()->setClonedDesktopPixmap(untouched);
  setMode(Qt::Key_B);
  drag({153, 147}, {231, 209});
  drag({211, 190}, {388, 291});  // overlaps the first, past the selection's bottom-right corner
  ASSERT_EQ(model().size(), 2);
  const QRect first = model().actionAt(0)->boundingRect(), second = model().actionAt(1)->boundingRect();
  // The picture with the first so many blurs drawn in order. Each is computed from the untouched
  // desktop, so where the two overlap the second shows blocks of the original and not blocks of
  // the first blur.
  auto expected = [&](int blurs) {
    QImage picture = desktop.copy();
    QPainter painter(&picture);
    const QRect rects[] = {first, second};
    for (int i = 0; i < blurs; ++i) painter.drawImage(rects[i].topLeft(), wholePicturePixelate(untouched, rects[i]));
    painter.end();
    return picture;
  };
  // QImage's comparison also takes the format into account, so the working picture is brought to
  // the format of the expected one.
  auto shownPicture = [] { return context()->desktopPixmap().toImage().convertToFormat(QImage::Format_RGB32); };
  EXPECT_TRUE(shownPicture() == expected(2));
  const qint64 area = qint64(first.width()) * first.height() + qint64(second.width()) * second.height();
  // The counter is a running total; just the difference over the undo and the redo is of interest.
  const qint64 before = pixelateConvertedPixels();
  key(Qt::Key_Z, Qt::ControlModifier);  // redrawn with the first blur
  EXPECT_TRUE(shownPicture() == expected(1));
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);  // and with both again
  // Index 1 is the second action, so after the redo both blurs are in effect again.
  ASSERT_EQ(model().currentIndex(), 1);
  EXPECT_TRUE(shownPicture() == expected(2));
  const qint64 converted = pixelateConvertedPixels() - before;
  // Guards the upper limit below, which a counter that never moved would pass as well.
  EXPECT_GT(converted, 0);
  // The undo may convert the first area once and the redo both areas once. Taking the areas as
  // dragged, 79 x 63 and 178 x 102, that is 4977 + 4977 + 18156 = 28110 pixels, while a single
  // conversion of an 800 x 600 desktop would be 480000.
  EXPECT_LE(converted, qint64(first.width()) * first.height() + area);
}

class TextStatesTest : public CaptureStatesTest {
 protected:
  // Alt+T, a press at `at`, the text typed into the editor.
  WrapContentTextEdit* type(QPoint at, const QString& text) {
    setMode(Qt::Key_T);
    mouse(QEvent::MouseButtonPress, at);
    auto* state = dynamic_cast<TextEditingState*>(context()->state());
    // Null tells the caller that the press opened no editor; the tests stop on it with ASSERT_NE
    // before using the pointer.
    if (!state) return nullptr;
    QTest::keyClicks(state->editor(), text);
    // The editor is closed together with the text editing state, so the pointer is not to be used
    // after the text has been committed. Tests that look at it afterwards hold it in a QPointer.
    return state->editor();
  }
  // Null when the action at that index is not a text.
  static ActText* textAt(int index) { return dynamic_cast<ActText*>(model().actionAt(index)); }
};

TEST_F(TextStatesTest, PressOutsideTheEditorCommitsTheText) {
  QPointer<WrapContentTextEdit> editor = type({150, 150}, "hello");
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->pos(), QPoint(150, 150));
  EXPECT_EQ(editor->fontSize(), 24);
  EXPECT_TRUE(context()->toolGroup()->isFunctionGroupVisible());
  // Lies inside the selection but clear of the editor. The press is used up by ending the editing:
  // the state afterwards is the idle one, and no second editor opens.
  mouse(QEvent::MouseButtonPress, {350, 280});
  EXPECT_EQ(stateName(), "EditModeState - TextMode");
  ASSERT_EQ(model().size(), 1);
  EXPECT_EQ(textAt(0)->text(), "hello");
  EXPECT_EQ(textAt(0)->boundingRect().topLeft(), QPoint(150, 150));
  EXPECT_EQ(textAt(0)->fontSize(), 24);
  EXPECT_EQ(replies(), (std::vector<std::string>{"cap:logActionById 1090551"}));
  // The editor is deleted later and not during the press, so its pending deletion has to be
  // carried out before the QPointer can turn null.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(editor.isNull());
}

TEST_F(TextStatesTest, BlankTextIsDropped) {
  WrapContentTextEdit* editor = type({150, 150}, "  ");
  ASSERT_NE(editor, nullptr);
  // Return adds a line to the text and does not commit it.
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::keyClicks(editor, " ");
  // Makes sure the editor really holds characters, so that the text is dropped for being blank and
  // not for being empty.
  ASSERT_EQ(editor->toPlainText(), "  \n ");
  mouse(QEvent::MouseButtonPress, {350, 280});
  EXPECT_EQ(model().size(), 0);
  EXPECT_TRUE(replies().empty());
}

TEST_F(TextStatesTest, EscapeKeepsTheTextAndASecondEscapeCancels) {
  QPointer<WrapContentTextEdit> editor = type({150, 150}, "kept");
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Escape);  // passed on by the editor to the surface
  EXPECT_EQ(stateName(), "EditModeState - TextMode");
  EXPECT_TRUE(context()->isCapturing());
  ASSERT_EQ(model().size(), 1);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(editor.isNull());
  // With the editor gone, Escape reaches the idle state and cancels the capture. The replies keep
  // that order, the text's action first and the cancel after it.
  key(Qt::Key_Escape);
  EXPECT_FALSE(context()->isCapturing());
  EXPECT_EQ(replies(), (std::vector<std::string>{"cap:logActionById 1090551", "cap:logActionById 109045"}));
}

TEST_F(TextStatesTest, CtrlCInTheEditorCopiesTheCaptureWithTheText) {
  QPointer<WrapContentTextEdit> editor = type({150, 150}, "copied");
  ASSERT_NE(editor, nullptr);
  QSignalSpy copied(context(), &ApplicationContext::onCopyClicked);
  // Copying ends both the editing and the capture from inside the editor's own key handler, so the
  // editor has to outlive this call; it is gone once the deferred deletions have run.
  QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);  // the editor is still running its handler here
  ASSERT_EQ(copied.size(), 1);
  EXPECT_EQ(copied[0][0].toInt(), kSelection.width());
  EXPECT_FALSE(context()->isCapturing());
  const QImage clip = QApplication::clipboard()->image();
  ASSERT_EQ(clip.size(), kSelection.size());
  bool red = false;  // the text is in the copied image
  // Searches where the text should be: it was placed at (150, 150), and the selection starts at
  // (100, 100), so it begins at (50, 50) in the copied image. One pure red pixel is enough.
  for (int y = 50; y < 90 && !red; ++y)
    for (int x = 50; x < 150 && !red; ++x) red = clip.pixelColor(x, y) == QColor(Qt::red);
  EXPECT_TRUE(red);
  // The text is committed before the copy is reported, which is how it gets into the copied image.
  EXPECT_EQ(replies(), (std::vector<std::string>{"cap:logActionById 1090551", "cap:logActionById 109042"}));
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(editor.isNull());
}

TEST_F(TextStatesTest, DoubleClickEditsAnExistingText) {
  ASSERT_NE(type({150, 150}, "old"), nullptr);
  mouse(QEvent::MouseButtonPress, {350, 280});
  ASSERT_EQ(model().size(), 1);
  const QColor drawn = working(150 + 4, 150 + 12);
  // Size and colour are set to something other than the text's own, so that the checks below show
  // them being taken over from the text.
  context()->setSizeLevel(2);
  context()->setColor(Qt::blue);
  // Leaves the text tool. The press on the text then moves it and the double click edits it
  // although the free hand tool is chosen.
  setMode(Qt::Key_D);
  mouse(QEvent::MouseButtonPress, {155, 160});  // a press on a text moves it
  EXPECT_EQ(stateName(), "MovingActionState");
  mouse(QEvent::MouseButtonRelease, {155, 160});
  mouse(QEvent::MouseButtonDblClick, {155, 160});
  auto* state = dynamic_cast<TextEditingState*>(context()->state());
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->editor()->toPlainText(), "old");
  EXPECT_EQ(state->editor()->pos(), QPoint(150, 150));
  EXPECT_EQ(context()->sizeLevel(), 1);  // the text's size, 24 pt
  EXPECT_EQ(context()->color(), QColor(Qt::red));
  // The action stays in the model, disabled, while its editor is open. Committing updates and
  // enables the same action again, so the model's size remains 1.
  EXPECT_FALSE(textAt(0)->isEnabled());
  EXPECT_NE(working(150 + 4, 150 + 12), drawn);  // hidden while its editor is open
  // The expected "old and new" also requires the editor to open with its cursor at the end of the
  // text.
  QTest::keyClicks(state->editor(), " and new");
  key(Qt::Key_Escape);
  ASSERT_EQ(model().size(), 1);
  EXPECT_TRUE(textAt(0)->isEnabled());
  EXPECT_EQ(textAt(0)->text(), "old and new");
}

// The size level takes the nearest step, but the editor keeps the text's exact size: 28 pt shows
// as level 1, whose own size is 24 pt, and stays 28 pt.
TEST_F(TextStatesTest, ExistingTextSizesPickTheNearestLevel) {
  const struct {
    int points, level;
  } cases[] = {{18, 0}, {28, 1}, {40, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    // Empties the model, so that index 0 is the text of this case.
    model().clear();
    QFont font;
    font.setPointSize(c.points);
    model().addAction(new ActText("t", font, QRect(200, 200, 30, 20), Qt::green, 0, 0, 0, 0));
    ActText* found = nullptr;
    // The editor is made directly and belongs to no state, so the test has to delete it. The
    // second argument is set to the text found under the point.
    std::unique_ptr<WrapContentTextEdit> editor(context()->createTextEdit({205, 205}, found));
    EXPECT_EQ(found, model().actionAt(0));
    EXPECT_EQ(context()->sizeLevel(), c.level);
    EXPECT_EQ(context()->color(), QColor(Qt::green));
    EXPECT_EQ(editor->fontSize(), c.points);
  }
}

TEST_F(TextStatesTest, DraggingByTheEditorsBorderMovesTheText) {
  WrapContentTextEdit* editor = type({150, 150}, "moved");
  ASSERT_NE(editor, nullptr);
  const QRect box = editor->geometry();
  // 5 px to the right of the editor, so on its border but outside the widget itself. The event
  // goes to the surface, which shows the closed hand and starts the move.
  const QPoint grip(box.right() + 5, box.top() + 5);
  mouse(QEvent::MouseMove, grip, Qt::NoButton);
  EXPECT_EQ(context()->surface()->cursor().shape(), Qt::ClosedHandCursor);
  mouse(QEvent::MouseButtonPress, grip);
  ASSERT_EQ(stateName(), "Default state name");  // the moving text state
  ASSERT_EQ(model().size(), 1);                   // committed when the editing ended
  move(grip + QPoint(-10, -10));
  shown();
  mouse(QEvent::MouseButtonRelease, grip + QPoint(-10, -10));
  // The text follows the drag of (-10, -10) from (150, 150).
  EXPECT_EQ(textAt(0)->boundingRect().topLeft(), QPoint(140, 140));
  EXPECT_EQ(stateName(), "EditModeState - TextMode");
}

// A re-opened text dragged by its editor's border moves, not a newer action lying over the editor's corner.
TEST_F(TextStatesTest, DraggingAReopenedTextMovesItAndNotANewerActionOverIt) {
  ASSERT_NE(type({150, 150}, "old"), nullptr);
  mouse(QEvent::MouseButtonPress, {350, 280});
  ASSERT_EQ(model().size(), 1);
  const QRect over(148, 148, 100, 60);  // its border runs through the editor's corner
  // The newer action comes second and lies on top. If the dragged text were looked up again by the
  // editor's position, this rectangle could be found in its place.
  model().addAction(new ActShape(new YRect(over), context()->pen()));
  setMode(Qt::Key_D);
  // Well inside the rectangle and away from its border, so the press reaches the text beneath it.
  mouse(QEvent::MouseButtonPress, {155, 160});
  ASSERT_EQ(stateName(), "MovingActionState");
  mouse(QEvent::MouseButtonRelease, {155, 160});
  mouse(QEvent::MouseButtonDblClick, {155, 160});
  auto* state = dynamic_cast<TextEditingState*>(context()->state());
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(state->editor()->pos(), QPoint(150, 150));
  const QRect box = state->editor()->geometry();
  const QPoint grip(box.right() + 5, box.top() + 5);
  mouse(QEvent::MouseButtonPress, grip);
  ASSERT_EQ(stateName(), "Default state name");  // the moving text state
  move(grip + QPoint(-10, -10));
  shown();
  mouse(QEvent::MouseButtonRelease, grip + QPoint(-10, -10));
  EXPECT_EQ(textAt(0)->boundingRect().topLeft(), QPoint(140, 140));
  // Compared with the bounds of a newly made shape, which are those of an action that has not
  // moved.
  EXPECT_EQ(model().actionAt(1)->boundingRect(), ActShape(new YRect(over), context()->pen()).boundingRect());
}

// The three cases are a short hold with a small offset, which leaves the action in place; a hold
// of 300 ms, which is a move but by nothing; and a quick drag of 10 px each way, which moves it.
TEST_F(TextStatesTest, ShortDragOfAnActionIsNoMove) {
  model().addAction(new ActShape(new YRect(QRect(200, 200, 40, 40)), context()->pen()));
  const struct {
    QPoint to;
    qint64 held;
    // Where the corner of the rectangle would end up. Just its distance from (200, 200) is
    // compared, as the bounds may include the width of the pen.
    QPoint topLeft;
  } cases[] = {{{202, 199}, 100, {200, 200}}, {{200, 200}, 300, {200, 200}}, {{190, 190}, 50, {190, 190}}};
  for (const auto& c : cases) {
    const QPoint start(200, 200);
    const QPoint before = model().actionAt(0)->boundingRect().topLeft();
    shift(true);
    // With Shift a press on an action takes hold of it even while a drawing tool is chosen. Shift
    // is let go before the mouse button, so the release is judged as a plain drag.
    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::ShiftModifier);
    shift(false);
    ASSERT_EQ(stateName(), "MovingActionState");
    clock_ += c.held;
    mouse(QEvent::MouseMove, c.to);
    shown();
    mouse(QEvent::MouseButtonRelease, c.to);
    EXPECT_EQ(model().actionAt(0)->boundingRect().topLeft() - before, c.topLeft - QPoint(200, 200));
    // Moves the action back to where it was, so that the next press at (200, 200) meets its corner
    // again.
    model().moveActionBy(0, before.x() - model().actionAt(0)->boundingRect().left(),
                         before.y() - model().actionAt(0)->boundingRect().top());
  }
}

TEST_F(TextStatesTest, ShiftClickOnTheNewestStrokeRecognisesIt) {
  model().addAction(new ActHandDrawing(polyline({{120, 200}, {320, 204}}, 4), context()->pen()));
  shift(true);
  // The point lies on the stroke: halfway along, its height is 200 + 2 = 202. Press and release at
  // the same spot are no move, so the release with Shift recognises the stroke.
  mouse(QEvent::MouseButtonPress, {220, 202}, Qt::LeftButton, Qt::ShiftModifier);
  ASSERT_EQ(stateName(), "MovingActionState");
  mouse(QEvent::MouseButtonRelease, {220, 202}, Qt::LeftButton, Qt::ShiftModifier);
  shift(false);
  auto* shape = dynamic_cast<ActShape*>(last());
  ASSERT_NE(shape, nullptr);
  EXPECT_NE(dynamic_cast<const YSegment*>(shape->shape()), nullptr);
}

// --- Tool bars

TEST_F(CaptureStatesTest, ToolBarsFollowTheSelection) {
  ButtonsGroup* group = context()->toolGroup();
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(group->isFunctionGroupVisible());
  EXPECT_TRUE(group->toolBar()->isVisible());
  mouse(QEvent::MouseButtonPress, {20, 20});  // a new selection hides them
  EXPECT_FALSE(group->isFunctionGroupVisible());
  EXPECT_FALSE(group->toolBar()->isVisible());
  // The press begins a new selection and the release ends it without a drag; the bars have to come
  // back even so.
  mouse(QEvent::MouseButtonRelease, {20, 20});
  EXPECT_TRUE(group->isFunctionGroupVisible());
}

TEST_F(CaptureStatesTest, ToolBarPlacement) {
  ButtonsGroup* group = context()->toolGroup();
  const QSize surface = context()->desktopPixmap().size();
  const QSize row = group->functionRow()->size(), bar = group->toolBar()->size();
  // The positions in the table hold for exactly these sizes, so a different screen or style stops
  // the test here and not with a row of puzzling mismatches.
  ASSERT_EQ(surface, QSize(800, 600)) << "table written for the offscreen screen";
  ASSERT_EQ(row, QSize(270, 45));
  ASSERT_EQ(bar, QSize(45, 270));
  // The gap to the selection is 4 px. In the first case the right and bottom edges are both at
  // 399: the row ends at the right edge, 399 - 270 = 129, and lies below at 403, and the bar
  // stands to the right at 403 and ends at the bottom edge, 399 - 270 = 129.
  const struct {
    const char* name;
    QRect selection;
    // A row that would leave the screen goes above, 500 - 4 - 45 = 451. One that would start left
    // of the screen begins at 4. A bar that would cross the row is moved past it with the same
    // gap: below it at 203 + 45 + 3 + 1 - 1 = 251, or above it at 451 - 4 - 270 = 177.
    QPoint rowAt, barAt;
  } cases[] = {
      {"room below and right", {100, 100, 300, 300}, {129, 403}, {403, 129}},
      {"low and short: row above", {100, 500, 300, 80}, {129, 451}, {403, 309}},
      {"low and tall: row inside", {100, 100, 300, 480}, {76, 530}, {403, 309}},
      {"right edge, narrow: bar left", {600, 100, 190, 300}, {519, 403}, {551, 80}},
      {"right edge, wide: bar inside", {100, 100, 690, 300}, {519, 403}, {744, 80}},
      {"row would start left of 0; overlap, no room above: bar below the row", {0, 100, 100, 100}, {4, 203},
       {103, 251}},
      {"overlap: bar above the row", {560, 500, 230, 80}, {519, 451}, {744, 177}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    context()->setSelection(c.selection);
    // Setting the selection is followed by an explicit call that places the bars for it.
    context()->showToolBars();
    EXPECT_EQ(group->functionRow()->pos(), c.rowAt);
    EXPECT_EQ(group->toolBar()->pos(), c.barAt);
    EXPECT_FALSE(group->functionRow()->geometry().intersects(group->toolBar()->geometry()));
  }
}

TEST_F(CaptureStatesTest, FunctionButtonsFinishTheCapture) {
  ButtonsGroup* group = context()->toolGroup();
  QSignalSpy done(context(), &ApplicationContext::onDoneClicked);
  // Sends the row's signal directly, as a click on its button would. Type 5 is the one that leads
  // to onDoneClicked, whose first argument is the width of the selection.
  emit group->functionRow()->clickedEvent(FunctionButtonsGroup::FunctionButtonType(5));
  ASSERT_EQ(done.size(), 1);
  EXPECT_EQ(done[0][0].toInt(), kSelection.width());
  EXPECT_FALSE(context()->isCapturing());
  EXPECT_EQ(replies(), (std::vector<std::string>{"cap:logActionById 109041"}));
}

TEST_F(CaptureStatesTest, ToolChoicesSetTheCapturesSettings) {
  EditToolsBar* bar = context()->toolGroup()->toolBar();
  // The bar numbers its shapes differently from the edit modes: 0 is the rectangle, mode 4; 1 the
  // arrow, mode 2; 2 the ellipse, mode 3; and 3 the line, mode 7.
  const struct {
    int shape, mode;
  } shapes[] = {{0, 4}, {1, 2}, {2, 3}, {3, 7}};
  for (const auto& s : shapes) {
    bar->onShapeChosen(s.shape);
    EXPECT_EQ(context()->editMode(), s.mode) << s.shape;
  }
  emit bar->colorOptionSelected(QColor(Qt::green));
  EXPECT_EQ(context()->color(), QColor(Qt::green));
  emit bar->sizeOptionSelected(2);
  EXPECT_EQ(context()->penWidth(), 8);
  context()->setEditMode(3);
  // Setting the mode on the context also sets it in the LegacyContext, so the two agree.
  EXPECT_EQ(LegacyContext::instance()->actionType(), 3);
}

TEST_F(TextStatesTest, AToolButtonEndsTheTextEditing) {
  ASSERT_NE(type({150, 150}, "before the tool"), nullptr);
  EditToolsBar* bar = context()->toolGroup()->toolBar();
  // This click goes to the bar and not to the surface, so the editing has to be ended by the
  // change of tool; the text is kept just as after a press outside the editor.
  QTest::mouseClick(bar->toolButton(EditToolsBar::DrawSlot), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(context()->editMode(), 6);
  EXPECT_EQ(stateName(), "EditModeState - DrawMode");
  ASSERT_EQ(model().size(), 1);
  EXPECT_EQ(textAt(0)->text(), "before the tool");
}

TEST_F(CaptureStatesTest, ASecondCaptureStartsAfresh) {
  // Colour and size are set on the context and not in DrawingOptions, so the next capture does not
  // take them over.
  context()->setColor(Qt::blue);
  context()->setSizeLevel(2);
  setMode(Qt::Key_R);
  drag({150, 150}, {250, 250});
  ASSERT_EQ(model().size(), 1);
  context()->setFunctionButtonEnabled(2, false);  // as the shell sets it for the next command
  key(Qt::Key_Escape);
  ASSERT_FALSE(context()->isCapturing());
  // Carries out the pending deletions of the ended capture before the next one builds its own
  // widgets.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  context()->init({});
  EXPECT_EQ(model().size(), 0);
  EXPECT_EQ(context()->sizeLevel(), 1);
  EXPECT_EQ(context()->color(), QColor(Qt::red));
  EXPECT_EQ(context()->editMode(), 6);
  EXPECT_FALSE(context()->hasSelection());
  EXPECT_EQ(stateName(), "SelectAreaModeState");
  HorizontalFunctionButtonsGroup* row = context()->toolGroup()->functionRow();
  // A button that is switched off is missing from the row altogether, so looking it up gives null.
  EXPECT_EQ(row->button(FunctionButtonsGroup::Send2Me), nullptr);
  EXPECT_NE(row->button(FunctionButtonsGroup::Done), nullptr);
  EXPECT_FALSE(row->isVisible());
  // The context is a singleton and keeps this setting beyond the test, so it is put back for the
  // tests after it.
  context()->setFunctionButtonEnabled(2, true);
}

// The bar of a new capture shows the colour and size last chosen on it; the capture draws with them.
TEST_F(CaptureStatesTest, ANewCaptureDrawsWithTheChoicesTheBarShows) {
  DrawingOptions* options = DrawingOptions::instance();
  // DrawingOptions is shared by all captures in the process, so the values are remembered here and
  // put back at the end.
  const int colorIndex = options->colorIndex(), sizeLevel = options->sizeLevel();
  options->setColorIndex(2);  // blue, as the bar's colour handler stores it
  options->setSizeLevel(2);
  // Ends the capture the fixture has started. The options were changed while it was running, and
  // it is the next init() that has to read them.
  key(Qt::Key_Escape);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  context()->init({});
  EXPECT_EQ(LegacyContext::instance()->color(), QColor(0, 0, 255));
  EXPECT_EQ(context()->color(), QColor(0, 0, 255));
  EXPECT_EQ(context()->sizeLevel(), 2);
  EXPECT_EQ(context()->pen().color(), QColor(0, 0, 255));
  EXPECT_EQ(context()->pen().width(), 8);
  options->setColorIndex(colorIndex);
  options->setSizeLevel(sizeLevel);
}

// --- Tips box and start-up time

class TipsTest : public LiveCaptureTest {
 protected:
  // Looks at one pixel, in the middle and 40 px down: if it differs from the dimmed desktop, the
  // box covers it. Each call paints the surface, so the first one in a capture also starts the
  // box's five seconds and sends the start-up report.
  static bool boxShown() {
    const QImage image = shown();
    const QColor dimmed = context()->dimmedDesktopPixmap().toImage().pixelColor(image.width() / 2, 40);
    return image.pixelColor(image.width() / 2, 40) != dimmed;
  }
};

TEST_F(TipsTest, BoxForFiveSecondsAndTheStartUpTimeOnce) {
  replies();
  clock_ += 300;
  EXPECT_TRUE(boxShown());
  auto* state = dynamic_cast<SelectAreaModeState*>(context()->state());
  ASSERT_NE(state, nullptr);
  ASSERT_NE(state->hintTimer(), nullptr);
  EXPECT_EQ(state->hintTimer()->interval(), 5000);
  EXPECT_TRUE(state->hintTimer()->isActive());
  EXPECT_EQ(replies(), (std::vector<std::string>{"cap:logActionById 109031", "cap:qosStartTime 0",
                                                 "cap:logActionById 109036"}));
  // 4900 ms after the first paint the box is still there; with the 100 ms added below it reaches
  // 5000 ms and is gone.
  clock_ += 4900;
  EXPECT_TRUE(boxShown());
  clock_ += 100;
  // The test moves its own clock and not real time, so the timer would not fire by itself. Its
  // signal is raised by name and the repaint is then run by processEvents().
  QMetaObject::invokeMethod(state->hintTimer(), "timeout");  // the timer's repaint, without a mouse move
  QApplication::processEvents();
  EXPECT_FALSE(boxShown());
  EXPECT_TRUE(replies().empty());
}

// A click or a band of 4 px or less in the first state makes that state again: the capture keeps its one
// start-up report and its tips box still goes 5 s after the capture's first paint. The next capture reports its own.
TEST_F(TipsTest, ATinyFirstBandKeepsTheCapturesTipsAndItsOneStartUpReport) {
  const std::vector<std::string> reported = {"cap:logActionById 109031", "cap:qosStartTime 0",
                                             "cap:logActionById 109036"};
  const QPoint press(10, 10);
  // Both ends belong to the band, so from 10 to 13 is 4 px. The last band is 51 px high and still
  // too small, because one narrow side is enough.
  const QPoint ends[] = {press, {12, 12}, {13, 13}, {13, 60}};  // a click, jitter, 4 x 4, 4 px wide
  for (const QPoint& end : ends) {
    SCOPED_TRACE(testing::Message() << end.x() << "," << end.y());
    restart();
    replies();
    clock_ += 300;
    EXPECT_TRUE(boxShown());
    EXPECT_EQ(replies(), reported);
    clock_ += 1000;
    mouse(QEvent::MouseButtonPress, press);
    // The first case is a plain click and has no move between press and release.
    if (end != press) mouse(QEvent::MouseMove, end);
    mouse(QEvent::MouseButtonRelease, end);
    EXPECT_FALSE(context()->hasSelection());
    // Fetched after the release, as the band has put a new first state in place of the one that
    // was painted.
    auto* state = dynamic_cast<SelectAreaModeState*>(context()->state());
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(boxShown());
    ASSERT_NE(state->hintTimer(), nullptr);
    EXPECT_EQ(state->hintTimer()->interval(), 4000);  // its repaint comes at the first paint's 5000 ms mark
    EXPECT_TRUE(state->hintTimer()->isActive());
    clock_ += 3900;  // 4900 ms after the first paint
    EXPECT_TRUE(boxShown());
    clock_ += 100;
    QMetaObject::invokeMethod(state->hintTimer(), "timeout");
    QApplication::processEvents();
    EXPECT_FALSE(boxShown());
    EXPECT_EQ(state->hintTimer()->interval(), 5000);  // then every 5 s, as in the first state
    EXPECT_TRUE(replies().empty());
  }
  // A real new capture, unlike the state made again above, sends the full report once more.
  restart();
  replies();
  clock_ += 300;
  EXPECT_TRUE(boxShown());
  EXPECT_EQ(replies(), reported);
}

// A band made before the surface was first painted leaves the report to the next first state's first paint,
// timed from the capture's start.
TEST_F(TipsTest, ATinyBandBeforeTheFirstPaintReportsTheCapturesStartUpTime) {
  replies();
  clock_ += 800;
  mouse(QEvent::MouseButtonPress, {10, 10});
  mouse(QEvent::MouseButtonRelease, {10, 10});
  ASSERT_NE(dynamic_cast<SelectAreaModeState*>(context()->state()), nullptr);
  // The first paint comes 800 + 700 = 1500 ms after the start, which is reported as 109033.
  // Counting from the second state would give 700 ms and a different id.
  clock_ += 700;
  EXPECT_TRUE(boxShown());
  EXPECT_EQ(replies(), (std::vector<std::string>{"cap:logActionById 109033", "cap:qosStartTime 0",
                                                 "cap:logActionById 109036"}));
  // The box's five seconds run from the first paint and not from the start, so it is still shown
  // here, 6400 ms into the capture.
  clock_ += 4900;
  EXPECT_TRUE(boxShown());
  EXPECT_TRUE(replies().empty());
}

// The upper limits belong to the lower band: 3000 ms still gives 109033, and 3001 ms gives 109034.
// The two slowest bands send an additional "cap:qosStartTime" line, for 10001 ms before the id and
// for 3001 ms after it; the order is part of the comparison.
TEST_F(TipsTest, StartUpTimeBands) {
  const struct {
    qint64 ms;
    std::vector<std::string> sent;
  } cases[] = {
      {1000, {"cap:logActionById 109032", "cap:qosStartTime 0", "cap:logActionById 109036"}},
      {3000, {"cap:logActionById 109033", "cap:qosStartTime 0", "cap:logActionById 109036"}},
      {3001, {"cap:logActionById 109034", "cap:qosStartTime 1", "cap:qosStartTime 0", "cap:logActionById 109036"}},
      {10001, {"cap:qosStartTime 2", "cap:logActionById 109035", "cap:qosStartTime 0", "cap:logActionById 109036"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    restart();
    replies();
    clock_ += c.ms;
    // The first paint is what measures the time and sends the report.
    shown();
    EXPECT_EQ(replies(), c.sent);
  }
}

TEST(TipsBoxTest, HintSizeOfItsLines) {
  QFont font;
  const QStringList lines = {"- first line of the tips", "- two", "Trick: a tip", "Press ESC to exit"};
  QFont f = font;
  f.setPointSize(12);
  const int h12 = QFontMetrics(f).height();
  // Measured while the font is at 12 pt, the size of the lines that begin with "- ". The box must
  // be at least this wide; its exact width is left open.
  const int w = QFontMetrics(f).horizontalAdvance(lines[0]);
  f.setPointSize(10);
  const int h10 = QFontMetrics(f).height();
  f.setPointSize(16);
  const int h16 = QFontMetrics(f).height();
  const QSize size = SelectAreaModeState::hintSize(font, lines);
  EXPECT_GE(size.width(), w);
  // One line at 16 pt with 24 px added, two "- " lines at 12 pt with 8 px each, then 16 px and one
  // line at 10 pt. The heights come from the font in use, so the sum holds for any default font.
  EXPECT_EQ(size.height(), h16 + 24 + 2 * (h12 + 8) + 16 + h10);
}

}  // namespace
