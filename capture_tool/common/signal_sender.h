// Process-wide carrier of parsed commands and session events to the main window.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

// Holds no state of its own: emitter and receiver meet through instance(), and the private
// constructor prevents a second sender that no receiver is connected to. Arguments travel by value
// in types Qt can queue, so a connection may also cross threads.
class SignalSender : public QObject {
  Q_OBJECT
 public:
  static SignalSender* instance();

 signals:
  void eventOS(int status);
  void actionCapture(QString language, bool enableSend2Me, bool enableAccept);
  void actionConvertDataInClipboard(QString idReq);
  void actionGetDataFromClipboard(QString idReq);
  void actionMergePhoto(QString idReq, QStringList urls);
  void actionCaptureMulti(QString language, bool enableSend2Me, bool enableAccept, QRect rect, QString idReq);
  void actionCaptureMultiDoneAPage(QString idReq, bool isLastPage);
  void actionOpenEditPhoto(QString idReq, QString localImg, QString linkImg, QString title, QString infoWindow);
  void actionReqCaptureAPage(QString idReq);
  void actionReqCaptureMultiDone(QString idReq);
  void requestAction(QString action);
  void startListener();

 private:
  SignalSender() = default;
};
