#include "capture_tool/common/object_listen_manager.h"

#include <QThread>

#include <unistd.h>

#include <cerrno>

#include "capture_tool/common/command_parser.h"
#include "capture_tool/common/logger.h"

ObjectListenManager* ObjectListenManager::instance() {
  static ObjectListenManager* manager = new ObjectListenManager();
  return manager;
}

ObjectListenManager::ObjectListenManager() : thread_(new QThread()) {
  thread_->setObjectName("ObjectListenManager");
  connect(this, &QObject::destroyed, thread_, &QThread::quit);
  connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
  moveToThread(thread_);
}

void ObjectListenManager::requestLine() {
  // The thread starts at the first request, once a derived reader is whole: started from the base
  // constructor, its first turn could meet the derived part still being built.
  std::call_once(started_, [this] { thread_->start(QThread::InheritPriority); });
  QMetaObject::invokeMethod(this, "run", Qt::QueuedConnection);
}

bool ObjectListenManager::readLine(int fd, std::string& pending, std::string& line, bool& tooLong) {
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
  if (ended_) return;
  std::string bytes;
  bool tooLong = false;
  if (!readLine(0, pending_, bytes, tooLong)) {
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
