// Typed reads of JSON members, and the drawing choices kept for the next capture.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>

namespace JsonHelper {
enum Type { Number = 1, Text = 2, Object = 3, Array = 4, Boolean = 5 };
// The text as a document; a null document when it is not JSON or an object in it repeats a key
// (Qt's parser loses the first value of a repeated key holding an object or array).
QJsonDocument documentFromText(const QString& text);
QJsonDocument documentFromUtf8(const QByteArray& utf8, QJsonParseError* error = nullptr);
bool hasRepeatedKey(const QByteArray& utf8);
// False for a null document and for an empty object or array.
bool isUsable(const QJsonDocument& document);
bool hasMemberOfType(const QJsonObject& object, const QString& key, int type);
// The member when it has the type, else `fallback`.
QJsonValue valueOr(const QJsonObject& object, const QString& key, int type, const QJsonValue& fallback);
}  // namespace JsonHelper

class DrawingOptions {
 public:
  static DrawingOptions* instance();
  int shape() const { return shape_; }
  int setShape(int n) { return shape_ = n; }
  int colorIndex() const { return colorIndex_; }
  int setColorIndex(int n) { return colorIndex_ = n; }
  int sizeLevel() const { return sizeLevel_; }
  int setSizeLevel(int n) { return sizeLevel_ = n; }

 private:
  DrawingOptions() = default;
  int shape_ = 0;
  int colorIndex_ = 0;
  int sizeLevel_ = 1;
};
