// A running single-screen capture without its surface states: a small desktop, a selection, the reply queue
// captured.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

#include "capture_tool/common/tool_utils.h"
#include "capture_tool/screen_capture/actions_model.h"
#include "capture_tool/screen_capture/app_context.h"
#include "tests/capture_tool/reply_capture.h"

// A running capture over a 100×80 white desktop with one red pixel at (30, 20), selected by a drag up and left.
class CaptureFixture : public ::testing::Test {
 protected:
  virtual QWidget* makeSurface() { return new QWidget; }
  void SetUp() override {
    QImage image(100, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixel(30, 20, qRgb(255, 0, 0));
    context()->setDesktopPixmap(QPixmap::fromImage(image));
    context()->setClonedDesktopPixmap(QPixmap::fromImage(image));
    context()->setSelection(QRect(QPoint(70, 50), QPoint(30, 20)));
    surface_ = makeSurface();
    context()->setSurface(surface_);
    context()->fillCursorTables();
    context()->setCapturing(true);
    QApplication::clipboard()->clear();
  }
  void TearDown() override {
    setSaveFileChooser(nullptr);
    if (context()->isCapturing()) context()->quitApp();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    output_.lines();
  }
  static ApplicationContext* context() { return ApplicationContext::instance(); }
  // The action ids and other replies sent since the last call.
  std::vector<Framed> replies() {
    QueueOutput::drainQueue();
    std::vector<Framed> out;
    for (const std::string& line : output_.lines())
      if (auto f = unframeReply(line)) out.push_back(*f);
    return out;
  }
  void expectEnded() {
    EXPECT_FALSE(context()->isCapturing());
    EXPECT_TRUE(context()->desktopPixmap().isNull());
    EXPECT_TRUE(context()->clonedDesktopPixmap().isNull());
    EXPECT_EQ(ActionsModel::instance().size(), 0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(surface_.isNull());
  }

  QueueOutput output_;
  QPointer<QWidget> surface_;
};

