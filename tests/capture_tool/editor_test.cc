// The image editor: undo log, actions, crop origins, shape assistance, the context and its states.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QMessageBox>
#include <QAbstractButton>
#include <QTimer>
#include <QLineEdit>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "capture_tool/common/capture_image.h"
#include "capture_tool/common/editor_window_info.h"
#include "capture_tool/common/language_manager.h"
#include "capture_tool/image_editor/image_editor_handler.h"
#include "capture_tool/common/response_queue.h"
#include "capture_tool/common/tool_utils.h"
#include "capture_tool/image_editor/ie_actions.h"
#include "capture_tool/image_editor/ie_context.h"
#include "capture_tool/image_editor/ie_states.h"
#include "capture_tool/image_editor/ie_windows.h"
#include "capture_tool/shapes/shapes.h"
#include "tests/capture_tool/qt_messages.h"
#include "tests/capture_tool/stroke_points.h"

namespace NS_ScrollCaptureApp {
namespace {

// deleteLater() waits for an event loop, and the tests run none of their own. Sending the
// DeferredDelete events by hand, for any receiver, makes the deletion happen here, so that a
// QPointer to a discarded state turns null at a known point.
void flushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// An editing session on a 400 x 300 gradient (it fits the window, so the zoom is 1).
class EditorTest : public ::testing::Test {
 protected:
  // The window geometry is stored before init() opens the editor, because later positions are
  // worked out from a 1000 x 859 window. Red holds x % 256 and green y % 256, so a pixel tells
  // where it came from: (11, 21) is rgb(11, 21, 128). The interval of 0 lets mouse moves sent
  // without any pause count as stroke points.
  void SetUp() override {
    out_ = tmpfile();
    ResponseQueue::instance()->setOutput(out_);
    EditorWindowInfo::instance()->reset();
    EditorWindowInfo::instance()->updateFromWindow(QRect(0, 0, 1000, 859), false);
    QImage image(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 400; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, 128));
    source_ = image;
    context()->init(QPixmap::fromImage(image));
    log()->reset();
    DrawingState::minPointIntervalMs() = 0;
  }
  // A test may leave the editor open, so it is closed first and its states deleted while the
  // output file still exists. The file chooser is dropped because tests install lambdas that refer
  // to their own temporary directory. The queue lets go of the file before fclose(), or it would
  // keep a closed handle.
  void TearDown() override {
    if (context()->isActive()) context()->quitApp();
    flushDeletes();
    setSaveFileChooser(nullptr);
    ResponseQueue::instance()->setOutput(nullptr);
    fclose(out_);
  }
  IEApplicationContext* context() { return IEApplicationContext::instance(); }
  IEActionsLog* log() { return IEActionsLog::instance(); }
  QPen pen() { return QPen(QBrush(Qt::red), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }
  // Crops the way the crop tool ends: the frame goes into the context, then the crop state is
  // finished. The rectangle is in the coordinates of the picture as already cropped, not of the
  // original.
  void crop(const QRect& r) {
    context()->setSelectionRect(r);
    context()->handleDoneCropState(CropApply);
  }
  FILE* out_ = nullptr;
  QImage source_;
};

TEST_F(EditorTest, OpensAtFactorOneCentred) {
  EXPECT_TRUE(context()->isActive());
  EXPECT_FLOAT_EQ(context()->zoomFactor(), 1.0f);
  EXPECT_EQ(context()->viewCenter(), QPoint(200, 150));
  EXPECT_EQ(context()->editMode(), CmdDraw);
  // The origin list starts with (0, 0) for the uncropped picture, so a position can be turned into
  // an original one before any crop exists.
  EXPECT_EQ(context()->origins(), (QList<QPoint>{QPoint(0, 0)}));
  EXPECT_EQ(context()->currentState()->stateName(), "ChooseEditModeState");
}

TEST_F(EditorTest, NewActionDiscardsUndoneOnes) {
  log()->addAction(new IEActShape(new YRect(QRect(1, 1, 10, 10)), pen(), context()->currentOrigin()));
  log()->addAction(new IEActShape(new YRect(QRect(2, 2, 10, 10)), pen(), context()->currentOrigin()));
  log()->addAction(new IEActShape(new YRect(QRect(3, 3, 10, 10)), pen(), context()->currentOrigin()));
  EXPECT_TRUE(log()->undo());
  EXPECT_TRUE(log()->undo());
  // After two of three undos the current index is 0. The next addition drops entries 1 and 2 and
  // puts the blur at index 1, hence a size of 2 and nothing to redo.
  EXPECT_EQ(log()->current(), 0);
  log()->addAction(new IEActBlur(QRect(0, 0, 16, 16), context()->currentOrigin()));
  EXPECT_EQ(log()->size(), 2);
  EXPECT_FALSE(log()->redo());
  EXPECT_TRUE(log()->undo());
  EXPECT_TRUE(log()->undo());
  // With both entries undone a further undo reports false rather than moving below the start.
  EXPECT_FALSE(log()->undo());
}

// Origins add up: a crop at (5, 5) inside one at (10, 20) starts at (15, 25) of the original. Undo
// just steps the index back and keeps the list, so redo can return to it. A new crop after an undo
// replaces what lay beyond the index: (10, 20) + (1, 1) = (11, 21) takes the place of (15, 25).
TEST_F(EditorTest, CropOriginsTable) {
  struct Step {
    char op;  // 'c' crop at (x, y), 'u' undo, 'r' redo
    QPoint at;
    QList<QPoint> origins;
    int index;
  } steps[] = {
      {'c', {10, 20}, {{0, 0}, {10, 20}}, 1},
      {'c', {5, 5}, {{0, 0}, {10, 20}, {15, 25}}, 2},
      {'u', {}, {{0, 0}, {10, 20}, {15, 25}}, 1},
      {'c', {1, 1}, {{0, 0}, {10, 20}, {11, 21}}, 2},
      {'u', {}, {{0, 0}, {10, 20}, {11, 21}}, 1},
      {'r', {}, {{0, 0}, {10, 20}, {11, 21}}, 2},
  };
  QSignalSpy undoSpy(log(), &IEActionsLog::cropActUndo), addSpy(log(), &IEActionsLog::cropActAdded);
  for (const Step& s : steps) {
    // The first crop leaves 200 x 150, so the later 100 x 80 crops at (5, 5) and (1, 1) fit inside
    // it and are not clipped.
    if (s.op == 'c') crop(QRect(s.at, s.at.x() == 10 ? QSize(200, 150) : QSize(100, 80)));
    if (s.op == 'u') { EXPECT_TRUE(log()->undo()); }
    if (s.op == 'r') { EXPECT_TRUE(log()->redo()); }
    EXPECT_EQ(context()->origins(), s.origins) << s.op << s.at.x();
    EXPECT_EQ(context()->originIndex(), s.index) << s.op << s.at.x();
  }
  // Redo announces no added crop: the three signals belong to the three 'c' steps, the two undo
  // signals to the 'u' steps.
  EXPECT_EQ(undoSpy.size(), 2);
  ASSERT_EQ(addSpy.size(), 3);
  EXPECT_EQ(addSpy[0][0].toInt(), 10);
  EXPECT_EQ(addSpy[0][1].toInt(), 20);
  // render() hands over a new pixmap that the caller has to delete, hence the unique_ptr.
  std::unique_ptr<QPixmap> out(log()->render(1.0));
  EXPECT_EQ(out->size(), QSize(100, 80));
  // The picture's top-left is the original pixel at the accumulated origin (11, 21).
  EXPECT_EQ(out->toImage().pixel(0, 0), source_.pixel(11, 21));
}

TEST_F(EditorTest, CropOutsideTheImageIsClampedOrIgnored) {
  QSignalSpy addSpy(log(), &IEActionsLog::cropActAdded);
  // This frame shares no pixel with the 400 x 300 picture, so no entry is made and no signal sent.
  crop(QRect(500, 400, 50, 50));
  EXPECT_EQ(addSpy.size(), 0);
  EXPECT_EQ(log()->size(), 0);
  // Built from two corners, both inclusive, this is 151 x 151. Cut to the picture it keeps columns
  // 300 to 399 and rows 200 to 299, which is 100 x 100.
  crop(QRect(QPoint(300, 200), QPoint(450, 350)));
  ASSERT_EQ(log()->size(), 1);
  IEActCrop* c = nullptr;
  ASSERT_TRUE(isCropAction(log()->actionAt(0), &c));
  EXPECT_EQ(c->rect(), QRect(300, 200, 100, 100));
  // Finishing a crop also returns to the draw tool and clears the frame.
  EXPECT_EQ(context()->editMode(), CmdDraw);
  EXPECT_EQ(context()->selectionRect(), nullptr);
}

TEST_F(EditorTest, ActionsBeforeAndAfterACropKeepTheirPlace) {
  log()->addAction(new IEActShape(new YRect(QRect(100, 100, 20, 20)), pen(), context()->currentOrigin()));
  crop(QRect(50, 50, 200, 200));
  // Made after the crop: current coordinates (10, 10) are original (60, 60).
  log()->addAction(new IEActCut(QRect(10, 10, 20, 20), context()->currentOrigin()));
  std::unique_ptr<QPixmap> out(log()->render(1.0));
  const QImage image = out->toImage();
  EXPECT_EQ(image.size(), QSize(200, 200));
  // The cut covers 10 to 29 both ways in the cropped picture and leaves white there.
  EXPECT_EQ(QColor(image.pixel(20, 20)), QColor(Qt::white));
  EXPECT_EQ(QColor(image.pixel(50, 60)).red(), 255);  // the rectangle's left edge, at original x 100
  // Hit tests take current coordinates: (50, 60) after the crop is original (100, 110), on the
  // rectangle's left edge. Once the cut and the crop are undone, the same entry is found at (100,
  // 110).
  EXPECT_EQ(log()->indexAt(QPoint(50, 60)), 0);
  EXPECT_TRUE(log()->undo());
  EXPECT_TRUE(log()->undo());
  EXPECT_EQ(log()->indexAt(QPoint(100, 110)), 0);
}

// The blur is the later entry and covers the stroke, yet the stroke is not pixelated: blurs are
// worked into the picture, and strokes are drawn over the result. The sampled blocks lie away from
// the 4 px line at y 20.
TEST_F(EditorTest, BlurActsOnTheImageOnly) {
  QList<QPoint> stroke = polyline({{20, 20}, {60, 20}});
  log()->addStroke(stroke, pen(), nullptr);
  log()->addAction(new IEActBlur(QRect(0, 0, 80, 40), context()->currentOrigin()));
  std::unique_ptr<QPixmap> out(log()->render(1.0));
  const QImage image = out->toImage();
  EXPECT_EQ(QColor(image.pixel(40, 20)), QColor(Qt::red));  // the stroke stays sharp
  EXPECT_EQ(image.pixel(5, 5), image.pixel(0, 0));          // pixelated underneath
  // Blocks are 8 x 8 from the blur's corner. (75, 35) falls into the one covering 72 to 79 and 32
  // to 39, so it shows source pixel (72, 32).
  EXPECT_EQ(image.pixel(75, 35), source_.pixel(72, 32));
}

TEST_F(EditorTest, BlurMadeAfterACropLandsOnTheSameContent) {
  crop(QRect(50, 40, 200, 150));
  // Current (10, 10) is original (60, 50): its 8-pixel blocks start there, through any replay.
  log()->addAction(new IEActBlur(QRect(10, 10, 16, 16), context()->currentOrigin()));
  for (int replay = 0; replay < 2; ++replay) {
    std::unique_ptr<QPixmap> out(log()->render(1.0));
    const QImage image = out->toImage();
    ASSERT_EQ(image.size(), QSize(200, 150));
    // The blocks count from the blur's own corner, current (10, 10). x 13 lies in block 10 to 17
    // and shows original (60, 50); x 19 lies in block 18 to 25, which starts at original 68; y 20
    // likewise gives original row 58.
    EXPECT_EQ(image.pixel(13, 14), source_.pixel(60, 50));
    EXPECT_EQ(image.pixel(19, 12), source_.pixel(68, 50));
    EXPECT_EQ(image.pixel(12, 20), source_.pixel(60, 58));
    EXPECT_EQ(image.pixel(40, 40), source_.pixel(90, 80));  // outside the blur
    EXPECT_EQ(image.pixel(9, 9), source_.pixel(59, 49));
    // Redoing the blur must not add the crop origin a second time, or the second replay would
    // sample other source pixels.
    if (replay == 0) {  // undo and redo the blur, then replay again
      ASSERT_TRUE(log()->undo());
      ASSERT_TRUE(log()->redo());
    }
  }
}

// Rendering at 1.0 for export while the editor shows 50 % must not disturb the view: the 100 x 80
// crop is still displayed as 50 x 40. The size label gives the unzoomed size.
TEST_F(EditorTest, RenderAtFullSizeLeavesTheZoom) {
  context()->setZoomFactor(0.5f);
  crop(QRect(0, 0, 100, 80));
  std::unique_ptr<QPixmap> full(log()->render(1.0));
  EXPECT_EQ(full->size(), QSize(100, 80));
  EXPECT_FLOAT_EQ(context()->zoomFactor(), 0.5f);
  EXPECT_EQ(context()->displayedImage()->size(), QSize(50, 40));
  EXPECT_EQ(context()->bottomBar()->sizeInfo()->text(), "100px X 80px");
}

TEST_F(EditorTest, ShiftRecognisesShapesFromStrokes) {
  // A closed rectangular outline drawn as one stroke, the input that shape recognition looks for.
  const QList<QPoint> square = polyline({{50, 50}, {250, 50}, {250, 150}, {50, 150}, {50, 50}}, 2);
  struct Case {
    bool shift;
    int entries;
    bool provisional;
  } cases[] = {{false, 1, false}, {true, 2, true}};
  for (const Case& c : cases) {
    log()->reset();
    // Shift has to be down when the stroke is added. It is then logged twice, as the raw stroke
    // and as a provisional shape after it. Without Shift there is just the stroke.
    if (c.shift) context()->onShiftPressed();
    QPixmap target(*context()->displayedImage());
    log()->addStroke(square, pen(), &target);
    context()->onShiftReleased();
    EXPECT_EQ(log()->size(), c.entries);
    EXPECT_EQ(log()->actionAt(log()->size() - 1)->isProvisional(), c.provisional);
  }
  // One undo removes the provisional shape for good and shows the stroke.
  EXPECT_TRUE(log()->undo());
  // The loop ended with the Shift case, so the log held two entries. An ordinary undo keeps its
  // entry for redo, but a provisional shape is taken out of the log, which leaves one entry and
  // nothing to redo.
  EXPECT_EQ(log()->size(), 1);
  EXPECT_NE(dynamic_cast<ActHandDraw*>(log()->actionAt(0)), nullptr);
  EXPECT_FALSE(log()->redo());
  // A further action instead turns stroke and shape into one shape entry.
  log()->reset();
  context()->onShiftPressed();
  QPixmap target(*context()->displayedImage());
  log()->addStroke(square, pen(), &target);
  context()->onShiftReleased();
  log()->addAction(new IEActBlur(QRect(0, 0, 8, 8), context()->currentOrigin()));
  // Stroke, shape and blur would make three entries. Adding the blur accepts the shape, and the
  // raw stroke goes, so a later undo steps from the blur straight to the finished shape.
  ASSERT_EQ(log()->size(), 2);
  auto* shape = dynamic_cast<IEActShape*>(log()->actionAt(0));
  ASSERT_NE(shape, nullptr);
  EXPECT_FALSE(shape->isProvisional());
  EXPECT_NE(dynamic_cast<YRect*>(shape->shape()), nullptr);
  EXPECT_EQ(log()->current(), 1);
}

TEST_F(EditorTest, LineAndVStrokeBecomeAnArrow) {
  // The distance runs from the segment's end to the tip of the V. At 40 px the two strokes join
  // into an arrow, at 70 px they stay separate entries.
  struct Case {
    int cornerDistance;
    bool arrow;
  } cases[] = {{40, true}, {70, false}};
  for (const Case& c : cases) {
    log()->reset();
    const QPoint p1(100, 200), p2(400, 200);
    log()->addAction(new IEActShape(new YSegment(p1, p2), pen(), context()->currentOrigin()));
    // A V whose arms are 50 px long and 60 degrees apart: its ends are 50 px apart.
    const QPoint vertex(p2.x() + c.cornerDistance, p2.y());
    // Each arm is sqrt(43 * 43 + 25 * 25) = 49.7 px long and lies about 30 degrees off the
    // segment's direction. The arms point back towards its start, as an arrow head's do.
    const QPoint a = vertex + QPoint(-43, -25), b = vertex + QPoint(-43, 25);
    context()->onShiftPressed();
    log()->addStroke(polyline({a, vertex, b}), pen(), nullptr);
    context()->onShiftReleased();
    if (!c.arrow) {
      EXPECT_EQ(log()->size(), 2) << c.cornerDistance;
      continue;
    }
    ASSERT_EQ(log()->size(), 1);
    auto* shape = dynamic_cast<IEActShape*>(log()->actionAt(0));
    ASSERT_NE(shape, nullptr);
    auto* arrow = dynamic_cast<YArrow*>(shape->shape());
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->start(), p1);
    // The arrow ends at the tip of the V and not where the segment ended: p2 lies 40 px from the
    // tip, far beyond the 6 px allowed here.
    EXPECT_LT(std::hypot(arrow->end().x() - vertex.x(), arrow->end().y() - vertex.y()), 6.0);
    // The arrow replaces both the segment and the V, so the log is back to one entry at index 0.
    EXPECT_EQ(log()->current(), 0);
  }
}

TEST_F(EditorTest, IndexAtReturnsTheOlderAction) {
  log()->addAction(new IEActText("a", QFont(), QRect(10, 10, 50, 20), context()->currentOrigin(), Qt::red, 0, 0, 0, 0));
  log()->addAction(new IEActText("b", QFont(), QRect(20, 10, 50, 20), context()->currentOrigin(), Qt::red, 0, 0, 0, 0));
  // The first text covers x 10 to 59, the second 20 to 69. At x 30 both match and the lower index
  // wins; at x 65 just the second does. After the first moves 100 px right, x 30 belongs to the
  // second.
  EXPECT_EQ(log()->indexAt(QPoint(30, 15)), 0);
  EXPECT_EQ(log()->indexAt(QPoint(65, 15)), 1);
  EXPECT_EQ(log()->indexAt(QPoint(200, 200)), -1);
  log()->moveAction(0, 100, 0);
  EXPECT_EQ(log()->indexAt(QPoint(30, 15)), 1);
}

TEST_F(EditorTest, StrokeHitTest) {
  // An action passed to addAction() is created with new and not deleted by the test. The sparse
  // stroke further down lives on the stack and is never added to the log.
  auto* single = new ActHandDraw({QPoint(50, 50)}, pen(), QPoint(0, 0));
  log()->addAction(single);
  // An offset of (6, 5) from the point still hits and (7, 6) does not, so the reach goes well
  // beyond the 2 px half width of the pen.
  EXPECT_TRUE(single->contains(QPoint(56, 55)));
  EXPECT_FALSE(single->contains(QPoint(57, 56)));
  ActHandDraw sparse({QPoint(0, 0), QPoint(100, 0)}, pen(), QPoint(0, 0));
  // Hits are tested against the recorded points, not the lines between them: the middle of two
  // points 100 px apart is missed. A stroke therefore needs closely spaced points to be picked up
  // along its whole length.
  EXPECT_FALSE(sparse.contains(QPoint(50, 0)));
}

TEST_F(EditorTest, TextBoxColours) {
  // Opaque green text gets a grey box. The same green with alpha 100 gets the pale yellow one, so
  // alpha takes part in the comparison.
  EXPECT_EQ(textBoxColor(QColor(0, 255, 0)), QColor(0xbb, 0xbb, 0xbb, 160));
  EXPECT_EQ(textBoxColor(QColor(0, 255, 0, 100)), QColor(0xff, 0xff, 0xcc, 160));
  EXPECT_EQ(textBoxColor(Qt::red), QColor(0xff, 0xff, 0xcc, 160));
}

TEST_F(EditorTest, TextAtTwiceTheZoom) {
  QFont font;
  font.setPointSize(11);
  // The empty middle line is there to show that a blank line still takes up its height.
  IEActText text("a\n\nb", font, QRect(20, 30, 40, 50), context()->currentOrigin(), QColor(0, 0, 255), 0, 0, 0,
                 0);
  QImage canvas(300, 300, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  text.paint(&painter, 2.0f);
  EXPECT_EQ(painter.font().pointSize(), 22);  // kept by the painter
  painter.end();
  // The box: the zoomed rectangle (40, 60, 80 x 100) reaching 24 px further left, right and down, not up.
  const QRgb box = canvas.pixel(17, 62);
  EXPECT_NE(box, qRgb(255, 255, 255));
  EXPECT_EQ(canvas.pixel(15, 62), qRgb(255, 255, 255));
  EXPECT_EQ(canvas.pixel(40 + 80 + 23, 62), box);
  EXPECT_EQ(canvas.pixel(40 + 80 + 24, 62), qRgb(255, 255, 255));
  EXPECT_EQ(canvas.pixel(30, 60 + 100 + 23), box);
  EXPECT_EQ(canvas.pixel(30, 60 + 100 + 24), qRgb(255, 255, 255));
  EXPECT_EQ(canvas.pixel(30, 59), qRgb(255, 255, 255));
  // Three baselines a 22-point line apart: "a" on the first, nothing on the second, "b" on the third.
  QFont lineFont(font);
  lineFont.setPointSize(22);
  const int h = QFontMetrics(lineFont).height();
  // Looks for blue text in the zoomed rectangle's columns, 40 to 119. Low red is asked for as well
  // as high blue, because a light box behind the text can have high blue too.
  const auto inkInRow = [&](int top, int bottom) {
    for (int y = std::max(0, top); y < bottom; ++y)
      for (int x = 40; x < 120; ++x)
        if (QColor(canvas.pixel(x, y)).blue() > 150 && QColor(canvas.pixel(x, y)).red() < 120) return true;
    return false;
  };
  // The scan covers the half line above each baseline, and baseline n lies at 60 + n * h. With h =
  // 30, for example, that means rows 75 to 89 for "a", 105 to 119 for the blank line and 135 to
  // 149 for "b".
  EXPECT_TRUE(inkInRow(60 + h - h / 2, 60 + h));
  EXPECT_FALSE(inkInRow(60 + 2 * h - h / 2, 60 + 2 * h));
  EXPECT_TRUE(inkInRow(60 + 3 * h - h / 2, 60 + 3 * h));
}

TEST_F(EditorTest, DoneRendersCopiesAndCloses) {
  log()->addAction(new IEActShape(new YRect(QRect(10, 10, 50, 50)), pen(), context()->currentOrigin()));
  crop(QRect(0, 0, 120, 90));
  QSignalSpy done(context(), &IEApplicationContext::onDone), closed(context(), &IEApplicationContext::onAppClosed);
  // Closing is part of finishing: the signal carries the cropped width and height, the picture
  // reaches the clipboard, and the session ends.
  context()->executeDone();
  ASSERT_EQ(done.size(), 1);
  EXPECT_EQ(done[0][0].toInt(), 120);
  EXPECT_EQ(done[0][1].toInt(), 90);
  EXPECT_EQ(closed.size(), 1);
  EXPECT_FALSE(context()->isActive());
  EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(120, 90));
}

TEST_F(EditorTest, CancelledSaveKeepsTheEditorOpen) {
  log()->addAction(new IEActBlur(QRect(0, 0, 16, 16), context()->currentOrigin()));
  // An empty path means the file dialog was cancelled. Neither the session nor its log may change
  // then, so the user can go on editing or save again.
  setSaveFileChooser([](QWidget*, const QString&) { return QString(); });
  context()->executeSaveFunction();
  EXPECT_TRUE(context()->isActive());
  EXPECT_EQ(log()->size(), 1);
  QTemporaryDir dir;
  setSaveFileChooser([&](QWidget*, const QString&) { return dir.filePath("kept.png"); });
  context()->executeSaveFunction();
  EXPECT_FALSE(context()->isActive());
  EXPECT_EQ(QImage(dir.filePath("kept.png")).size(), QSize(400, 300));
}

TEST_F(EditorTest, ForwardWritesTheLastScreenshot) {
  QSignalSpy forwarded(context(), &IEApplicationContext::onForwardClicked);
  context()->executeForwardFunction();
  ASSERT_EQ(forwarded.size(), 1);
  const QString path = forwarded[0][0].toString();
  // The picture is written to the fixed last-screenshot path before the signal goes out, and the
  // receiver is given that path.
  EXPECT_EQ(path, lastScreenshotPath());
  EXPECT_EQ(QImage(path).size(), QSize(400, 300));
}

TEST_F(EditorTest, ZoomStepsAndLimits) {
  context()->stepZoom(1);
  EXPECT_FLOAT_EQ(context()->zoomFactor(), 1.25f);
  // The view centre is measured in zoomed pixels, so it scales with the factor: 200 * 1.25 = 250
  // and 150 * 1.25 = 187.5, kept as 187.
  EXPECT_EQ(context()->viewCenter(), QPoint(250, 187));
  context()->setZoomFactor(2.0f);
  const QPoint centre = context()->viewCenter();
  // 2.0 is the upper limit. A step beyond it leaves the factor and also the centre alone; scaling
  // the centre regardless would shift the view.
  context()->stepZoom(1);
  EXPECT_FLOAT_EQ(context()->zoomFactor(), 2.0f);
  EXPECT_EQ(context()->viewCenter(), centre);
  EXPECT_EQ(context()->bottomBar()->zoomBar()->shownText(), "200%");
  EXPECT_EQ(context()->displayedImage()->size(), QSize(800, 600));
}

TEST_F(EditorTest, ChangeEditModeKeepsOrReplacesTheState) {
  // The text tool needs no state of its own until a press, so the idle object stays. The crop tool
  // replaces it and sets a frame. Leaving the crop tool creates a new idle state and logs no crop.
  QPointer<IEApplicationState> idle = context()->currentState();
  context()->changeEditMode(CmdText);
  EXPECT_EQ(context()->currentState(), idle.data());
  context()->changeEditMode(CmdCrop);
  EXPECT_NE(dynamic_cast<CropState*>(context()->currentState()), nullptr);
  ASSERT_NE(context()->selectionRect(), nullptr);
  context()->changeEditMode(CmdBlur);
  EXPECT_EQ(context()->currentState()->stateName(), "ChooseEditModeState");
  EXPECT_EQ(log()->size(), 0);
  // Replaced states are deleted through the event loop, so the old pointer turns null after this
  // flush and not at the moment of the change.
  flushDeletes();
  EXPECT_TRUE(idle.isNull());
}

TEST(HandleAtTest, DistancesAndTies) {
  // At 101 px wide the frame spans 100 to 200, with its middles at 150. Handles are numbered from
  // 0, and 8 means none. A distance of exactly 8 still hits: (95, 94) is 7.8 px from the corner,
  // while 8.06 px already misses.
  const QRect frame(100, 100, 101, 101);
  EXPECT_EQ(handleAt(100 - 8, 100, frame), 0);
  EXPECT_EQ(handleAt(100, 100 - 8, frame), 0);
  EXPECT_EQ(handleAt(95, 94, frame), 0);
  EXPECT_EQ(handleAt(92, 99, frame), 8);  // 8.06 px away
  EXPECT_EQ(handleAt(100 - 9, 100, frame), 8);
  EXPECT_EQ(handleAt(150, 96, frame), 1);
  EXPECT_EQ(handleAt(200, 150, frame), 3);
  EXPECT_EQ(handleAt(150, 150, frame), 8);
  // Equally near the top-left corner and the left middle of a tiny frame: the corner wins.
  EXPECT_EQ(handleAt(100, 102, QRect(100, 100, 1, 9)), 0);
}

// Events through the editor window.
class EditorWindowTest : public EditorTest {
 protected:
  QWidget* window() { return context()->baseWidget(); }
  // repaint() paints at once instead of queueing a request; whatever else is pending is handled
  // afterwards.
  void paint() {
    window()->repaint();
    QCoreApplication::processEvents();
  }
};

TEST_F(EditorWindowTest, EscapeClosesFromIdleButNotFromText) {
  window()->show();
  paint();
  context()->setEditMode(CmdText, true);
  QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
  QPointer<IEApplicationState> text = context()->currentState();
  ASSERT_NE(dynamic_cast<IETextEditingState*>(text.data()), nullptr);
  // Both the state and its text box are watched, because ending the text has to free both and not
  // just replace the state.
  QPointer<IEWrapContentTextEdit> box = static_cast<IETextEditingState*>(text.data())->editor();
  ASSERT_FALSE(box.isNull());
  // While text is open, Escape ends the text and uses up the key. The second Escape finds the idle
  // state and closes the editor.
  QTest::keyClick(window(), Qt::Key_Escape);
  EXPECT_TRUE(context()->isActive());
  EXPECT_EQ(context()->currentState()->stateName(), "ChooseEditModeState");
  EXPECT_EQ(log()->size(), 0);  // nothing typed, nothing added
  flushDeletes();
  EXPECT_TRUE(text.isNull());
  EXPECT_TRUE(box.isNull());
  QPointer<IEApplicationState> idle = context()->currentState();
  QTest::keyClick(window(), Qt::Key_Escape);
  EXPECT_FALSE(context()->isActive());
  // The state that handled the key is deleted later, not under its own handler.
  EXPECT_FALSE(idle.isNull());
  flushDeletes();
  EXPECT_TRUE(idle.isNull());
}

TEST_F(EditorWindowTest, TypedTextIsCommittedWhenTheStateEnds) {
  window()->show();
  paint();
  context()->setEditMode(CmdText, true);
  QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
  auto* state = dynamic_cast<IETextEditingState*>(context()->currentState());
  ASSERT_NE(state, nullptr);
  // The outer spaces show that the text is stored as typed, without trimming.
  state->editor()->setPlainText("  hi  ");
  // A press away from the text box ends the text state, and ending it is what puts the text into
  // the log.
  QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  ASSERT_EQ(log()->size(), 1);
  auto* text = dynamic_cast<IEActText*>(log()->actionAt(0));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "  hi  ");
  EXPECT_EQ(text->color(), QColor(255, 0, 0));
}

