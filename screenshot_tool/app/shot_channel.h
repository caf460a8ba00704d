// The screenshot tool's command channel: the reading thread (one line per request), the command parser and the
// signals that carry commands to the main window.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

#include "capture_tool/common/object_listen_manager.h"

namespace shot {

enum MemberKind { kAny = 0, kNumber = 1, kString = 2, kObject = 3, kArray = 4 };

// False for an empty object or a missing key; true for kAny or an unknown kind; else the JSON type must match.
bool hasMemberOfKind(const QJsonObject& object, const QString& key, int kind);

class SignalSender : public QObject {
  Q_OBJECT
 public:
  static SignalSender* instance();

 signals:
  void requestAction(QString action);
  void eventOS(int status);
  void actionCapture(QString language, bool enableSend2Me, bool enableAccept);
  void actionGetDataFromClipboard(QString idReq);
  void actionConvertDataInClipboard(QString idReq);
  void actionMergePhoto(QString idReq, QStringList urls);
  void startListener();

 private:
  SignalSender() = default;
};

// Handles one command line; requests the next line itself where the command is answered without the main window.
void parseCommandLine(const QString& line);
// Test seam: what asking for the next line does (the reading thread's one read by default); the fuzz target
// replaces it.
void setLineRequester(std::function<void()> requester);

// The capture tool's reading thread, each line handed to parseCommandLine.
class ObjectListenManager : public ::ObjectListenManager {
 public:
  static ObjectListenManager* instance();

 private:
  ObjectListenManager() = default;
  void handleLine(std::string& line) override;
  void handleTooLong() override;
  void handleEnd() override {}
};

// Writes the raw line "Start listener" and requests one line.
void startListener();

}  // namespace shot
