#include "capture_tool/common/response_queue.h"

#include <QJsonDocument>
#include <QJsonObject>

ResponseQueue* ResponseQueue::instance() {
  static ResponseQueue* queue = new ResponseQueue();
  return queue;
}

namespace {
QString messageText(const QString& cmd, const QString& data) {
  QJsonObject message;
  message.insert("cmd", cmd);
  message.insert("data", data);
  return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}
}  // namespace

void ResponseQueue::push(const QString& cmd, const QString& data) {
  const QString text = messageText(cmd, data);
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.append(text);
  sendNextLocked();
}

void ResponseQueue::pushUnlessWaiting(const QString& cmd, const QString& data) {
  const QString text = messageText(cmd, data);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!queue_.isEmpty() && queue_.last() == text) return;
  queue_.append(text);
  sendNextLocked();
}

void ResponseQueue::onRecvAck() {
  std::lock_guard<std::mutex> lock(mutex_);
  inFlight_ = false;
  sendNextLocked();
}

void ResponseQueue::sendNextLocked() {
  if (inFlight_ || queue_.isEmpty()) return;
  inFlight_ = true;
  const QString head = queue_.takeFirst();
  ++counter_;
  // QJsonObject keeps its keys sorted: "data" before "id".
  QJsonObject envelope;
  envelope.insert("data", head);
  envelope.insert("id", counter_);
  // Standard output has no text mode here: the line ends in a bare line feed (the frame's markers delimit the
  // message either way). The line is written under the queue's lock, so lines of two threads never interleave;
  // a chat client that stops reading holds up the pushing thread.
  const QByteArray line =
      "@cap_resp@" + QJsonDocument(envelope).toJson(QJsonDocument::Compact) + "@end_cap_resp@\n";
  fwrite(line.constData(), 1, size_t(line.size()), out_);
  fflush(out_);
}

void ResponseQueue::writeRawLine(const QString& text) {
  const QByteArray line = text.toUtf8() + '\n';
  std::lock_guard<std::mutex> lock(mutex_);
  fwrite(line.constData(), 1, size_t(line.size()), out_);
  fflush(out_);
}

void ResponseQueue::setOutput(FILE* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  out_ = out ? out : stdout;
}

int ResponseQueue::pendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

bool ResponseQueue::inFlight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inFlight_;
}

QString sizeText(int w, int h) {
  return QStringLiteral("w=%1#h=%2").arg(w < 0 ? 0 : w).arg(h < 0 ? 0 : h);
}

void sendAcceptScrs(int w, int h) { ResponseQueue::instance()->push("cap:acceptScrs", sizeText(w, h)); }

void writeStdoutLine(const QString& text) { ResponseQueue::instance()->writeRawLine(text); }