TEST_F(EditorWindowTest, CtrlSWhileTypingSavesThePictureWithTheText) {
  window()->show();
  paint();
  context()->setEditMode(CmdText, true);
  // The picture is shown centred at 100 %: (300, 249) of the window is its top-left pixel.
  QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 350));
  auto* state = dynamic_cast<IETextEditingState*>(context()->currentState());
  ASSERT_NE(state, nullptr);
  QTest::keyClicks(state->editor(), "Hi");
  QTemporaryDir dir;
  setSaveFileChooser([&](QWidget*, const QString&) { return dir.filePath("typed.png"); });
  // The key goes to the text box, where the focus is while typing. It has to reach the editor's
  // save, and the open text has to be committed before the picture is rendered, or the file would
  // lack it.
  QTest::keyClick(state->editor(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(context()->isActive());
  const QImage saved(dir.filePath("typed.png"));
  ASSERT_EQ(saved.size(), QSize(400, 300));
  // The text's box lies over the picture from the pressed point on; the rest is the picture as it was.
  EXPECT_NE(saved.pixel(105, 110), source_.pixel(105, 110));
  EXPECT_EQ(saved.pixel(300, 250), source_.pixel(300, 250));
  EXPECT_EQ(saved.pixel(90, 90), source_.pixel(90, 90));
}

TEST_F(EditorWindowTest, DrawingWithTheMouseAddsAStroke) {
  window()->show();
  paint();
  QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
  ASSERT_NE(dynamic_cast<DrawingState*>(context()->currentState()), nullptr);
  for (int i = 1; i <= 20; ++i) QTest::mouseMove(window(), QPoint(400 + 5 * i, 300));
  // QTest::mouseMove does not carry buttons on every platform: send the moves directly.
  for (int i = 1; i <= 20; ++i) {
    // A move event has no button of its own; the held left button goes into the buttons argument,
    // which tells a drag from plain hovering.
    QMouseEvent move(QEvent::MouseMove, QPointF(400 + 5 * i, 300), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window(), &move);
  }
  QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, QPoint(500, 300));
  ASSERT_EQ(log()->size(), 1);
  EXPECT_NE(dynamic_cast<ActHandDraw*>(log()->actionAt(0)), nullptr);
  EXPECT_EQ(context()->currentState()->stateName(), "ChooseEditModeState");
}

