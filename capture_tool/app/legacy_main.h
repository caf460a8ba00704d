#pragma once

#include <QObject>

class LegacyMain : public QObject {
  Q_OBJECT
 public:
  // The start-up sequence up to and through the event loop; returns the loop's result.
  int run(int argc, char** argv);
};
