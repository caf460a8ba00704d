#include "backup_addon/src/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace dbbridge {

FileHandle::~FileHandle() { close(); }

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

int FileHandle::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

bool FileHandle::close() {
  if (fd_ < 0) return true;
  int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0;
}

FileHandle openPath(const std::string& path, int flags, mode_t mode) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    errno = ENOENT;
    return FileHandle();
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return FileHandle(fd);
}

ssize_t readFull(int fd, void* buffer, size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd, out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool writeFull(int fd, const void* buffer, size_t count) {
  auto* in = static_cast<const unsigned char*>(buffer);
  while (count > 0) {
    ssize_t n = ::write(fd, in, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    in += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

std::string parentFolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

namespace {

FileHandle tempFileIn(const std::string& folder) {
  if (folder.empty() || folder.find('\0') != std::string::npos) return FileHandle();
#ifdef O_TMPFILE
  FileHandle unnamed = openPath(folder, O_TMPFILE | O_RDWR, S_IRUSR | S_IWUSR);
  if (unnamed.valid()) return unnamed;
#endif
  // Filesystems without unnamed files: a named one, unlinked at once.
  std::string pattern = folder;
  if (pattern.back() != '/') pattern += '/';
  pattern += ".dbbridge-XXXXXX";
  int fd = ::mkostemp(&pattern[0], O_CLOEXEC);  // mode 0600
  if (fd < 0) return FileHandle();
  ::unlink(pattern.c_str());
  return FileHandle(fd);
}

}  // namespace

FileHandle createPrivateTempFile(const std::string& folder) {
  FileHandle file = tempFileIn(folder);
  if (file.valid()) return file;
  const char* tmp = getenv("TMPDIR");
  if (tmp != nullptr && *tmp != '\0') {
    file = tempFileIn(tmp);
    if (file.valid()) return file;
  }
  return tempFileIn("/tmp");
}

ContentReader::ContentReader(int fd) : fd_(fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0) size_ = static_cast<uint64_t>(st.st_size);
}

void ContentReader::seek(uint64_t offset) { position_ = offset; }

bool ContentReader::fill() {
  buffer_.resize(kBufferSize);
  ssize_t n;
  do {
    n = ::pread(fd_, &buffer_[0], kBufferSize, static_cast<off_t>(position_));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    failed_ = true;
    bufferLength_ = 0;
    return false;
  }
  bufferStart_ = position_;
  bufferLength_ = static_cast<size_t>(n);
  return n > 0;
}

size_t ContentReader::read(void* out, size_t count) {
  auto* dst = static_cast<unsigned char*>(out);
  size_t done = 0;
  while (done < count) {
    bool inBuffer = position_ >= bufferStart_ && position_ < bufferStart_ + bufferLength_;
    if (!inBuffer) {
      size_t want = count - done;
      if (want >= kBufferSize) {
        // Large reads bypass the buffer.
        ssize_t n;
        do {
          n = ::pread(fd_, dst + done, want, static_cast<off_t>(position_));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
          failed_ = true;
          break;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
        position_ += static_cast<uint64_t>(n);
        continue;
      }
      if (!fill()) break;
    }
    size_t offset = static_cast<size_t>(position_ - bufferStart_);
    size_t take = std::min(count - done, bufferLength_ - offset);
    memcpy(dst + done, buffer_.data() + offset, take);
    done += take;
    position_ += take;
  }
  return done;
}

size_t ContentReader::readU32(uint32_t& value) {
  unsigned char b[4] = {0, 0, 0, 0};
  size_t n = read(b, 4);
  value = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
  return n;
}

}  // namespace dbbridge