TEST_F(EditorWindowTest, ShiftSquareWithTheRectangleTool) {
  window()->show();
  paint();
  context()->setShapeMode(ShapeRect);
  QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
  auto* state = dynamic_cast<IERectSelectingState*>(context()->currentState());
  ASSERT_NE(state, nullptr);
  QMouseEvent move(QEvent::MouseMove, QPointF(460, 330), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window(), &move);
  // The drag is 60 x 30. Shift goes down during it and is still down at the release, which turns
  // the wide rectangle into a square.
  QTest::keyPress(window(), Qt::Key_Shift);
  QTest::mouseRelease(window(), Qt::LeftButton, Qt::ShiftModifier, QPoint(460, 330));
  QTest::keyRelease(window(), Qt::Key_Shift);
  ASSERT_EQ(log()->size(), 1);
  auto* shape = dynamic_cast<IEActShape*>(log()->actionAt(0));
  ASSERT_NE(shape, nullptr);
  auto* rect = dynamic_cast<YRect*>(shape->shape());
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->rect().width(), rect->rect().height());
}

TEST_F(EditorWindowTest, ReturnFinishesAndWheelZooms) {
  window()->show();
  paint();
  // 60 is half of the usual 120 wheel units of one notch. The first event is just remembered, and
  // the second completes the notch and gives one zoom step.
  QWheelEvent half(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, 60), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(window(), &half);
  EXPECT_FLOAT_EQ(context()->zoomFactor(), 1.0f);
  QApplication::sendEvent(window(), &half);
  EXPECT_FLOAT_EQ(context()->zoomFactor(), 1.25f);
  QSignalSpy done(context(), &IEApplicationContext::onDone);
  QTest::keyClick(window(), Qt::Key_Return);
  ASSERT_EQ(done.size(), 1);
  // The zoom is 125 % by now, yet the reported width is 400: the finished picture is made at full
  // size.
  EXPECT_EQ(done[0][0].toInt(), 400);
}

