#include "capture_tool/screen_capture/app_context.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

TEST(ApplicationContextTest, TextSizeLevels) {
  const struct {
    int points;
    int level;
  } cases[] = {{12, 0}, {18, 0}, {19, 1}, {24, 1}, {28, 1}, {29, 2}, {32, 2}, {40, 2}, {4, 0}};
  for (const auto& c : cases) EXPECT_EQ(ApplicationContext::sizeLevelForTextSize(c.points), c.level) << c.points;
}

TEST(ApplicationContextTest, FunctionButtonsAndPen) {
  ApplicationContext* context = ApplicationContext::instance();
  EXPECT_EQ(context->enabledFunctionButtons(), (QList<int>{0, 1, 2, 3, 4, 5}));
  context->setFunctionButtonEnabled(2, false);
  context->setFunctionButtonEnabled(6, false);
  context->setFunctionButtonEnabled(-1, false);
  EXPECT_EQ(context->enabledFunctionButtons(), (QList<int>{0, 1, 3, 4, 5}));
  context->setFunctionButtonEnabled(2, true);

  context->setColor(Qt::blue);
  const int widths[] = {2, 4, 8};
  for (int level = 0; level < 3; ++level) {
    context->setSizeLevel(level);
    const QPen pen = context->pen();
    EXPECT_EQ(pen.width(), widths[level]);
    EXPECT_EQ(pen.color(), QColor(Qt::blue));
    EXPECT_EQ(pen.capStyle(), Qt::RoundCap);
    EXPECT_EQ(pen.joinStyle(), Qt::MiterJoin);
    EXPECT_EQ(pen.style(), Qt::SolidLine);
  }
  context->setSizeLevel(3);
  EXPECT_EQ(context->sizeLevel(), 2);
}

TEST(ApplicationContextTest, ResultIsSelectionAreaEvenWhenUnnormalised) {
  ApplicationContext* context = ApplicationContext::instance();
  QImage image(100, 80, QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setPixel(30, 20, qRgb(255, 0, 0));
  context->setDesktopPixmap(QPixmap::fromImage(image));
  context->setSelection(QRect(QPoint(30, 20), QSize(-10, -5)).normalized());
  EXPECT_TRUE(context->hasSelection());
  context->setSelection(QRect(QPoint(70, 50), QPoint(30, 20)));  // dragged up and left
  const QPixmap result = context->resultPixmap();
  EXPECT_EQ(result.size(), QSize(41, 31));
  EXPECT_EQ(result.toImage().pixelColor(0, 0), QColor(Qt::red));
  context->setSelection(QRect());
  EXPECT_TRUE(context->resultPixmap().isNull());
}

}  // namespace

namespace {

TEST(ApplicationContextTest, CursorTables) {
  ApplicationContext* context = ApplicationContext::instance();
  QWidget surface;
  context->setSurface(&surface);
  context->fillCursorTables();
  const struct {
    int handle;
    Qt::CursorShape shape;
  } handles[] = {{0, Qt::SizeFDiagCursor}, {1, Qt::SizeVerCursor}, {2, Qt::SizeBDiagCursor}, {3, Qt::SizeHorCursor},
                 {4, Qt::SizeFDiagCursor}, {5, Qt::SizeVerCursor}, {6, Qt::SizeBDiagCursor}, {7, Qt::SizeHorCursor}};
  for (const auto& h : handles) {
    context->setCursorForHandle(h.handle);
    EXPECT_EQ(surface.cursor().shape(), h.shape) << h.handle;
  }
  context->setCursorForHandle(8);
  EXPECT_EQ(surface.cursor().shape(), Qt::SizeHorCursor);
  const struct {
    int mode;
    Qt::CursorShape shape;
  } modes[] = {{5, Qt::IBeamCursor}, {6, Qt::CrossCursor}, {7, Qt::ArrowCursor}, {0, Qt::ArrowCursor},
               {1, Qt::CrossCursor}, {9, Qt::CrossCursor}};
  for (const auto& m : modes) {
    context->setEditMode(m.mode);
    context->setCursorForEditMode();
    EXPECT_EQ(surface.cursor().shape(), m.shape) << m.mode;
  }
  context->setCursorById(15);
  EXPECT_EQ(surface.cursor().shape(), Qt::CrossCursor);
  context->clearCursorTables();
  context->setCursorById(7);
  EXPECT_EQ(surface.cursor().shape(), Qt::CrossCursor);
  context->setSurface(nullptr);
  context->setEditMode(6);
}

}  // namespace

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

#include "capture_tool/common/response_queue.h"
#include "capture_tool/common/tool_utils.h"
#include "capture_tool/screen_capture/actions_model.h"
#include "tests/capture_tool/capture_fixture.h"

