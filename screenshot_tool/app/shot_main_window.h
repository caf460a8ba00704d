// The invisible main window: turns commands into actions and actions into replies.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace shot {

class ScreenShot;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);

  // "Start listener", the next line, then cap:quitAction.
  void endAction();

 public slots:
  void onActionCapture(QString language, bool enableSend2Me, bool enableAccept);
  void onActionConvertDataInClipboard(QString idReq);
  void onActionGetDataFromClipboard(QString idReq);
  void onActionMergePhoto(QString idReq, QStringList urls);
  void onClipboardChange();
  void onEventOS(int ev);
  void onScreenShot();
  void onScreenAccept(int w, int h);
  void onSend2Me(int w, int h);
  void onScreenShotCopy(int w, int h);
  void onScreenSave(QString path);
  void onForward(QString path);
  void onDeleteScreenShot();

 public:
  // Read by tests: the overlay on show, if any (the main window tests).
  ScreenShot* overlay() const { return overlay_; }

 private:
  ScreenShot* overlay_ = nullptr;
  int lastStatus_ = -1;
};

}  // namespace shot
