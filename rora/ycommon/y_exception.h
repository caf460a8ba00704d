// The one exception type the engine throws (from its thread object only).
#pragma once

#include <exception>
#include <string>

class YException : public std::exception {
 public:
  YException() = default;
  explicit YException(const std::string& message) : message_(message) {}
  YException(const YException& other) = default;
  ~YException() override = default;

  // The message, or "Default YException." when it is empty.
  const char* what() const noexcept override {
    return message_.empty() ? "Default YException." : message_.c_str();
  }

 private:
  std::string message_;
};
