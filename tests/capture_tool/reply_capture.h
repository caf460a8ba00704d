// Test helpers for the capture tool's reply queue: capture what it writes and take framed replies apart.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "capture_tool/common/response_queue.h"

struct Framed {
  int id = -1;
  QString cmd, data;
};

// Parses "@cap_resp@{...}@end_cap_resp@"; nothing for any other line.
inline std::optional<Framed> unframeReply(const std::string& line) {
  const std::string head = "@cap_resp@", tail = "@end_cap_resp@";
  if (line.rfind(head, 0) != 0 || line.size() < head.size() + tail.size() ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
    return std::nullopt;
  }
  const std::string body = line.substr(head.size(), line.size() - head.size() - tail.size());
  const QJsonObject envelope = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
  const QJsonObject message = QJsonDocument::fromJson(envelope.value("data").toString().toUtf8()).object();
  Framed f;
  f.id = envelope.value("id").toInt(-1);
  f.cmd = message.value("cmd").toString();
  f.data = message.value("data").toString();
  return f;
}

// Redirects the reply queue into a temporary file for its lifetime; starts from an idle queue.
class QueueOutput {
 public:
  QueueOutput() : file_(tmpfile()) {
    ResponseQueue* q = ResponseQueue::instance();
    q->setOutput(file_);
    drainQueue();
    fflush(file_);
    offset_ = ftell(file_);
  }
  ~QueueOutput() {
    ResponseQueue::instance()->setOutput(nullptr);
    fclose(file_);
  }
  QueueOutput(const QueueOutput&) = delete;
  QueueOutput& operator=(const QueueOutput&) = delete;

  // Acknowledges until nothing is queued or in flight.
  static void drainQueue() {
    ResponseQueue* q = ResponseQueue::instance();
    while (q->inFlight() || q->pendingCount() > 0) q->onRecvAck();
  }

  // Lines written since the last call.
  std::vector<std::string> lines() {
    fflush(file_);
    const long end = ftell(file_);
    std::string text(size_t(end - offset_), '\0');
    fseek(file_, offset_, SEEK_SET);
    text.resize(fread(text.data(), 1, text.size(), file_));
    fseek(file_, end, SEEK_SET);
    offset_ = end;
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
      out.push_back(text.substr(from, nl - from));
    }
    return out;
  }

 private:
  FILE* file_;
  long offset_ = 0;
};
