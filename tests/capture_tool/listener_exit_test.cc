// The command reader's thread ends with the application object, also while it waits for a line that never
// comes: a reader still delivering its queued read through the application object while that object is
// destroyed, or starting its event loop after it, runs into freed memory at the process's exit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "capture_tool/common/object_listen_manager.h"

namespace {

TEST(ObjectListenManagerTest, TheReaderEndsBeforeTheApplicationObjectGoes) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Standard input that stays open and silent, as the chat client's while the tool runs.
  int silent[2];
  ASSERT_EQ(pipe(silent), 0);
  ASSERT_EQ(dup2(silent[0], 0), 0);
  int argc = 1;
  char name[] = "capture_tool_listener_exit_test";
  char* argv[] = {name, nullptr};
  auto app = std::make_unique<QApplication>(argc, argv);
  ObjectListenManager* manager = ObjectListenManager::instance();
  manager->requestLine();
  manager->requestLine();
  QThread* reader = manager->thread();
  ASSERT_NE(reader, app->thread());
  EXPECT_TRUE(reader->isRunning());
  app.reset();
  EXPECT_TRUE(reader->isFinished()) << "the reader outlives the application object";
  close(silent[1]);
}

}  // namespace
