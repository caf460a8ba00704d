/*
 * Drives a SurfaceWidget with synthetic mouse, key, paint and close events and checks what reaches
 * the current state, the shared context and the replies it sends. The fixture installs a recording
 * state in the context; that state appends one entry per callback to a string list in the fixture,
 * which the tests search afterwards. Keys are sent synchronously, so their effects can be checked
 * as soon as the helper returns. The last test needs no fixture: it compares a text box's size
 * with font metrics.
 */
#include "capture_tool/screen_capture/surface_widget.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "capture_tool/screen_capture/app_state.h"
#include "capture_tool/shapes/shapes.h"
#include "capture_tool/screen_capture/y_actions.h"
#include "tests/capture_tool/capture_fixture.h"

namespace {

// Writes down every call it receives.
class RecordingState : public ApplicationState {
 public:
  // The list is borrowed: it belongs to the fixture and must outlive the last callback made on
  // this state.
  explicit RecordingState(QStringList* calls) : calls_(calls) {}
  void onPaint(QPaintEvent*) override { *calls_ << "paint"; }
  void onMouseMove(QMouseEvent* e) override { *calls_ << "move " + pointText(e->pos().x(), e->pos().y()); }
  void onMousePress(QMouseEvent* e) override { *calls_ << "press " + pointText(e->pos().x(), e->pos().y()); }
  void onMouseRelease(QMouseEvent*) override { *calls_ << "release"; }
  void onDoubleClick(QMouseEvent*) override { *calls_ << "double"; }
  void onKeyPress(QKeyEvent* e) override {
    *calls_ << "key " + QKeySequence(e->key()).toString();
    // Overriding alone would replace the inherited key handling; forwarding keeps it, so a key is
    // both recorded and acted on.
    ApplicationState::onKeyPress(e);
  }
  void onShiftPressed() override { *calls_ << "shift down"; }
  void onShiftReleased() override { *calls_ << "shift up"; }
  QString stateName() const override { return "RecordingState"; }

 private:
  QStringList* calls_;
};

class SurfaceTest : public CaptureFixture {
 protected:
  QWidget* makeSurface() override { return new SurfaceWidget; }
  // Also called from inside SharedKeys to start a new capture, so it has to work more than once
  // per test. Each run installs a fresh recording state.
  void SetUp() override {
    CaptureFixture::SetUp();
    context()->setState(new RecordingState(&calls_), false);
    surface_->resize(100, 80);
    surface_->show();
  }
  // Sends a press without a release. The modifiers travel in the event itself, so the real
  // keyboard state plays no part.
  void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(surface_, &press);
  }
  QStringList calls_;
};

TEST_F(SurfaceTest, HandsEveryEventToTheCurrentState) {
  const Qt::WindowFlags flags = surface_->windowFlags();
  EXPECT_TRUE(flags & Qt::FramelessWindowHint);
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(surface_->isWindow());
  // Without tracking, the toolkit delivers moves only while a button is held. The hover event
  // below is sent directly, so it tests the forwarding, not this flag.
  EXPECT_TRUE(surface_->hasMouseTracking());
  QMouseEvent hover(QEvent::MouseMove, QPointF(5, 6), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(surface_, &hover);  // no button held: still reaches the state
  QTest::mousePress(surface_, Qt::LeftButton, Qt::NoModifier, QPoint(10, 12));
  QTest::mouseRelease(surface_, Qt::LeftButton, Qt::NoModifier, QPoint(10, 12));
  QTest::mouseDClick(surface_, Qt::LeftButton, Qt::NoModifier, QPoint(10, 12));
  QPaintEvent paint(surface_->rect());
  QApplication::sendEvent(surface_, &paint);
  // Membership is checked, not the exact sequence, because showing the widget may add paint
  // entries.
  EXPECT_TRUE(calls_.contains("move 5,6"));
  EXPECT_TRUE(calls_.contains("press 10,12"));
  EXPECT_TRUE(calls_.contains("release"));
  EXPECT_TRUE(calls_.contains("double"));
  EXPECT_TRUE(calls_.contains("paint"));
}

TEST_F(SurfaceTest, CloseRequestCancelsTheCapture) {
  QSignalSpy closed(context(), &ApplicationContext::onAppClose);
  EXPECT_FALSE(surface_->close());  // the toolkit does not close it; the context hides it
  EXPECT_EQ(closed.size(), 1);
  const std::vector<Framed> sent = replies();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data, "109045");
  EXPECT_EQ(context()->state(), nullptr);
  expectEnded();
}

