// Parser of the chat client's command lines (one JSON object per line on standard input).
#pragma once

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace CommandParser {

enum KeyKind { Any = 0, Number = 1, String = 2, Object = 3, Array = 4 };

// True when the object is not empty, holds the key, and the member's type matches the kind (kind 0 and any
// value outside 1 to 4 accept every type).
bool checkKey(const QJsonObject& object, const QString& key, int kind);

// Handles one line: pushes "cap:recvReq" and emits the SignalSender request for an accepted command. Returns
// true when the parser itself wants the next line read (acknowledgements, rejected or unknown lines, the editor
// and merge commands); false when the action it started asks for it.
bool parse(const QString& line);

}  // namespace CommandParser
