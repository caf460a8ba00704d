#include "capture_tool/common/json_helper.h"

#include <QJsonArray>

namespace JsonHelper {

QJsonDocument documentFromText(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()); }

bool isUsable(const QJsonDocument& document) {
  if (document.isNull() || document.isEmpty()) return false;
  return document.isObject() ? !document.object().isEmpty() : !document.array().isEmpty();
}

bool hasMemberOfType(const QJsonObject& object, const QString& key, int type) {
  if (object.isEmpty() || !object.contains(key)) return false;
  const QJsonValue value = object.value(key);
  switch (type) {
    case Number: return value.isDouble();
    case Text: return value.isString();
    case Object: return value.isObject();
    case Array: return value.isArray();
    case Boolean: return value.isBool();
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
