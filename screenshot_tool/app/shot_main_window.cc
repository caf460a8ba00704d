/*
 * Turns the commands that arrive as SignalSender signals into work on the screen or the clipboard,
 * and pushes the results to ResponseQueue. A capture runs from onActionCapture to onScreenShot,
 * which shows one overlay, and the overlay's own signals come back to slots here that push its
 * results. Closing the overlay ends that action, while the two clipboard commands do their work
 * and end it in the same call. Ending goes through endAction, which asks for the next command
 * line, so a result has to be pushed before it.
 */
#include "screenshot_tool/app/shot_main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>

#include "capture_tool/common/response_queue.h"
#include "platform/desktop/clipboard.h"
#include "platform/desktop/foreground.h"
#include "screenshot_tool/app/shot_channel.h"
#include "screenshot_tool/common/shot_logging.h"
#include "screenshot_tool/common/ui_texts.h"
#include "screenshot_tool/editor/screenshot.h"

namespace shot {

// Tiny and placed far off the screen, the window is there to receive signals rather than to be
// seen. The connections use Qt's default type, so a signal emitted on another thread is queued and
// its slot runs on this window's thread, where widgets and the clipboard may be used.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowFlags(Qt::Tool);
  setFixedSize(5, 5);
  move(-9999, -9999);
  SignalSender* sender = SignalSender::instance();
  connect(sender, &SignalSender::actionCapture, this, &MainWindow::onActionCapture);
  connect(sender, &SignalSender::actionConvertDataInClipboard, this, &MainWindow::onActionConvertDataInClipboard);
  connect(sender, &SignalSender::actionGetDataFromClipboard, this, &MainWindow::onActionGetDataFromClipboard);
  connect(sender, &SignalSender::actionMergePhoto, this, &MainWindow::onActionMergePhoto);
  connect(sender, &SignalSender::eventOS, this, &MainWindow::onEventOS);
  if (QClipboard* clipboard = QApplication::clipboard()) {
    connect(clipboard, &QClipboard::dataChanged, this, &MainWindow::onClipboardChange);
  }
}

// Call it once per finished action: startListener requests one line, so a second call would
// request another.
void MainWindow::endAction() {
  startListener();
  ResponseQueue::instance()->push("cap:quitAction", "");
}

void MainWindow::onActionCapture(QString language, bool enableSend2Me, bool enableAccept) {
  // The language and both switches are set before the overlay is built, because the editor's
  // buttons read their tooltips as they are created. "_en" selects English and any other value
  // Vietnamese.
  UiTexts::instance()->setLanguage(UiTexts::languageFor(language));
  CaptureOptions::instance()->setEnableSend2Me(enableSend2Me);
  CaptureOptions::instance()->setEnableAccept(enableAccept);
  move(-9999, -9999);
  show();
  onScreenShot();
}

void MainWindow::onScreenShot() {
  // A capture command that comes while an overlay is still up brings that overlay forward again; a
  // second one, with a second set of connections, is not made.
  if (!overlay_) {
    // The overlay is kept in overlay_ until onDeleteScreenShot, which releases it.
    overlay_ = new ScreenShot(true, QString());
    connect(overlay_, &ScreenShot::onForwardClicked, this, &MainWindow::onForward);
    connect(overlay_, &ScreenShot::saveClicked, this, &MainWindow::onScreenSave);
    connect(overlay_, &ScreenShot::onMenuAcceptActionClick, this, &MainWindow::onScreenAccept);
    connect(overlay_, &ScreenShot::onMenuSend2Me, this, &MainWindow::onSend2Me);
    connect(overlay_, &ScreenShot::onMenuCopyClicked, this, &MainWindow::onScreenShotCopy);
    connect(overlay_, &ScreenShot::onClose, this, &MainWindow::onDeleteScreenShot);
  }
  overlay_->show();
  desktop::forceForeground(overlay_);
}

void MainWindow::onScreenAccept(int w, int h) {
  // The reply goes out before any logging, so it does not depend on logging being on or on the log
  // file being writable.
  ResponseQueue::instance()->push("cap:acceptScrs", sizeText(w, h));
  if (!loggingEnabled()) return;
  LogHolder& holder = LogHolder::instance();
  if (!holder.fileLogger()) holder.createFileLogger();
  // Creating the logger can fail and leave it null, hence the test after the attempt.
  if (auto logger = holder.fileLogger()) logger->debug("MainWindow::onScreenAccept w = {}, h = {}", w, h);
}

void MainWindow::onSend2Me(int w, int h) { ResponseQueue::instance()->push("cap:send2meScrs", sizeText(w, h)); }

void MainWindow::onScreenShotCopy(int w, int h) { ResponseQueue::instance()->push("cap:copyScrs", sizeText(w, h)); }

void MainWindow::onScreenSave(QString path) { ResponseQueue::instance()->push("cap:saveScrs", path); }

void MainWindow::onForward(QString path) { ResponseQueue::instance()->push("cap:forwardScrs", path); }

void MainWindow::onDeleteScreenShot() {
  if (overlay_) {
    // This slot runs from the overlay's own onClose signal, so the overlay is deleted later, from
    // the event loop, and not while its code is still on the stack. Clearing the pointer makes the
    // next capture build a new one.
    overlay_->deleteLater();
    overlay_ = nullptr;
  }
  endAction();
  hide();
}

void MainWindow::onActionConvertDataInClipboard(QString idReq) {
  int success = 0;
  QClipboard* clipboard = QApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  if (data && data->hasImage()) {
    // The image is taken out before the clipboard is written, since the mime data belongs to the
    // clipboard and goes when its content is replaced.
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (!image.isNull()) {
      const QPixmap pixmap = QPixmap::fromImage(image);
      // A negative result from the bitmap copy falls back to Qt's own setPixmap. isSuccess is 1 on
      // both paths; it stays 0 when the clipboard holds no image or one that decodes to null.
      if (desktop::copyImageAsBitmap(pixmap.toImage()) < 0) clipboard->setPixmap(pixmap);
      success = 1;
    }
  }
  const QJsonObject reply{{"idReq", idReq}, {"isSuccess", success}};
  ResponseQueue::instance()->push("cap:convertBitmap",
                                  QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
  endAction();
}

// A reply is sent even when the clipboard holds no URLs: for idReq "7" it is then
// {"idReq":"7","urls":[]}, so the requester can match it to its request.
void MainWindow::onActionGetDataFromClipboard(QString idReq) {
  QJsonArray urls;
  QClipboard* clipboard = QApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  if (data && data->hasUrls()) {
    for (const QUrl& url : data->urls()) urls.append(url.toString());
  }
  const QJsonObject reply{{"idReq", idReq}, {"urls", urls}};
  ResponseQueue::instance()->push("cap:getClipboard",
                                  QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
  endAction();
}

void MainWindow::onActionMergePhoto(QString, QStringList) {}

// Written straight to standard output, not through ResponseQueue. Changes made by this tool, such
// as the setPixmap above, raise the same signal.
void MainWindow::onClipboardChange() { writeStdoutLine("orlix:clipboard@datachange"); }

void MainWindow::onEventOS(int ev) {
  // Only a change of status is reported: 2, 2, 3 gives two replies, "2" and "3". As lastStatus_
  // starts at -1, a first status of -1 is dropped as well.
  if (ev == lastStatus_) return;
  lastStatus_ = ev;
  ResponseQueue::instance()->push("cap:osEvent", QString::number(ev));
}

}  // namespace shot