namespace {

using FinishingTest = CaptureFixture;

TEST_F(FinishingTest, ClipboardActionsReportTheSelectionSize) {
  using Report = void (ApplicationContext::*)(int, int);
  const struct {
    const char* name;
    void (ApplicationContext::*action)();
    Report signal;
    int id;
  } cases[] = {
      {"done", &ApplicationContext::doneCapture, &ApplicationContext::onDoneClicked, 109041},
      {"copy", &ApplicationContext::copyCapture, &ApplicationContext::onCopyClicked, 109042},
      {"send2me", &ApplicationContext::send2MeCapture, &ApplicationContext::onSend2MeClicked, 109046},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != cases) SetUp();
    QSignalSpy reported(context(), c.signal), closed(context(), &ApplicationContext::onAppClose);
    bool idBeforeSignal = false;
    auto connection = QObject::connect(context(), c.signal, [&] {
      idBeforeSignal = ResponseQueue::instance()->inFlight();
    });
    (context()->*c.action)();
    QObject::disconnect(connection);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0][0].toInt(), 41);
    EXPECT_EQ(reported[0][1].toInt(), 31);
    EXPECT_TRUE(idBeforeSignal);
    EXPECT_EQ(closed.size(), 1);
    const QImage copied = QApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), QSize(41, 31));
    EXPECT_EQ(copied.pixelColor(0, 0), QColor(Qt::red));
    const std::vector<Framed> sent = replies();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, "cap:logActionById");
    EXPECT_EQ(sent[0].data, QString::number(c.id));
    expectEnded();
  }
}

TEST_F(FinishingTest, NothingSelectedIgnoresAllButCancel) {
  context()->setSelection(QRect(40, 40, 0, 0));
  QTemporaryDir dir;
  setSaveFileChooser([&](QWidget*, const QString&) { return dir.filePath("never.png"); });
  QSignalSpy closed(context(), &ApplicationContext::onAppClose);
  const std::function<void()> ignored[] = {
      [] { context()->doneCapture(); },    [] { context()->copyCapture(); },
      [] { context()->send2MeCapture(); }, [] { context()->saveCapture(); },
      [] { context()->forwardCapture(); },
  };
  for (const auto& action : ignored) action();
  EXPECT_EQ(closed.size(), 0);
  EXPECT_TRUE(context()->isCapturing());
  EXPECT_TRUE(replies().empty());
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("never.png")));
  EXPECT_TRUE(QApplication::clipboard()->image().isNull());

  context()->cancelCapture();
  EXPECT_EQ(closed.size(), 1);
  const std::vector<Framed> sent = replies();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data, "109045");
  expectEnded();
}

TEST_F(FinishingTest, SaveKeepsTheCaptureOpenUntilAFileIsWritten) {
  QTemporaryDir dir;
  QSignalSpy saved(context(), &ApplicationContext::onSaveClicked), closed(context(), &ApplicationContext::onAppClose);
  const struct {
    const char* name;
    QString chosen;  // null: the dialog is cancelled
  } kept[] = {{"cancelled", QString()}, {"unwritable", dir.filePath("missing/folder/shot.png")}};
  for (const auto& k : kept) {
    SCOPED_TRACE(k.name);
    setSaveFileChooser([&](QWidget*, const QString&) { return k.chosen; });
    context()->saveCapture();
    EXPECT_EQ(saved.size(), 0);
    EXPECT_EQ(closed.size(), 0);
    EXPECT_TRUE(context()->isCapturing());
    EXPECT_EQ(context()->desktopPixmap().size(), QSize(100, 80));
    EXPECT_TRUE(replies().empty());
  }

  const QString path = dir.filePath("shot.png");
  setSaveFileChooser([&](QWidget*, const QString&) { return path; });
  bool idBeforeSignal = true;
  QObject::connect(context(), &ApplicationContext::onSaveClicked,
                   [&] { idBeforeSignal = ResponseQueue::instance()->inFlight(); });
  context()->saveCapture();
  ASSERT_EQ(saved.size(), 1);
  EXPECT_EQ(saved[0][0].toString(), path);
  EXPECT_FALSE(idBeforeSignal);
  const QImage written(path);
  EXPECT_EQ(written.size(), QSize(41, 31));
  EXPECT_EQ(written.pixelColor(0, 0), QColor(Qt::red));
  const std::vector<Framed> sent = replies();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data, "109043");
  EXPECT_EQ(closed.size(), 1);
  expectEnded();
}

TEST_F(FinishingTest, ForwardOverwritesTheLastScreenshot) {
  const QString last = lastScreenshotPath();
  ASSERT_FALSE(last.isNull());
  QDir().mkpath(QFileInfo(last).absolutePath());
  QImage stale(5, 5, QImage::Format_RGB32);
  stale.fill(Qt::black);
  ASSERT_TRUE(stale.save(last));
  QSignalSpy forwarded(context(), &ApplicationContext::onForwardClicked);
  context()->forwardCapture();
  ASSERT_EQ(forwarded.size(), 1);
  EXPECT_EQ(forwarded[0][0].toString(), last);
  EXPECT_EQ(QImage(last).size(), QSize(41, 31));
  const std::vector<Framed> sent = replies();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data, "109047");
  expectEnded();
}

TEST_F(FinishingTest, ShiftAndDimmedImage) {
  context()->onShiftPressed();
  EXPECT_TRUE(context()->isShiftPressed());
  const QPixmap& dimmed = context()->dimmedDesktopPixmap();
  EXPECT_EQ(dimmed.size(), QSize(100, 80));
  const qint64 key = dimmed.cacheKey();
  EXPECT_EQ(context()->dimmedDesktopPixmap().cacheKey(), key);  // made once
  context()->onShiftReleased();
  EXPECT_FALSE(context()->isShiftPressed());
  context()->onShiftPressed();
  context()->cancelCapture();
  EXPECT_FALSE(context()->isShiftPressed());
  EXPECT_TRUE(context()->dimmedDesktopPixmap().isNull());
  replies();
}

}  // namespace
