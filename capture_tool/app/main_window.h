// The hidden main window: starts the requested actions and turns their results into replies.
#pragma once

#include <QMainWindow>
#include <QRect>
#include <QString>

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  int lastOsEvent() const { return lastOsEvent_; }

 public slots:
  void onActionCapture(QString language, bool enableSend2Me, bool enableAccept);
  void onActionConvertDataInClipboard(QString idReq);
  void onActionGetDataFromClipboard(QString idReq);
  void onActionCaptureMulti(QString language, bool enableSend2Me, bool enableAccept, QRect rect, QString idReq);
  void onActionCaptureDoneAPage(QString idReq, bool isLastPage);
  void onActionRequestCaptureAPage(QString idReq);
  void onActionDoneCapMulti(QString idReq);
  void onActionOpenEditPhoto(QString idReq, QString localImg, QString linkImg, QString title, QString infoWindow);
  void onClipboardChange();
  void onEventOS(int ev);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Turns the single-screen capture's results into replies; its end sends cap:quitAction.
  void connectCaptureReplies();
  void endAction();
  int lastOsEvent_ = -1;
};
