#include "platform/rtc/file_rotating_stream.h"

#include <cstdio>

namespace rtc {

FileRotatingStream::FileRotatingStream(const std::string& dir, const std::string& prefix,
                                       size_t max_file_size, size_t max_files)
    : dir_(dir), prefix_(prefix), max_file_size_(max_file_size), max_files_(max_files < 1 ? 1 : max_files) {}

FileRotatingStream::~FileRotatingStream() { Close(); }

std::string FileRotatingStream::PathOf(size_t index) const {
  std::string path = dir_;
  if (!path.empty() && path.back() != '/') path += '/';
  path += prefix_;
  if (index > 0) path += "." + std::to_string(index);
  return path;
}

bool FileRotatingStream::Open() {
  if (file_) return true;
  if (prefix_.empty() || max_file_size_ == 0) return false;
  file_ = fopen(PathOf(0).c_str(), "ab");
  if (!file_) return false;
  fseek(file_, 0, SEEK_END);
  long pos = ftell(file_);
  written_ = pos > 0 ? static_cast<size_t>(pos) : 0;
  return true;
}

void FileRotatingStream::Rotate() {
  fclose(file_);
  file_ = nullptr;
  if (max_files_ > 1) {
    std::remove(PathOf(max_files_ - 1).c_str());
    for (size_t i = max_files_ - 1; i > 0; --i) std::rename(PathOf(i - 1).c_str(), PathOf(i).c_str());
  }
  file_ = fopen(PathOf(0).c_str(), "wb");
  written_ = 0;
}

bool FileRotatingStream::Write(const void* data, size_t size) {
  if (!file_) return false;
  if (written_ > 0 && written_ + size > max_file_size_) {
    Rotate();
    if (!file_) return false;
  }
  size_t done = fwrite(data, 1, size, file_);
  written_ += done;
  return done == size;
}

bool FileRotatingStream::Flush() { return file_ && fflush(file_) == 0; }

void FileRotatingStream::Close() {
  if (file_) {
    fflush(file_);
    fclose(file_);
    file_ = nullptr;
  }
}

}  // namespace rtc
