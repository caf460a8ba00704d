// The invisible main window: turns commands into actions and actions into replies.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>

namespace shot {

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

 private:
  int lastStatus_ = -1;
};

}  // namespace shot