TEST_F(EditorWindowTest, CloseButtonStoresTheGeometryAndCloses) {
  window()->show();
  // 700 x 600 differs from the stored 1000 x 859, so the final comparison proves that closing
  // wrote the new size.
  window()->resize(700, 600);
  QSignalSpy closed(context(), &IEApplicationContext::onAppClosed);
  window()->close();
  EXPECT_EQ(closed.size(), 1);
  EXPECT_FALSE(context()->isActive());
  EXPECT_EQ(EditorWindowInfo::instance()->size(), QSize(700, 600));
}

TEST(EditorBottomBarTest, FirstButtonPlace) {
  // The layout changes between these widths: one more pixel moves the first button by 15, so 880
  // still belongs to the narrower layout.
  EXPECT_EQ(EditorBottomBar::firstButtonX(880), 320);
  EXPECT_EQ(EditorBottomBar::firstButtonX(881), 335);
}

}  // namespace
}  // namespace NS_ScrollCaptureApp

namespace NS_ScrollCaptureApp {
namespace {

TEST_F(EditorWindowTest, CropKeysAndSelectionCut) {
  window()->show();
  paint();
  context()->changeEditMode(CmdCrop);
  paint();
  ASSERT_NE(context()->selectionRect(), nullptr);
  // Copied by value, because the context drops its frame once the crop is done.
  const QRect frame = *context()->selectionRect();
  // Keypad Enter does not finish a crop; the Return key does.
  QTest::keyClick(window(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_NE(dynamic_cast<CropState*>(context()->currentState()), nullptr);
  QTest::keyClick(window(), Qt::Key_Return);
  EXPECT_EQ(context()->currentState()->stateName(), "ChooseEditModeState");
  ASSERT_EQ(log()->size(), 1);
  IEActCrop* crop = nullptr;
  ASSERT_TRUE(isCropAction(log()->actionAt(0), &crop));
  EXPECT_EQ(crop->rect(), frame);

  context()->changeEditMode(CmdSelect);
  paint();
  auto* select = dynamic_cast<IESelectState*>(context()->currentState());
  ASSERT_NE(select, nullptr);
  // The press point is computed from picture coordinates, since the picture's place in the window
  // depends on its size and zoom.
  const QPoint topLeft = context()->imageToWidget(QPoint(5, 5), visibleRect(context(), 0, 0));
  QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, topLeft);
  QMouseEvent move(QEvent::MouseMove, QPointF(topLeft + QPoint(40, 30)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(window(), &move);
  QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, topLeft + QPoint(40, 30));
  // Both corners are inside the selection: columns 5 to 45 are 41 px and rows 5 to 35 are 31, the
  // size then found on the clipboard.
  EXPECT_EQ(select->selection(), QRect(QPoint(5, 5), QPoint(45, 35)));
  QTest::keyClick(window(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(41, 31));
  EXPECT_TRUE(context()->isActive());
  // Unlike copying, cutting adds an entry to the log and clears the selection.
  QTest::keyClick(window(), Qt::Key_X, Qt::ControlModifier);
  ASSERT_EQ(log()->size(), 2);
  EXPECT_NE(dynamic_cast<IEActCut*>(log()->actionAt(1)), nullptr);
  EXPECT_EQ(context()->selectionRect(), nullptr);
  // Escape in the select tool is used up: the editor stays open.
  QTest::keyClick(window(), Qt::Key_Escape);
  EXPECT_TRUE(context()->isActive());
}

// The crop frame's gestures: a handle drag stops 16 px short of the opposite edge and at the image's end, a frame
// drag stays on the image (inclusive right and bottom edges), and Escape drops the frame without cropping.
TEST_F(EditorWindowTest, CropFrameResizeAndDragStayOnTheImage) {
  window()->show();
  paint();
  context()->changeEditMode(CmdCrop);
  paint();
  ASSERT_NE(context()->selectionRect(), nullptr);
  EXPECT_EQ(*context()->selectionRect(), QRect(0, 0, 400, 300)) << "an image inside the canvas is framed whole";
  // Used for the mapping throughout the test, which holds as long as neither the zoom nor the
  // scroll position changes.
  const QRect view = visibleRect(context(), 0, 0);
  const auto move = [this](const QPoint& to) {
    QMouseEvent e(QEvent::MouseMove, QPointF(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window(), &e);
  };
  const auto at = [this, &view](int x, int y) { return context()->imageToWidget(QPoint(x, y), view); };

  // The bottom-right handle.
  const QRect fc = context()->imageRectToWidget(*context()->selectionRect(), view);
  QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, fc.bottomRight());
  ASSERT_NE(dynamic_cast<ResizingCropFrameState*>(context()->currentState()), nullptr);
  move(at(300, 200));
  move(QPoint(fc.left() + 16, at(0, 150).y()));  // the right edge within 16 px of the left one: refused
  // A refused move is dropped as a whole and not clamped: y 250 alone would have been possible,
  // but the frame keeps its last accepted corner, (300, 200).
  move(at(403, 250));                            // beyond the image: refused
  QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, at(403, 250));
  ASSERT_NE(context()->selectionRect(), nullptr);
  EXPECT_EQ(*context()->selectionRect(), QRect(QPoint(0, 0), QPoint(300, 200)));
  paint();

  // Dragged far to the bottom right, the frame stops at the image's last column and row.
  const QPoint inside = at(150, 100);
  QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, inside);
  ASSERT_NE(dynamic_cast<DraggingCropRectState*>(context()->currentState()), nullptr);
  move(inside + QPoint(1000, 1000));
  QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, inside + QPoint(1000, 1000));
  // A drag keeps the frame's size of 301 x 201, whatever the distance. The position follows from
  // 98 + 301 = 399 and 98 + 201 = 299.
  EXPECT_EQ(*context()->selectionRect(), QRect(98, 98, 301, 201));
  paint();
  const QPoint again = at(200, 200);
  QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, again);
  move(again - QPoint(1000, 1000));
  QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, again - QPoint(1000, 1000));
  EXPECT_EQ(*context()->selectionRect(), QRect(0, 0, 301, 201));
  paint();

