#include "capture_tool/app/main_window.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QUrl>

#include "capture_tool/app/single_app.h"
#include "capture_tool/common/editor_window_info.h"
#include "capture_tool/common/language_manager.h"
#include "capture_tool/common/logger.h"
#include "capture_tool/common/object_listen_manager.h"
#include "capture_tool/common/response_queue.h"
#include "capture_tool/common/signal_sender.h"
#include "capture_tool/common/tool_utils.h"
#include "capture_tool/image_editor/image_editor_handler.h"
#include "capture_tool/screen_capture/app_context.h"

namespace {
QString compact(const QJsonObject& object) {
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowFlags(Qt::Tool);
  setFixedSize(5, 5);
  move(-9999, -9999);
  SignalSender* s = SignalSender::instance();
  connect(s, &SignalSender::actionCapture, this, &MainWindow::onActionCapture);
  connect(s, &SignalSender::actionConvertDataInClipboard, this, &MainWindow::onActionConvertDataInClipboard);
  connect(s, &SignalSender::actionGetDataFromClipboard, this, &MainWindow::onActionGetDataFromClipboard);
  connect(s, &SignalSender::actionCaptureMulti, this, &MainWindow::onActionCaptureMulti);
  connect(s, &SignalSender::actionCaptureMultiDoneAPage, this, &MainWindow::onActionCaptureDoneAPage);
  connect(s, &SignalSender::actionReqCaptureAPage, this, &MainWindow::onActionRequestCaptureAPage);
  connect(s, &SignalSender::actionReqCaptureMultiDone, this, &MainWindow::onActionDoneCapMulti);
  connect(s, &SignalSender::actionOpenEditPhoto, this, &MainWindow::onActionOpenEditPhoto);
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    connect(clipboard, &QClipboard::dataChanged, this, &MainWindow::onClipboardChange);
  }
  MyNativeEventFilter::instance()->registerSessionNotification(this);
  connect(s, &SignalSender::eventOS, this, &MainWindow::onEventOS);
  connectCaptureReplies();
}

void MainWindow::connectCaptureReplies() {
  ApplicationContext* c = ApplicationContext::instance();
  ResponseQueue* q = ResponseQueue::instance();
  connect(c, &ApplicationContext::onDoneClicked, this, [](int w, int h) { sendAcceptScrs(w, h); });
  connect(c, &ApplicationContext::onCopyClicked, this, [q](int w, int h) { q->push("cap:copyScrs", sizeText(w, h)); });
  connect(c, &ApplicationContext::onSend2MeClicked, this,
          [q](int w, int h) { q->push("cap:send2meScrs", sizeText(w, h)); });
  connect(c, &ApplicationContext::onSaveClicked, this, [q](QString path) { q->push("cap:saveScrs", path); });
  connect(c, &ApplicationContext::onForwardClicked, this, [q](QString path) { q->push("cap:forwardScrs", path); });
  connect(c, &ApplicationContext::onAppClose, this, &MainWindow::endAction);
}

void MainWindow::endAction() {
  listenNext();
  ResponseQueue::instance()->push("cap:quitAction", QString());
}

void MainWindow::onActionCapture(QString language, bool enableSend2Me, bool enableAccept) {
  logFatal(this, "onActionCapture", "Single-screen capture started");
  LanguageManager::setLanguage(language);
  ApplicationContext* context = ApplicationContext::instance();
  context->setFunctionButtonEnabled(2, enableSend2Me);
  context->setFunctionButtonEnabled(5, enableAccept);
  move(-9999, -9999);
  show();
  if (!context->isCapturing()) context->init({});
  if (QWidget* surface = context->surface()) forceForeground(surface);
}

void MainWindow::onActionConvertDataInClipboard(QString idReq) {
  int isSuccess = 0;
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
  if (data && data->hasImage()) {
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (!image.isNull()) {
      copyImageToClipboard(image);
      isSuccess = 1;
    }
  }
  QJsonObject reply;
  reply.insert("idReq", idReq);
  reply.insert("isSuccess", isSuccess);
  ResponseQueue::instance()->push("cap:convertBitmap", compact(reply));
  endAction();
}

void MainWindow::onActionGetDataFromClipboard(QString idReq) {
  QJsonArray urls;
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
  if (data && data->hasUrls()) {
    for (const QUrl& url : data->urls()) urls.append(url.toString());
  }
  QJsonObject reply;
  reply.insert("idReq", idReq);
  reply.insert("urls", urls);
  ResponseQueue::instance()->push("cap:getClipboard", compact(reply));
  endAction();
}

void MainWindow::onActionCaptureMulti(QString language, bool, bool, QRect, QString) {
  LanguageManager::setLanguage(language);
  // The long-page capture is not part of this build: the session ends at once.
  logFatal(this, "onActionCaptureMulti", "Long-page capture is not available");
  listenNext();
}

void MainWindow::onActionCaptureDoneAPage(QString, bool) { listenNext(); }

void MainWindow::onActionRequestCaptureAPage(QString idReq) {
  QJsonObject reply;
  reply.insert("idReq", idReq);
  ResponseQueue::instance()->push("cap:captureAPage", compact(reply));
  listenNext();
}

void MainWindow::onActionDoneCapMulti(QString idReq) {
  QJsonObject reply;
  reply.insert("idReq", idReq);
  ResponseQueue::instance()->push("cap:captureMultiDone", compact(reply));
  listenNext();
}

void MainWindow::onActionOpenEditPhoto(QString idReq, QString localImg, QString linkImg, QString title,
                                       QString infoWindow) {
  move(-9999, -9999);
  show();
  EditorWindowInfo::instance()->readInfo(infoWindow);
  NS_ScrollCaptureApp::ImageEditorHandler::instance()->openPhoto(idReq, localImg, linkImg, title, this);
}

void MainWindow::onClipboardChange() { ResponseQueue::instance()->push("orlix:changeDataClipboard", QString()); }

void MainWindow::onEventOS(int ev) {
  if (ev == lastOsEvent_) return;
  lastOsEvent_ = ev;
  ResponseQueue::instance()->push("cap:osEvent", QString::number(ev));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  logFatal(this, "closeEvent", " - quit using Alt+F4");
  event->accept();
}
