#include "capture_tool/common/command_parser.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRect>
#include <QStringList>
#include <cmath>
#include <functional>
#include <mutex>

#include "capture_tool/common/drop_log.h"
#include "capture_tool/common/json_helper.h"
#include "capture_tool/common/logger.h"
#include "capture_tool/common/response_queue.h"
#include "capture_tool/common/signal_sender.h"

namespace CommandParser {
namespace {

QString stringOr(const QJsonObject& data, const char* key, const QString& fallback) {
  return checkKey(data, key, String) ? data.value(key).toString() : fallback;
}

// A flag sent as a number is true only when it equals 1; absent or of another type it is true.
bool flagOr(const QJsonObject& data, const char* key) {
  return checkKey(data, key, Number) ? data.value(key).toDouble() == 1.0 : true;
}

void acceptCommand(const QString& cmd) { ResponseQueue::instance()->push("cap:recvReq", cmd); }

// At most one warning a second for each kind of dropped line; the next one counts those not written.
void dropLine(const QString& why, const QString& line) {
  uint64_t heldBack = 0;
  if (!DropLog::note(why, heldBack)) return;
  const QString text = why + ": " + line.left(200) + DropLog::heldBackSuffix(heldBack);
  Logger::instance()->write(Logger::WARN, logLine("CommandParser", "parse", text));
}

}  // namespace

bool checkKey(const QJsonObject& object, const QString& key, int kind) {
  if (kind >= Number && kind <= Array) return JsonHelper::hasMemberOfType(object, key, kind);
  return !object.isEmpty() && object.contains(key);
}

bool parse(const QString& line) {
  const QByteArray utf8 = line.toUtf8();
  // Qt's parser keeps only the last value of a repeated key and leaks the one it replaces: such a line is dropped
  // before its command is looked at, so it gets no "cap:recvReq".
  if (JsonHelper::hasRepeatedKey(utf8)) {
    dropLine("line repeats a key, dropped", line);
    return true;
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
  // A line that is not a JSON object is dropped and the next one read: a reader that stopped here would leave the
  // tool deaf to every later command (end of input still ends the reading, in the listener).
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    dropLine("line is not a JSON object, dropped", line);
    return true;
  }
  const QJsonObject root = document.object();
  const QString cmd = checkKey(root, "cmd", String) ? root.value("cmd").toString() : QString();
  SignalSender* signals_ = SignalSender::instance();

  if (cmd == "orlix:capture") {
    if (!checkKey(root, "data", Object)) return true;
    const QJsonObject data = root.value("data").toObject();
    acceptCommand(cmd);
    emit signals_->actionCapture(stringOr(data, "language", "_vi"), flagOr(data, "enableSend2Me"),
                                 flagOr(data, "enableAccept"));
    return false;
  }
  if (cmd == "orlix:convertBitmap" || cmd == "orlix:getDataClipboard") {
    if (!checkKey(root, "data", String)) return true;
    const QString idReq = root.value("data").toString();
    acceptCommand(cmd);
    if (cmd == "orlix:convertBitmap") {
      emit signals_->actionConvertDataInClipboard(idReq);
    } else {
      emit signals_->actionGetDataFromClipboard(idReq);
    }
    return false;
  }
  if (cmd == "orlix:recvAck") {
    if (checkKey(root, "data", Number)) ResponseQueue::instance()->onRecvAck();
    return true;
  }
  if (cmd == "orlix:mergePhoto") {
    if (!checkKey(root, "data", Object)) return true;
    const QJsonObject data = root.value("data").toObject();
    acceptCommand(cmd);
    QStringList urls;
    if (checkKey(data, "urls", Array)) {
      for (const QJsonValue& value : data.value("urls").toArray()) {
        if (!value.isString()) {
          urls.clear();
          break;
        }
        urls << value.toString();
      }
    }
    emit signals_->actionMergePhoto(stringOr(data, "id", QString()), urls);
    return true;
  }
  if (cmd == "orlix:captureMultiStart") {
    acceptCommand(cmd);
    const QJsonObject data = root.value("data").toObject();
    QRect rect;
    if (checkKey(data, "position", Object)) {
      const QJsonObject position = data.value("position").toObject();
      // Far beyond any desktop; keeps the rectangle's right and bottom edges inside int.
      constexpr double kMaxCoordinate = 1 << 24;
      // All four members are required, "h" too: this parser's table holds over the listener's summary.
      for (const char* key : {"x", "y", "w", "h"}) {
        if (!checkKey(position, key, Number)) return true;
        if (std::abs(position.value(key).toDouble()) > kMaxCoordinate) {
          dropLine("position out of range, dropped", line);
          return true;
        }
      }
      // Each member counts as its whole part (a fractional number is not read as 0).
      const auto whole = [&position](const char* key) { return int(std::trunc(position.value(key).toDouble())); };
      rect = QRect(whole("x"), whole("y"), whole("w"), whole("h"));
    }
    emit signals_->actionCaptureMulti(stringOr(data, "language", "_vi"), flagOr(data, "enableSend2Me"),
                                      flagOr(data, "enableAccept"), rect, stringOr(data, "idReq", QString()));
    return false;
  }
  if (cmd == "orlix:captureMultiDoneAPage") {
    if (!checkKey(root, "data", Object)) return true;
    const QJsonObject data = root.value("data").toObject();
    acceptCommand(cmd);
    const bool isLastPage = checkKey(data, "isLastPage", Number) && data.value("isLastPage").toDouble() != 0.0;
    emit signals_->actionCaptureMultiDoneAPage(stringOr(data, "idReq", QString()), isLastPage);
    return false;
  }
  if (cmd == "orlix:editPhoto") {
    if (!checkKey(root, "data", Object)) return true;
    const QJsonObject data = root.value("data").toObject();
    acceptCommand(cmd);
    emit signals_->actionOpenEditPhoto(stringOr(data, "idReq", QString()), stringOr(data, "localImg", QString()),
                                       stringOr(data, "linkImg", QString()), stringOr(data, "title", QString()),
                                       stringOr(data, "infoWindow", QString()));
    return true;
  }
  return true;
}

}  // namespace CommandParser
