// A byte flag, 0 or 1, used by the call controllers.
#pragma once

#include <cstdint>

namespace rora {

class BoolFlag {
 public:
  void set() { value_ = 1; }
  void clear() { value_ = 0; }
  bool isSet() const { return value_ != 0; }

 private:
  uint8_t value_ = 0;
};

}  // namespace rora
