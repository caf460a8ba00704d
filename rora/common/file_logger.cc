/*
 * Appends text to a rotating file through one process-wide logger, whose lock guards the stream
 * against concurrent open, write and close.
 */
#include "rora/common/file_logger.h"

namespace rora {

FileLogger& FileLogger::instance() {
  static FileLogger* logger = [] {
    auto* l = new FileLogger();
    l->AddRef();  // the process keeps one reference for ever
    return l;
  }();
  return *logger;
}

FileLogger::~FileLogger() { close(); }

int FileLogger::AddRef() const { return refCount_.fetch_add(1) + 1; }

int FileLogger::Release() const {
  // fetch_sub returns the old count, so just one caller reaches 0; the local copy is returned
  // because the object may already be deleted.
  int count = refCount_.fetch_sub(1) - 1;
  if (count == 0) delete this;
  return count;
}

bool FileLogger::open(const std::string& directory, const std::string& prefix, size_t maxFileSize,
                      size_t numFiles) {
  rtc::CritScope cs(&lock_);
  // While a stream is open, new arguments are ignored and true is returned; call close first to
  // switch files.
  if (stream_) return true;
  auto stream = std::make_unique<rtc::FileRotatingStream>(directory, prefix, maxFileSize, numFiles);
  if (!stream->Open()) return false;
  stream_ = std::move(stream);
  return true;
}

void FileLogger::write(const std::string& text) {
  rtc::CritScope cs(&lock_);
  // Text is dropped without an error while no stream is open.
  if (stream_) stream_->Write(text.data(), text.size());
}

void FileLogger::flush() {
  rtc::CritScope cs(&lock_);
  if (stream_) stream_->Flush();
}

void FileLogger::close() {
  rtc::CritScope cs(&lock_);
  if (stream_) {
    stream_->Flush();
    stream_->Close();
    stream_.reset();
  }
}

bool FileLogger::isOpen() const {
  rtc::CritScope cs(&lock_);
  return stream_ != nullptr;
}

std::string FileLogger::currentPath() const {
  rtc::CritScope cs(&lock_);
  return stream_ ? stream_->CurrentPath() : std::string();
}

}  // namespace rora
