// Reports of user actions and of the capture surface's start-up time to the chat client.
#pragma once

#include <cstdint>

class ActionReporter {
 public:
  static ActionReporter* instance();
  void logActionById(int32_t id);
  void qosStartTime(int32_t code);
  void reportStartTime(int32_t elapsedMs);

 private:
  ActionReporter() = default;
};
