#include "orlix_call_process/source/ui/ycalluimanager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_ui/recording_group_window.h"
#include "tests/support/fake_ui/recording_main_window.h"
#include "tests/support/fake_ui/recording_ui_events.h"

namespace {

using namespace rora_call;
using testing_support::RecordingGroupWindow;
using testing_support::RecordingMainWindow;
using testing_support::RecordingUiEvents;

bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

class UiManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    YCallUiWindowFactory factory;
    factory.makeMainWindow = [this](RenderWidgetCallback*, YUiEventCallback*) {
      facade = std::make_shared<RecordingMainWindow>();
      return facade;
    };
    factory.makeGroupWindow = [this](RenderWidgetCallback*, YUiEventCallback*) {
      group = std::make_shared<RecordingGroupWindow>();
      return group;
    };
    manager = std::make_unique<YCallUiManager>(&events, factory);
  }

  RecordingUiEvents events;
  std::shared_ptr<RecordingMainWindow> facade;
  std::shared_ptr<RecordingGroupWindow> group;
  std::unique_ptr<YCallUiManager> manager;
};

TEST_F(UiManagerTest, ConstructorCreatesBothWindowsBeforeItReturns) {
  ASSERT_TRUE(facade);
  ASSERT_TRUE(group);
  EXPECT_EQ(manager->mainWindow(), facade);
  EXPECT_EQ(manager->groupWindow(), group);
}

TEST_F(UiManagerTest, GuiThreadCallIsHandledBeforeItReturnsWorkerCallLaterInOrder) {
  manager->callQualityChange(1);
  EXPECT_EQ(facade->calls(), std::vector<std::string>{"updateCallQuality 1"});
  facade->clear();
  std::thread worker([this] {
    manager->callQualityChange(2);
    manager->callQualityChange(3);
  });
  worker.join();
  EXPECT_TRUE(facade->calls().empty());
  ASSERT_TRUE(pumpUntil([&] { return facade->calls().size() == 2; }));
  EXPECT_EQ(facade->calls(), (std::vector<std::string>{"updateCallQuality 2", "updateCallQuality 3"}));
  EXPECT_TRUE(facade->allOnThread(std::this_thread::get_id()));
}

}  // namespace