  QTest::keyClick(window(), Qt::Key_Escape);
  EXPECT_EQ(context()->selectionRect(), nullptr);
  EXPECT_EQ(log()->size(), 0);
  EXPECT_TRUE(context()->isActive());
}

TEST_F(EditorWindowTest, MoveToolMovesTheActionUnderThePointer) {
  log()->addAction(new IEActShape(new YRect(QRect(50, 50, 100, 60)), pen(), context()->currentOrigin()));
  log()->refresh();
  window()->show();
  paint();
  context()->setEditMode(CmdMove, true);
  const QRect view = visibleRect(context(), 0, 0);
  // The press is on the rectangle's left edge, x 50, where the outline itself is drawn.
  const QPoint onEdge = context()->imageToWidget(QPoint(50, 80), view);
  QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, onEdge);
  ASSERT_NE(dynamic_cast<IEMovingActionState*>(context()->currentState()), nullptr);
  QMouseEvent move(QEvent::MouseMove, QPointF(onEdge + QPoint(30, 10)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(window(), &move);
  paint();
  QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, onEdge + QPoint(30, 10));
  auto* shape = dynamic_cast<IEActShape*>(log()->actionAt(0));
  ASSERT_NE(shape, nullptr);
  // At zoom 1 a widget pixel is a picture pixel, so (50, 50) moves by (30, 10) to (80, 60). The
  // existing entry is changed and its size kept.
  EXPECT_EQ(static_cast<YRect*>(shape->shape())->rect(), QRect(80, 60, 100, 60));
  // A press beside every action pans instead.
  QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, context()->imageToWidget(QPoint(300, 250), view));
  EXPECT_NE(dynamic_cast<DraggingImageState*>(context()->currentState()), nullptr);
}

