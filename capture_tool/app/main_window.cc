#include "capture_tool/app/main_window.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QUrl>

#include <memory>

#include "capture_tool/app/single_app.h"
#include "capture_tool/app/window_rects.h"
#include "capture_tool/common/drop_log.h"
#include "capture_tool/common/editor_window_info.h"
#include "capture_tool/common/language_manager.h"
#include "capture_tool/common/logger.h"
#include "capture_tool/common/object_listen_manager.h"
#include "capture_tool/common/response_queue.h"
#include "capture_tool/common/signal_sender.h"
#include "capture_tool/common/tool_utils.h"
#include "capture_tool/image_editor/ie_context.h"
#include "capture_tool/image_editor/image_editor_handler.h"
#include "capture_tool/long_page/long_page.h"
#include "capture_tool/screen_capture/app_context.h"

using NS_ScrollCaptureApp::IEApplicationContext;
using NS_ScrollCaptureApp::SelectorWidget;

namespace {
QString compact(const QJsonObject& object) {
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString idReqData(const QString& idReq) {
  QJsonObject data;
  data.insert("idReq", idReq);
  return compact(data);
}

QString debugText(const QRect& r) {
  QString text;
  QDebug(&text).nospace() << r;
  return text;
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
  connectEvents();
}

MainWindow::~MainWindow() { delete selector_.data(); }

void MainWindow::connectEvents() {
  logFatal(this, "connectEvents", "Connecting communication module & app ...");
  ApplicationContext* c = ApplicationContext::instance();
  ResponseQueue* q = ResponseQueue::instance();
  connect(c, &ApplicationContext::onDoneClicked, this, [](int w, int h) { sendAcceptScrs(w, h); });
  connect(c, &ApplicationContext::onCopyClicked, this, [q](int w, int h) { q->push("cap:copyScrs", sizeText(w, h)); });
  connect(c, &ApplicationContext::onSend2MeClicked, this,
          [q](int w, int h) { q->push("cap:send2meScrs", sizeText(w, h)); });
  connect(c, &ApplicationContext::onSaveClicked, this, [q](QString path) { q->push("cap:saveScrs", path); });
  connect(c, &ApplicationContext::onForwardClicked, this, [q](QString path) { q->push("cap:forwardScrs", path); });
  connect(c, &ApplicationContext::onAppClose, this, [this] {
    endAction();
    hide();
  });
}

void MainWindow::endAction() {
  listenNext();
  ResponseQueue::instance()->push("cap:quitAction", QString());
}

void MainWindow::onActionCapture(QString language, bool enableSend2Me, bool enableAccept) {
  logFatal(this, "onActionCapture", "Single-screen capture started");
  ApplicationContext::setLanguage(language);
  ApplicationContext* context = ApplicationContext::instance();
  context->setFunctionButtonEnabled(2, enableSend2Me);
  context->setFunctionButtonEnabled(5, enableAccept);
  move(-9999, -9999);
  show();
  if (!context->isCapturing()) {
    collectAllWindowRects();
    context->init(windowRects());
  }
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

void MainWindow::onActionCaptureMulti(QString, bool, bool, QRect rect, QString idReq) {
  logFatal(this, "onActionCaptureMulti", "Multi-screen capture started");
  logDebug(this, "onActionCaptureMulti", "The hole Rect:" + debugText(rect));
  // A new session replaces a frame that is still open.
  if (selector_) closeSelector(selector_);
  auto* selector = new SelectorWidget(rect, nullptr);
  selector_ = selector;
  selector->setRequestId(idReq);
  selector->show();
  IEApplicationContext* editor = IEApplicationContext::instance();
  // The session's id stays here (and in its frame) until the session's own editor opens and takes it: an editor
  // "orlix:editPhoto" opened keeps its own (none), so closing it does not end this session, and ending this
  // session does not close that editor.
  longPageId_ = idReq;
  // The frame is the context of its connections: they end with it.
  connect(selector, &SelectorWidget::editButtonClickedEvent, selector, [this, selector](QPixmap* pixmap) {
    std::unique_ptr<QPixmap> image(pixmap);
    // An editor still open is asked about first, as for a new photo; unanswered, the frame stays.
    if (!NS_ScrollCaptureApp::ImageEditorHandler::instance()->askToCloseEditor()) return;
    closeSelector(selector);
    IEApplicationContext* context = IEApplicationContext::instance();
    context->setSessionId(longPageId_);
    longPageId_.clear();
    context->init(*image);
    context->showEditor();
  });
  connect(selector, &SelectorWidget::forwardClicked, selector,
          [this, selector, idReq](QPixmap* pixmap) { forwardLongPage(selector, idReq, pixmap); });
  connect(selector, &SelectorWidget::exitClicked, selector, [this, selector] {
    logDebug(this, "onActionCaptureMulti", "- exit clicked");
    closeSelector(selector);
    quitLongPage();
  });
  connect(editor, &IEApplicationContext::onPageCaptured, selector, [this, selector] {
    logDebug(this, "onActionCaptureMulti", " - SCApplicationContext::onPageCaptured() is fired");
    selector->onPageCaptured();
  });
}

void MainWindow::closeSelector(SelectorWidget* selector) {
  if (!selector) return;
  disconnect(IEApplicationContext::instance(), nullptr, selector, nullptr);
  selector->hide();
  selector->deleteLater();
}

void MainWindow::quitLongPage() {
  const QString id = longPageId_;
  longPageId_.clear();
  if (id.isEmpty()) {
    listenNext();
  } else {
    onActionDoneCapMulti(id);
  }
}

void MainWindow::forwardLongPage(SelectorWidget* selector, const QString& idReq, QPixmap* pixmap) {
  std::unique_ptr<QPixmap> image(pixmap);
  const QString last = lastScreenshotPath();
  if (!last.isNull()) QDir().mkpath(QFileInfo(last).absolutePath());
  const QString path = saveImage(selector, last, image->toImage(), image->rect());
  closeSelector(selector);
  if (longPageId_ == idReq) longPageId_.clear();
  if (path.isNull()) {
    // Nothing was written: the session ends as if cancelled, which also reads the next line (ending it with no
    // reply would leave the tool reading nothing more).
    logFatal(this, "forwardLongPage", "The long-page image was not saved");
    onActionDoneCapMulti(idReq);
    return;
  }
  ResponseQueue* q = ResponseQueue::instance();
  q->push("cap:captureMultiDone", idReqData(idReq));
  listenNext();
  q->push("cap:forwardScrs", path);
  listenNext();
  q->push("cap:quitAction", QString());
}

void MainWindow::onActionCaptureDoneAPage(QString idReq, bool) {
  logDebug(this, "onActionCaptureDoneAPage", QString());
  // Without a session (none started, or it ended) a notice is dropped and the next line read: it must not end
  // an editor that "orlix:editPhoto" opened, and nothing else would request a line.
  if (!selector_ && longPageId_.isEmpty()) {
    // The client's notice: at most one line a second, with the count of those held back and a bounded id.
    uint64_t heldBack = 0;
    if (DropLog::note("page notification without a session", heldBack)) {
      Logger::instance()->write(Logger::WARN,
                                logLine(metaObject()->className(), "onActionCaptureDoneAPage",
                                        "No long-page session; page notification dropped: " + idReq.left(200) +
                                            DropLog::heldBackSuffix(heldBack)));
    }
    listenNext();
    return;
  }
  if (idReq == longPageId_) {
    IEApplicationContext::instance()->pageCaptured();
    return;
  }
  // Another id ends the session; its frame goes too rather than staying on screen with nothing behind it.
  closeSelector(selector_);
  quitLongPage();
}

void MainWindow::onActionRequestCaptureAPage(QString idReq) {
  ResponseQueue::instance()->push("cap:captureAPage", idReqData(idReq));
  listenNext();
}

void MainWindow::onActionDoneCapMulti(QString idReq) {
  ResponseQueue::instance()->push("cap:captureMultiDone", idReqData(idReq));
  listenNext();
}

void MainWindow::onActionOpenEditPhoto(QString idReq, QString localImg, QString linkImg, QString title,
                                       QString infoWindow) {
  move(-9999, -9999);
  show();
  EditorWindowInfo::instance()->readInfo(infoWindow);
  NS_ScrollCaptureApp::ImageEditorHandler::instance()->openPhoto(idReq, localImg, linkImg, title, this);
}

// Other programs change the clipboard at any rate, also while the chat client reads nothing (during a capture):
// back-to-back notices that wait unread are one.
void MainWindow::onClipboardChange() {
  ResponseQueue::instance()->pushUnlessWaiting("orlix:changeDataClipboard", QString());
}

void MainWindow::onEventOS(int ev) {
  if (ev == lastOsEvent_) return;
  lastOsEvent_ = ev;
  ResponseQueue::instance()->push("cap:osEvent", QString::number(ev));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  logFatal(this, "closeEvent", " - quit using Alt+F4");
  event->accept();
}
