#include "capture_tool/common/object_listen_manager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "capture_tool/common/command_parser.h"
#include "capture_tool/common/logger.h"

ObjectListenManager* ObjectListenManager::instance() {
  static ObjectListenManager* manager = new ObjectListenManager();
  return manager;
}

namespace {
std::mutex startedMutex;
std::vector<ObjectListenManager*> startedReaders;
}  // namespace

void ObjectListenManager::stopStartedReaders() {
  std::vector<ObjectListenManager*> readers;
  {
    std::lock_guard<std::mutex> lock(startedMutex);
    readers.swap(startedReaders);
  }
  for (ObjectListenManager* reader : readers) reader->stop();
}

ObjectListenManager::ObjectListenManager()
    : thread_(new QThread()), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  thread_->setObjectName("ObjectListenManager");
  connect(this, &QObject::destroyed, thread_, &QThread::quit);
  connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
  moveToThread(thread_);
}

void ObjectListenManager::requestLine() {
  // The thread starts at the first request, once a derived reader is whole: started from the base
  // constructor, its first turn could meet the derived part still being built.
  std::call_once(started_, [this] {
    // A thread that still delivers its events while the application object is destroyed runs into it: the
    // application's destructor first calls its post routines.
    {
      std::lock_guard<std::mutex> lock(startedMutex);
      if (startedReaders.empty()) qAddPostRoutine(stopStartedReaders);
      startedReaders.push_back(this);
    }
    thread_->start(QThread::InheritPriority);
  });
  QMetaObject::invokeMethod(this, "run", Qt::QueuedConnection);
}

void ObjectListenManager::stop() {
  stopping_ = true;
  const uint64_t one = 1;
  if (wakeFd_ >= 0) {
    const ssize_t ignored = ::write(wakeFd_, &one, sizeof one);  // cannot fail: one write never overflows
    (void)ignored;
  }
  thread_->quit();
  // Bounded: a handler stuck elsewhere must not keep the process from ending. (No logger here: it may be
  // made only now, while the application object goes.)
  if (!thread_->wait(QDeadlineTimer(kStopWaitMs))) qWarning("ObjectListenManager: the reader did not end");
}

bool ObjectListenManager::readLine(int fd, std::string& pending, std::string& line, bool& tooLong, int wakeFd) {
  line.clear();
  tooLong = false;
  for (;;) {
    const size_t newline = pending.find('\n');
    if (newline != std::string::npos) {
      if (!tooLong) line.assign(pending, 0, newline);
      pending.erase(0, newline + 1);
      return true;
    }
    if (pending.size() > kMaxLineBytes) {
      tooLong = true;
      line.clear();
      pending.clear();
    }
    if (wakeFd >= 0) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
      const int ready = ::poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready > 0 && (fds[1].revents & POLLIN)) return false;
    }
    char chunk[65536];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The last line may lack its newline.
      if (pending.empty() && !tooLong) return false;
      if (!tooLong) line.swap(pending);
      pending.clear();
      return true;
    }
    pending.append(chunk, size_t(n));
  }
}

void ObjectListenManager::run() {
  if (ended_ || stopping_) return;
  std::string bytes;
  bool tooLong = false;
  if (!readLine(0, pending_, bytes, tooLong, wakeFd_)) {
    if (stopping_) return;
    ended_ = true;
    handleEnd();
    return;
  }
  if (tooLong) {
    handleTooLong();
    return;
  }
  handleLine(bytes);
}

void ObjectListenManager::handleEnd() {
  Logger::instance()->fatal(logLine("ObjectListenManager", "run", "end of standard input, reading stopped"));
}

void ObjectListenManager::handleTooLong() {
  Logger::instance()->write(Logger::WARN, logLine("ObjectListenManager", "run", "over-long line dropped"));
  requestLine();
}

void ObjectListenManager::handleLine(std::string& bytes) {
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  if (CommandParser::parse(QString::fromUtf8(bytes.data(), int(bytes.size())))) requestLine();
}

void listenNext() { ObjectListenManager::instance()->requestLine(); }