TEST_F(EditorWindowTest, SecondPhotoAsksFirst) {
  QTemporaryDir dir;
  const QString next = dir.filePath("next.png");
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::yellow);
  ASSERT_TRUE(picture.save(next));
  QWidget hidden;
  struct Case {
    const char* button;  // clicked in the question box; empty: the box is closed
    bool reopened;
  } cases[] = {{"", false}, {"Don't save", true}};
  // The answer is found by its button text, so the language must be fixed first. It is set to
  // "_vi" again after the loop.
  LanguageManager::setLanguage("_en");
  for (const Case& c : cases) {
    const QString answer = QString::fromLatin1(c.button);
    // Must be queued before openPhoto(), which does not return until the question is answered: the
    // timer fires inside the message box's own event loop. The answer is captured by value.
    QTimer::singleShot(0, [answer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      for (QAbstractButton* b : box->buttons()) {
        if (b->text() == answer) {
          b->click();
          return;
        }
      }
      // Reached when no button has the wanted text, as with the empty string. Closing the box
      // counts as a refusal, so the picture already open stays.
      box->reject();
    });
    QSignalSpy done(context(), &IEApplicationContext::onDone);
    ImageEditorHandler::instance()->openPhoto("id", next, "", "Next", &hidden);
    EXPECT_TRUE(context()->isActive());
    EXPECT_EQ(context()->originalImage()->size(), c.reopened ? QSize(64, 48) : QSize(400, 300)) << c.button;
    EXPECT_EQ(done.size(), 0);
  }
  LanguageManager::setLanguage("_vi");
}

}  // namespace
}  // namespace NS_ScrollCaptureApp

namespace NS_ScrollCaptureApp {
namespace {

// A hand-drawn square that wobbles around the one it is recognised as, so stroke and shape differ on screen.
QList<QPoint> wobblySquare() {
  QList<QPoint> points;
  const QList<QPoint> corners{{60, 60}, {260, 60}, {260, 200}, {60, 200}, {60, 60}};
  const QList<QPoint> line = polyline(corners, 2);
  // The offset changes sign after six points: 0 to 5 get +5, 6 to 11 get -5. Points on the top and
  // bottom sides, corners included, move vertically and the others horizontally, so the line
  // always wobbles across its own direction. The first point, (60, 60), becomes (60, 65).
  for (int i = 0; i < line.size(); ++i) {
    const int d = (i / 6) % 2 == 0 ? 5 : -5;
    const QPoint p = line[i];
    points << (p.y() == 60 || p.y() == 200 ? p + QPoint(0, d) : p + QPoint(d, 0));
  }
  return points;
}

int differingPixels(const QImage& a, const QImage& b) {
  // Different sizes give -1 rather than 0, so they never pass for equal pictures.
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) ++n;
  return n;
}

TEST_F(EditorWindowTest, ExportAfterARecognisedStrokeIsWhatTheEditorShows) {
  enum Finish { Done, Copy, Forward, SelectCopy };
  for (Finish finish : {Done, Copy, Forward, SelectCopy}) {
    // The round before ended the session, so it is opened again with an untouched picture. The
    // first round uses the one from SetUp().
    if (!context()->isActive()) context()->init(QPixmap::fromImage(source_));
    window()->show();
    paint();
    context()->onShiftPressed();
    QPixmap target(*context()->displayedImage());
    log()->addStroke(wobblySquare(), pen(), &target);
    context()->onShiftReleased();
    ASSERT_EQ(log()->size(), 2) << "the stroke was not recognised";
    ASSERT_TRUE(log()->actionAt(1)->isProvisional());
    // Taken before finishing, because that may close the editor. Both sides are converted to
    // RGB32, so the comparison does not depend on how alpha is stored.
    const QImage shown = context()->displayedImage()->toImage().convertToFormat(QImage::Format_RGB32);
    // The raw stroke really differs from the shape shown in its place.
    ActHandDraw stroke(wobblySquare(), pen(), QPoint(0, 0));
    QImage withStroke = shown;
    {
      // The inner block ends the painter before the image is read.
      QPainter p(&withStroke);
      p.setRenderHint(QPainter::Antialiasing, true);
      stroke.paint(&p, 1.0f);
    }
    // Guards the final comparison: if the raw stroke hardly differed from the shape, exporting the
    // wrong one of them would go unnoticed.
    ASSERT_GT(differingPixels(shown, withStroke), 100);
    // Without this, a picture left by the previous round could pass for this round's export.
    QApplication::clipboard()->clear();
    switch (finish) {
      case Done: context()->executeDone(); break;
      case Copy: context()->executeCopyFunction(); break;
      case Forward: context()->executeForwardFunction(); break;
      case SelectCopy: {
        // This way exports through a selection from (0, 0) to (399, 299). Both corners count, so
        // it is the whole 400 x 300 picture. Copying it leaves the editor open, which is why the
        // loop closes it below.
        context()->changeEditMode(CmdSelect);
        paint();
        const QRect view = visibleRect(context(), 0, 0);
        const QPoint from = context()->imageToWidget(QPoint(0, 0), view);
        const QPoint to = context()->imageToWidget(QPoint(399, 299), view);
        QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window(), &move);
        QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, to);
        QTest::keyClick(window(), Qt::Key_C, Qt::ControlModifier);
        break;
      }
    }
    const QImage exported = (finish == Forward ? QImage(lastScreenshotPath()) : QApplication::clipboard()->image())
                                .convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(differingPixels(exported, shown), 0) << "finish " << finish;
    if (context()->isActive()) context()->quitApp();
    flushDeletes();
  }
}

