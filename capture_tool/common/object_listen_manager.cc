#include "capture_tool/common/object_listen_manager.h"

#include <QThread>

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
  thread_->start(QThread::InheritPriority);
}

void ObjectListenManager::requestLine() { QMetaObject::invokeMethod(this, "run", Qt::QueuedConnection); }

bool ObjectListenManager::readLine(FILE* in, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  bool any = false;
  for (;;) {
    const int c = getc(in);
    if (c == EOF) return any && !ferror(in);
    any = true;
    if (c == '\n') return true;
    if (tooLong) continue;
    if (line.size() >= kMaxLineBytes) {
      tooLong = true;
      std::string().swap(line);
      continue;
    }
    line.push_back(static_cast<char>(c));
  }
}

void ObjectListenManager::run() {
  if (ended_) return;
  std::string bytes;
  bool tooLong = false;
  if (!readLine(stdin, bytes, tooLong)) {
    ended_ = true;
    Logger::instance()->fatal(logLine("ObjectListenManager", "run", "end of standard input, reading stopped"));
    return;
  }
  if (tooLong) {
    Logger::instance()->write(Logger::WARN, logLine("ObjectListenManager", "run", "over-long line dropped"));
    requestLine();
    return;
  }
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  if (CommandParser::parse(QString::fromUtf8(bytes.data(), int(bytes.size())))) requestLine();
}

void listenNext() { ObjectListenManager::instance()->requestLine(); }
