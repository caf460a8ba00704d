/*
 * Turns JSON command lines into signals on SignalSender and paces the input by asking for one line
 * at a time. startListener requests the first line; handleLine passes the received bytes to
 * parseCommandLine, which checks name and data type and then emits. Dropped lines,
 * acknowledgements and mergePhoto ask for the next line at once, while the capture and clipboard
 * commands return without asking.
 */
#include "screenshot_tool/app/shot_channel.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <cmath>

#include "capture_tool/common/drop_log.h"
#include "capture_tool/common/json_helper.h"
#include "capture_tool/common/object_listen_manager.h"
#include "capture_tool/common/response_queue.h"
#include "screenshot_tool/common/shot_logging.h"

namespace shot {

// An unlisted kind tests presence alone, so even a JSON null passes.
bool hasMemberOfKind(const QJsonObject& object, const QString& key, int kind) {
  if (object.isEmpty() || !object.contains(key)) return false;
  const QJsonValue value = object.value(key);
  switch (kind) {
    case kNumber:
      return value.isDouble();
    case kString:
      return value.isString();
    case kObject:
      return value.isObject();
    case kArray:
      return value.isArray();
    default:
      return true;
  }
}

SignalSender* SignalSender::instance() {
  // Never deleted, so the pointer stays valid during static destruction at exit.
  static SignalSender* sender = new SignalSender();
  return sender;
}

namespace {

bool switchValue(const QJsonObject& data, const char* key) {
  // A missing key or a value that is not a number, JSON true and false included, counts as on.
  if (!hasMemberOfKind(data, key, kNumber)) return true;
  // The number read as an integer equals 1 (truncated; a huge value is no integer to convert).
  const double value = data.value(key).toDouble();
  // 1 and 1.9 give true; 0.5, 2 and -1 give false.
  return std::isfinite(value) && std::trunc(value) == 1.0;
}

// At most one line a second per kind; the next one counts those held back. `detail` follows the kind.
void logDropped(const char* kind, const std::string& detail = std::string()) {
  uint64_t heldBack = 0;
  if (!DropLog::note(QString::fromLatin1(kind), heldBack)) return;
  auto logger = LogHolder::instance().consoleLogger();
  if (logger) logger->error("OrlixShot: dropped {}{}{}", kind, detail, DropLog::heldBackSuffix(heldBack).toStdString());
}

std::function<void()>& lineRequester() {
  static std::function<void()> requester = [] { ObjectListenManager::instance()->requestLine(); };
  return requester;
}

void requestNext() { lineRequester()(); }

}  // namespace

// The function must not be empty, since requestNext calls it unchecked.
void setLineRequester(std::function<void()> requester) { lineRequester() = std::move(requester); }

void parseCommandLine(const QString& line) {
  const QJsonDocument document = JsonHelper::documentFromText(line);  // null when a key repeats
  if (!document.isObject()) {
    // Blank lines are skipped without a log entry, but the next line must still be requested or
    // reading would stall.
    if (!line.trimmed().isEmpty()) logDropped("a command line that is not a JSON object");
    requestNext();
    return;
  }
  const QJsonObject root = document.object();
  // A missing or non-string name becomes empty, matches no command and ends in the log call at the
  // bottom.
  const QString cmd = hasMemberOfKind(root, "cmd", kString) ? root.value("cmd").toString() : QString();
  ResponseQueue* queue = ResponseQueue::instance();
  SignalSender* sender = SignalSender::instance();
  if (cmd == "orlix:capture" && hasMemberOfKind(root, "data", kObject)) {
    const QJsonObject data = root.value("data").toObject();
    // Queued before the signal, so the receipt precedes whatever a directly called slot pushes.
    queue->push("cap:recvReq", cmd);
    const QString language = hasMemberOfKind(data, "language", kString) ? data.value("language").toString() : "_vi";
    emit sender->actionCapture(language, switchValue(data, "enableSend2Me"), switchValue(data, "enableAccept"));
    return;
  }
  if (cmd == "orlix:convertBitmap" && hasMemberOfKind(root, "data", kString)) {
    queue->push("cap:recvReq", cmd);
    emit sender->actionConvertDataInClipboard(root.value("data").toString());
    return;
  }
  if (cmd == "orlix:getDataClipboard" && hasMemberOfKind(root, "data", kString)) {
    queue->push("cap:recvReq", cmd);
    emit sender->actionGetDataFromClipboard(root.value("data").toString());
    return;
  }
  if (cmd == "orlix:recvAck" && hasMemberOfKind(root, "data", kNumber)) {
    // An acknowledgement gets no cap:recvReq receipt of its own.
    queue->onRecvAck();
    requestNext();
    return;
  }
  if (cmd == "orlix:mergePhoto" && hasMemberOfKind(root, "data", kObject)) {
    const QJsonObject data = root.value("data").toObject();
    queue->push("cap:recvReq", cmd);
    const QString id = hasMemberOfKind(data, "id", kString) ? data.value("id").toString() : QString();
    QStringList urls;
    if (hasMemberOfKind(data, "urls", kArray)) {
      for (const QJsonValue& value : data.value("urls").toArray()) {
        if (!value.isString()) {
          // One wrong entry voids the whole list: ["a", 5, "b"] gives no urls, not just "a". The
          // signal is still emitted with the id.
          urls.clear();
          break;
        }
        urls << value.toString();
      }
    }
    emit sender->actionMergePhoto(id, urls);
    requestNext();
    return;
  }
  // The name comes from the input, so at most 64 characters of it reach the log.
  logDropped("a command with an unknown name or wrong data", ": " + cmd.left(64).toStdString());
  requestNext();
}

ObjectListenManager* ObjectListenManager::instance() {
  static ObjectListenManager* manager = new ObjectListenManager();
  return manager;
}

void ObjectListenManager::handleLine(std::string& bytes) {
  parseCommandLine(QString::fromUtf8(bytes.data(), int(bytes.size())));
}

void ObjectListenManager::handleTooLong() {
  logDropped("an over-long command line");
  // No command is parsed on this path, so the request for the next line has to be made here.
  requestLine();
}

void startListener() {
  writeStdoutLine("Start listener");
  ObjectListenManager::instance()->requestLine();
}

}  // namespace shot
