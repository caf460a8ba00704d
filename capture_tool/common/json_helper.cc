/*
 * Reads JSON in two passes: JsonCpp looks for a repeated key, then Qt builds the document that
 * callers use. Member reads go through hasMemberOfType, so valueOr hands out a value only when its
 * type matches. The process-wide DrawingOptions object is also created here.
 */
#include "capture_tool/common/json_helper.h"

#include <QJsonArray>

#include <json/json.h>

#include <memory>
#include <string>

namespace JsonHelper {

bool hasRepeatedKey(const QByteArray& utf8) {
  Json::CharReaderBuilder builder;
  builder["rejectDupKeys"] = true;
  builder["stackLimit"] = 1000;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value ignored;
  std::string errors;
  if (reader->parse(utf8.constData(), utf8.constData() + utf8.size(), &ignored, &errors)) return false;
  // Other parse errors count as "no repeated key", so a text such as {"a": goes on to Qt's parser,
  // which reports the syntax error itself.
  return errors.find("Duplicate key") != std::string::npos;
}

QJsonDocument documentFromUtf8(const QByteArray& utf8, QJsonParseError* error) {
  if (hasRepeatedKey(utf8)) {
    if (error) {
      error->error = QJsonParseError::DocumentTooLarge;  // nearest kind Qt has; the caller drops the line
      error->offset = 0;
    }
    return QJsonDocument();
  }
  return QJsonDocument::fromJson(utf8, error);
}

QJsonDocument documentFromText(const QString& text) { return documentFromUtf8(text.toUtf8()); }

bool isUsable(const QJsonDocument& document) {
  if (document.isNull() || document.isEmpty()) return false;
  return document.isObject() ? !document.object().isEmpty() : !document.array().isEmpty();
}

bool hasMemberOfType(const QJsonObject& object, const QString& key, int type) {
  if (object.isEmpty() || !object.contains(key)) return false;
  const QJsonValue value = object.value(key);
  switch (type) {
    // Nothing is converted: {"x":"5"} read as Number gives the fallback, and so does a member that
    // is JSON null.
    case Number: return value.isDouble();
    case Text: return value.isString();
    case Object: return value.isObject();
    case Array: return value.isArray();
    case Boolean: return value.isBool();
    // An unknown type matches nothing, whereas CommandParser::checkKey accepts every type for an
    // unknown kind.
    default: return false;
  }
}

QJsonValue valueOr(const QJsonObject& object, const QString& key, int type, const QJsonValue& fallback) {
  return hasMemberOfType(object, key, type) ? object.value(key) : fallback;
}

}  // namespace JsonHelper

DrawingOptions* DrawingOptions::instance() {
  static DrawingOptions* options = new DrawingOptions();
  return options;
}
