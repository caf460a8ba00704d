// A file writer that keeps at most `max_files` files of at most `max_file_size` bytes each:
// "<dir>/<prefix>" is the current file; with more than one file, older ones are kept as
// "<prefix>.1", "<prefix>.2", ... (newest first). With one file, a full file is started anew.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace rtc {

class FileRotatingStream {
 public:
  FileRotatingStream(const std::string& dir, const std::string& prefix, size_t max_file_size,
                     size_t max_files);
  ~FileRotatingStream();
  FileRotatingStream(const FileRotatingStream&) = delete;
  FileRotatingStream& operator=(const FileRotatingStream&) = delete;

  bool Open();
  // Writes all bytes (rotating first when they would overflow the current file).
  bool Write(const void* data, size_t size);
  bool Flush();
  void Close();

  std::string CurrentPath() const { return PathOf(0); }

 private:
  std::string PathOf(size_t index) const;
  void Rotate();

  // Given at construction (called by the engine's file logger).
  const std::string dir_;
  const std::string prefix_;  // from the constructor, called by the engine's file logger
  const size_t max_file_size_;
  const size_t max_files_;
  FILE* file_ = nullptr;
  size_t written_ = 0;
};

}  // namespace rtc