// The blur as it was first written: the whole picture converted, then 8 x 8 blocks of their top-left pixel.
QImage wholePicturePixelate(const QImage& src, const QRect& area) {
  QImage out(area.size(), QImage::Format_RGB32);
  for (int y = 0; y < area.height(); ++y) {
    for (int x = 0; x < area.width(); ++x) {
      // Rounds down to the start of the 8 px block, counted from the area's corner: with left 37,
      // x 10 takes its colour from column 37 + 8 = 45. A block whose corner lies outside the
      // source becomes opaque black.
      const int sx = area.left() + (x / 8) * 8, sy = area.top() + (y / 8) * 8;
      out.setPixel(x, y, src.valid(sx, sy) ? (src.pixel(sx, sy) | 0xff000000u) : 0xff000000u);
    }
  }
  return out;
}

TEST_F(EditorWindowTest, ABlurIsTheWholePictureBlurAndConvertsOnlyItsArea) {
  window()->show();
  paint();
  context()->setEditMode(CmdBlur, true);
  const QRect view = visibleRect(context(), 0, 0);
  const QPoint from = context()->imageToWidget(QPoint(37, 51), view);
  const QPoint to = context()->imageToWidget(QPoint(141, 122), view);
  QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window(), &move);
  paint();
  QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, to);
  ASSERT_EQ(log()->size(), 1);
  auto* blur = dynamic_cast<IEActBlur*>(log()->actionAt(0));
  ASSERT_NE(blur, nullptr);
  // The stored rectangle may run backwards or past the picture, depending on the drag, so it is
  // brought into the form that the reference function expects.
  const QRect area = blur->rect().normalized().intersected(source_.rect());
  ASSERT_GT(area.width(), 50);
  QImage expected = source_.copy();
  {
    QPainter painter(&expected);
    painter.drawImage(area.topLeft(), wholePicturePixelate(source_, area));
  }
  // The counter is a running total, so the export's share is the difference between two readings.
  const qint64 before = pixelateConvertedPixels();
  QApplication::clipboard()->clear();
  context()->executeCopyFunction();
  const qint64 converted = pixelateConvertedPixels() - before;
  const QImage copied = QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(differingPixels(copied, expected), 0);
  const qint64 blurArea = qint64(area.width()) * area.height();
  EXPECT_GT(converted, 0);
  // Whole multiples of the blurred area, two at most, mean that nothing outside it was converted.
  // The area is roughly 105 x 72, or 7560 px, against 120000 for the whole picture.
  EXPECT_EQ(converted % blurArea, 0) << converted;
  EXPECT_LE(converted, 2 * blurArea);
}

TEST_F(EditorWindowTest, BlurPreviewWritesItsPaintLines) {
  window()->show();
  paint();
  context()->setEditMode(CmdBlur, true);
  // Has to exist before the press, so that the lines written by the first paint are collected too.
  orlixcap_test::QtMessages messages;
  QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
  ASSERT_NE(dynamic_cast<IESelectingBlurAreaState*>(context()->currentState()), nullptr);
  paint();  // the first paint only draws the picture
  EXPECT_EQ(messages.containing("IESelectingBlurAreaState::onPaint | Draw first time").size(), 1);
  QMouseEvent move(QEvent::MouseMove, QPointF(460, 340), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window(), &move);
  paint();
  EXPECT_FALSE(messages.containing("IESelectingBlurAreaState::onPaint | widDirtyRect: QRect(").isEmpty())
      << messages.lines().join('\n').toStdString();
  const QStringList area = messages.containing("IESelectingBlurAreaState::onPaint | widBlurSelectedArea: QRect(");
  ASSERT_FALSE(area.isEmpty());
  // The wording is compared literally, down to the two spaces after the bar, so a change to the
  // log line has to be made here as well.
  EXPECT_TRUE(area.last().contains(") |  widVisibleImageRect: QRect(")) << area.last().toStdString();
  QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, QPoint(460, 340));
  EXPECT_EQ(log()->size(), 1);
}

TEST_F(EditorTest, PaintingACropCropsTheDisplayedImage) {
  IEActCrop crop(QRect(10, 20, 100, 80));
  // A crop draws nothing through the painter, so null is accepted. It replaces the context's
  // displayed image with the cropped part and updates the size label.
  crop.paint(nullptr, 1.0f);
  EXPECT_EQ(context()->displayedImage()->size(), QSize(100, 80));
  EXPECT_EQ(context()->bottomBar()->sizeInfo()->text(), "100px X 80px");
  EXPECT_EQ(context()->displayedImage()->toImage().pixel(0, 0), source_.pixel(10, 20));
}

TEST_F(EditorWindowTest, CtrlXWithoutASelectionKeepsTheRedoHistory) {
  log()->addAction(new IEActShape(new YRect(QRect(10, 10, 50, 50)), pen(), context()->currentOrigin()));
  log()->addAction(new IEActShape(new YRect(QRect(20, 20, 50, 50)), pen(), context()->currentOrigin()));
  ASSERT_TRUE(log()->undo());
  window()->show();
  paint();
  context()->changeEditMode(CmdSelect);
  paint();
  // Nothing is selected, so no cut may be added: any new entry would discard the undone rectangle.
  // Two entries, index 0 and a working redo show that the log was left alone.
  QTest::keyClick(window(), Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(log()->size(), 2);
  EXPECT_EQ(log()->current(), 0);
  EXPECT_TRUE(log()->redo());
  EXPECT_NE(dynamic_cast<IESelectState*>(context()->currentState()), nullptr);
}

TEST_F(EditorWindowTest, SelectionDrawnTowardTheTopLeftIsNormalisedAndMoves) {
  window()->show();
  paint();
  context()->changeEditMode(CmdSelect);
  paint();
  const QRect view = visibleRect(context(), 0, 0);
  const QPoint topLeft = context()->imageToWidget(QPoint(50, 40), view);
  const QPoint bottomRight = context()->imageToWidget(QPoint(150, 120), view);
  QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, bottomRight);
  QMouseEvent move(QEvent::MouseMove, QPointF(topLeft), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window(), &move);
  QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, topLeft);
  auto* select = dynamic_cast<IESelectState*>(context()->currentState());
  ASSERT_NE(select, nullptr);
  // Pressed at the bottom right and released at the top left, the selection still has its top-left
  // corner first. The state's own copy and the frame in the context have to agree.
  EXPECT_EQ(select->selection(), QRect(QPoint(50, 40), QPoint(150, 120)));
  ASSERT_NE(context()->selectionRect(), nullptr);
  EXPECT_EQ(*context()->selectionRect(), QRect(QPoint(50, 40), QPoint(150, 120)));
  paint();
  // A press inside it moves it.
  const QPoint inside = context()->imageToWidget(QPoint(100, 80), view);
  QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, inside);
  EXPECT_NE(dynamic_cast<IESelectMoving*>(context()->currentState()), nullptr);
  QMouseEvent drag(QEvent::MouseMove, QPointF(inside + QPoint(20, 10)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(window(), &drag);
  QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, inside + QPoint(20, 10));
  ASSERT_NE(context()->selectionRect(), nullptr);
  // The corner moves by the drag's distance: (50 + 20, 40 + 10).
  EXPECT_EQ(context()->selectionRect()->topLeft(), QPoint(70, 50));
}

