// The engine log file: one process-wide, reference-counted writer over a rotating file stream.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/file_rotating_stream.h"
#include "platform/rtc/ref_count.h"

namespace rora {

class FileLogger : public rtc::RefCountInterface {
 public:
  // The process-wide instance (never destroyed).
  static FileLogger& instance();

  FileLogger() = default;
  ~FileLogger() override;

  int AddRef() const override;
  int Release() const override;

  // Opens the stream when none is open; true when opened or already open. A failed open leaves
  // the logger closed, so a later call tries again.
  bool open(const std::string& directory, const std::string& prefix, size_t maxFileSize, size_t numFiles);
  // Writes the bytes as they are (no separator added) when open.
  void write(const std::string& text);
  void flush();
  void close();
  // Read by tests: whether the log file is open and where it is.
  bool isOpen() const;
  std::string currentPath() const;

 private:
  mutable std::atomic<int> refCount_{0};
  rtc::CriticalSection lock_;
  std::unique_ptr<rtc::FileRotatingStream> stream_;
};

}  // namespace rora