TEST_F(SurfaceTest, SharedKeys) {
  QTemporaryDir dir;
  setSaveFileChooser([&](QWidget*, const QString&) { return dir.filePath("shot.png"); });
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    QString reply;  // cmd data of the action id sent, empty for none
    bool ends;
  } cases[] = {
      {"escape", Qt::Key_Escape, Qt::NoModifier, "109045", true},
      {"save", Qt::Key_S, Qt::ControlModifier, "109043", true},
      {"copy", Qt::Key_C, Qt::ControlModifier, "109042", true},
      {"undo", Qt::Key_Z, Qt::ControlModifier, "1090531", false},
      {"redo", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "1090531", false},
      {"other", Qt::Key_Q, Qt::ControlModifier, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A row that ends the capture leaves nothing to send the next key to, so a new one is started.
    // Undo, redo and the unbound key share one capture, which works because replies() returns just
    // what was sent since its last call.
    if (!context()->isCapturing()) SetUp();
    key(c.key, c.mods);
    const std::vector<Framed> sent = replies();
    if (c.reply.isEmpty()) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].data, c.reply);
    }
    EXPECT_EQ(context()->isCapturing(), !c.ends);
    if (c.ends) expectEnded();
  }
  // If nothing was saved, the image is null and its size is 0x0, so this also proves that the
  // chosen path was written.
  EXPECT_EQ(QImage(dir.filePath("shot.png")).size(), QSize(41, 31));
}

TEST_F(SurfaceTest, UndoAndRedoStepTheHistory) {
  ActionsModel::instance().addAction(new ActShape(new YRect(QRect(40, 30, 10, 10)), context()->pen()));
  ASSERT_EQ(ActionsModel::instance().currentIndex(), 0);
  key(Qt::Key_Z, Qt::ControlModifier);
  // Index -1 means that no action is applied; redo brings back index 0, the single action added
  // above.
  EXPECT_EQ(ActionsModel::instance().currentIndex(), -1);
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(ActionsModel::instance().currentIndex(), 0);
  replies();
}

TEST_F(SurfaceTest, ShiftIsTrackedAndPassedToTheState) {
  key(Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_TRUE(context()->isShiftPressed());
  // The key helper sends presses only, so the release is built by hand.
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
  QApplication::sendEvent(surface_, &release);
  EXPECT_FALSE(context()->isShiftPressed());
  EXPECT_TRUE(calls_.contains("shift down"));
  EXPECT_TRUE(calls_.contains("shift up"));
}

TEST(WrapContentTextEditTest, GrowsWithItsText) {
  QWidget parent;
  WrapContentTextEdit edit(&parent, 24, Qt::red);
  EXPECT_EQ(edit.fontSize(), 24);
  EXPECT_EQ(edit.fontColor(), QColor(Qt::red));
  EXPECT_FALSE(edit.viewport()->autoFillBackground());
  EXPECT_TRUE(edit.styleSheet().startsWith("font: 24pt; color: #ff0000"));
  QFont f = edit.font();
  // The expected sizes must be measured with the same point size the box was given.
  f.setPointSize(24);
  const QFontMetrics metrics(f);
  const int h = metrics.horizontalAdvance('H');
  // CR LF counts as one line break and so does a lone CR, so the last text has three lines.
  const struct {
    QString text;
    int lines;
  } cases[] = {{"", 1}, {"short", 1}, {"a much longer line", 1}, {"two\nlines", 2}, {"a\r\nb\rc", 3}};
  for (const auto& c : cases) {
    edit.setPlainText(c.text);
    int widest = 0;
    for (const QString& line : splitLines(c.text)) widest = std::max(widest, metrics.horizontalAdvance(line));
    // The box is its content plus room for three letters H in width, and 8 px in both directions.
    // "two\nlines" gives two line heights plus 8.
    EXPECT_EQ(edit.size(), QSize(3 * h + widest + 8, c.lines * metrics.height() + 8)) << c.text.toStdString();
    EXPECT_EQ(edit.contentSize(), QSize(widest, c.lines * metrics.height()));
  }
}

}  // namespace