TEST_F(EditorWindowTest, ZoomFieldKeysStayInTheFieldAndKeepTheEdits) {
  log()->addAction(new IEActShape(new YRect(QRect(10, 10, 50, 50)), pen(), context()->currentOrigin()));
  log()->refresh();
  window()->show();
  paint();
  QSignalSpy done(context(), &IEApplicationContext::onDone), closed(context(), &IEApplicationContext::onAppClosed);
  ZoomBar* zoom = context()->bottomBar()->zoomBar();
  QTest::mousePress(zoom->factorLabel(), Qt::LeftButton);
  ASSERT_NE(zoom->factorEdit(), nullptr);
  // The typed digits become the entire value, 150 %, rather than being added to the figure shown
  // before.
  QTest::keyClicks(zoom->factorEdit(), "150");
  // The field must use up Return, and Escape further down: passed on to the window, they would
  // finish or close the editor. The two signal counts at the end check this.
  QTest::keyClick(zoom->factorEdit(), Qt::Key_Return);
  EXPECT_TRUE(context()->isActive());
  EXPECT_FLOAT_EQ(context()->zoomFactor(), 1.5f);
  EXPECT_EQ(log()->size(), 1);
  QTest::mousePress(zoom->factorLabel(), Qt::LeftButton);
  ASSERT_NE(zoom->factorEdit(), nullptr);
  QTest::keyClicks(zoom->factorEdit(), "50");
  QTest::keyClick(zoom->factorEdit(), Qt::Key_Escape);
  EXPECT_TRUE(context()->isActive());
  EXPECT_FLOAT_EQ(context()->zoomFactor(), 1.5f);
  EXPECT_EQ(zoom->shownText(), "150%");
  EXPECT_EQ(log()->size(), 1);
  EXPECT_EQ(done.size(), 0);
  EXPECT_EQ(closed.size(), 0);
}

TEST_F(EditorWindowTest, SizeLabelSitsBesideTheZoomBarAndLeavesTheButtonsFree) {
  // 700 lies below the 880 px limit at which the button layout changes, the other two widths above
  // it.
  for (int width : {700, 1000, 1400}) {
    window()->resize(width, 700);
    window()->show();
    QCoreApplication::processEvents();
    EditorBottomBar* bar = context()->bottomBar();
    ASSERT_EQ(bar->width(), width);
    EXPECT_EQ(bar->sizeInfo()->x(), width - 30 - bar->zoomBar()->width()) << width;
    for (int i = 0; i < 4; ++i) {
      YButton* button = bar->button(i);
      // childAt() returns the topmost and innermost widget at the point. The walk up to the bar's
      // direct child then shows whether the button itself or something lying over it would get the
      // press.
      QWidget* hit = bar->childAt(button->geometry().center());
      while (hit && hit != button && hit->parentWidget() != bar) hit = hit->parentWidget();
      EXPECT_EQ(hit, button) << "button " << i << " at width " << width;
    }
    // The whole zoom factor label takes presses, also where the size label reaches over it.
    QLabel* label = bar->zoomBar()->factorLabel();
    for (int x : {1, label->width() / 2, label->width() - 2}) {
      EXPECT_EQ(bar->childAt(label->mapTo(bar, QPoint(x, label->height() / 2))), label) << x << " at " << width;
    }
  }
  // A click on the done button where it is drawn sends the picture.
  QSignalSpy done(context(), &IEApplicationContext::onDone);
  EditorBottomBar* bar = context()->bottomBar();
  const QPoint centre = bar->button(3)->geometry().center();
  QWidget* target = bar->childAt(centre);
  ASSERT_NE(target, nullptr);
  // The event goes to the widget found under the pointer, with the point translated into its
  // coordinates. Sending it straight to the button would hide an overlap.
  QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(bar, centre));
  EXPECT_EQ(done.size(), 1);
}

}  // namespace
}  // namespace NS_ScrollCaptureApp

namespace NS_ScrollCaptureApp {
namespace {

TEST_F(EditorWindowTest, ToolBarUndoShiftDragAndClamp) {
  window()->resize(1000, 800);
  window()->show();
  QCoreApplication::processEvents();
  YEditToolbar* bar = context()->toolbar();
  ASSERT_NE(bar, nullptr);
  // At home the bar touches the right edge and is centred in the height left above the 60 px
  // bottom bar.
  const QPoint home(1000 - bar->width(), (800 - 60 - bar->height()) / 2);
  EXPECT_EQ(bar->pos(), home);
  // The shape menu opens on the column's left: the bar widens to 195 and moves 150 px left, and back.
  bar->setEditMode(CmdShape, true);
  // 195 - 150 leaves the closed width of 45: the bar grows to the left by the menu's width, so the
  // tool column does not move on screen.
  EXPECT_EQ(bar->width(), 195);
  EXPECT_EQ(bar->pos(), home - QPoint(150, 0));
  // The undo button undoes one step and leaves the tool and its open menu.
  log()->addAction(new IEActShape(new YRect(QRect(10, 10, 50, 50)), pen(), context()->currentOrigin()));
  log()->addAction(new IEActShape(new YRect(QRect(20, 20, 50, 50)), pen(), context()->currentOrigin()));
  SelectableWidget* undo = bar->button(CmdUndo);
  QTest::mouseClick(undo, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  EXPECT_EQ(log()->current(), 0);
  EXPECT_EQ(bar->mode(), CmdShape);
  EXPECT_TRUE(bar->subMenuOpen());
  EXPECT_EQ(undo->state(), SelectableWidget::Normal);
  // Choosing a shape closes the menu, which gives the 150 px back.
  bar->onHandleActionShape(ShapeRect);
  EXPECT_EQ(bar->pos(), home);
  // Dragged by its handle past the bottom it stops 60 px above the window's bottom edge.
  QWidget* handle = bar->childAt(QPoint(20, 10));
  ASSERT_NE(handle, nullptr);
  while (handle->parentWidget() && handle->parentWidget()->parentWidget() != bar) handle = handle->parentWidget();
  QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  // Measured in global coordinates, because the handle moves along with the bar it drags. The
  // release point is converted again for the same reason.
  const QPoint far = handle->mapToGlobal(QPoint(20, 10)) + QPoint(-300, 900);
  QMouseEvent move(QEvent::MouseMove, handle->mapFromGlobal(far), far, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(handle, &move);
  QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromGlobal(far));
  EXPECT_EQ(bar->y() + bar->height(), 800 - 60);
  EXPECT_EQ(bar->x(), home.x() - 300);
  // A shrink moves it up only once its bottom passes the new height.
  const QPoint dragged = bar->pos();
  window()->resize(1000, 760);
  QCoreApplication::processEvents();
  // The bar's bottom is at 740, still within the new height of 760, so it stays even though it now
  // reaches over the bottom bar. At 700 it no longer fits and goes up until its bottom is at 640.
  EXPECT_EQ(bar->pos(), dragged);
  window()->resize(1000, 700);
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->y(), 700 - 60 - bar->height());
}

TEST_F(EditorWindowTest, CtrlEqualsZoomsIn) {
  window()->show();
  paint();
  // Ctrl with the plain "=" key, without Shift, has to zoom in like Ctrl and plus, as both signs
  // share a key on many keyboards.
  QKeyEvent equals(QEvent::KeyPress, Qt::Key_Equal, Qt::ControlModifier, "=");
  QApplication::sendEvent(window(), &equals);
  EXPECT_FLOAT_EQ(context()->zoomFactor(), 1.25f);
  EXPECT_EQ(context()->bottomBar()->zoomBar()->shownText(), "125%");
  QTest::keyClick(window(), Qt::Key_0, Qt::ControlModifier);
  EXPECT_FLOAT_EQ(context()->zoomFactor(), 1.0f);
  EXPECT_TRUE(context()->isActive());
}

}  // namespace
}  // namespace NS_ScrollCaptureApp
