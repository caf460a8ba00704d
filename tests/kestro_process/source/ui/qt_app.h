// One offscreen QApplication for a widget test program.
#pragma once

#include <QApplication>

namespace testing_support {

inline void ensureOffscreenApp() {
  if (QApplication::instance()) return;
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "kestro_ui_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace testing_support
