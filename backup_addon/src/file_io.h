// Small POSIX file helpers shared by the backup decoders.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace dbbridge {

// Owns one file descriptor; closes it when destroyed.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  // Closes now; false when close() reported an error.
  bool close();

 private:
  int fd_ = -1;
};

// open(2) of a path given as a byte string; a path holding a NUL byte is refused (it would name
// another file once cut at the NUL).
FileHandle openPath(const std::string& path, int flags, mode_t mode = 0);

// Reads until `count` bytes or the end of the file; the bytes read, or -1 on a read error.
ssize_t readFull(int fd, void* buffer, size_t count);
// Writes all bytes; false on an error.
bool writeFull(int fd, const void* buffer, size_t count);

// The folder a path lies in, for a path given as a folder prefix ("a/b/" -> "a/b/", "a/b" -> "a/",
// "b" -> "./").
std::string parentFolderOf(const std::string& path);

// An unnamed temporary file readable and writable by the owner only, created in `folder` when
// possible, else in the system's temporary folder. It disappears when closed.
FileHandle createPrivateTempFile(const std::string& folder);

// Buffered sequential reader over a file descriptor it does not own, with seeking.
class ContentReader {
 public:
  static constexpr size_t kBufferSize = 65536;

  explicit ContentReader(int fd);

  uint64_t position() const { return position_; }
  // At or past the size the file had when the reader was made.
  bool atEnd() const { return position_ >= size_; }
  bool failed() const { return failed_; }

  void seek(uint64_t offset);
  // Up to `count` bytes; fewer only at the end of the file or on a read error (see failed()).
  size_t read(void* out, size_t count);
  // A big-endian unsigned 32-bit field; the bytes that could be read (0 to 4).
  size_t readU32(uint32_t& value);

 private:
  bool fill();

  int fd_;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  uint64_t bufferStart_ = 0;  // file offset of buffer_[0]
  size_t bufferLength_ = 0;
  bool failed_ = false;
  std::string buffer_;
};

}  // namespace dbbridge
