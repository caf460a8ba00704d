// The hidden main window: starts the requested actions and turns their results into replies.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QString>

#include "capture_tool/long_page/long_page.h"

class QPixmap;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  // An open long-page frame goes with the window: its connections call back into it.
  ~MainWindow() override;
  // The frame of the running long-page session, if any (read by the long-page session tests).
  NS_ScrollCaptureApp::SelectorWidget* longPageSelector() const { return selector_; }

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
  void connectEvents();
  void endAction();
  // Saves the joined long-page image and forwards it; the frame goes in every case.
  void forwardLongPage(NS_ScrollCaptureApp::SelectorWidget* selector, const QString& idReq, QPixmap* pixmap);
  // Ends the session: its id is reported as done; without one the next line is read all the same.
  void quitLongPage();
  // Takes the frame off the screen at once and deletes it later.
  void closeSelector(NS_ScrollCaptureApp::SelectorWidget* selector);
  int lastOsEvent_ = -1;
  QPointer<NS_ScrollCaptureApp::SelectorWidget> selector_;
  QString longPageId_;  // the running long-page session's, until its editor opens
};
