#include "capture_tool/image_editor/image_editor_handler.h"

#include <QMessageBox>
#include <QPushButton>

#include "capture_tool/common/drop_log.h"
#include "capture_tool/common/language_manager.h"
#include "capture_tool/common/logger.h"
#include "capture_tool/common/response_queue.h"
#include "capture_tool/common/tool_utils.h"
#include "capture_tool/image_editor/ie_context.h"
#include "capture_tool/image_editor/ie_windows.h"

namespace NS_ScrollCaptureApp {

ImageEditorHandler* ImageEditorHandler::instance() {
  static ImageEditorHandler* handler = new ImageEditorHandler();
  return handler;
}

ImageEditorHandler::ImageEditorHandler() : context_(IEApplicationContext::instance()) {
  connect(context_, &IEApplicationContext::onDone, this, [](int w, int h) { sendAcceptScrs(w, h); });
  connect(context_, &IEApplicationContext::onCopyClicked, this, &ImageEditorHandler::sendCopyScrs);
  connect(context_, &IEApplicationContext::onForwardClicked, this,
          [](QString path) { ResponseQueue::instance()->push("cap:forwardScrs", path); });
  connect(context_, &IEApplicationContext::onAppClosed, this, [this] {
    if (hiddenWindow_) hiddenWindow_->hide();
  });
}

void ImageEditorHandler::sendCopyScrs(int w, int h) { ResponseQueue::instance()->push("cap:copyScrs", sizeText(w, h)); }

void ImageEditorHandler::openPhoto(const QString& idReq, const QString& localImg, const QString&,
                                   const QString& title, QWidget* window) {
  hiddenWindow_ = window;
  logDebug(this, "openPhoto", "Download the online image");
  logFatal(this, "openPhoto", "Image editor started: " + idReq);
  if (context_->isActive()) {
    askSaveAndReopen(localImg, title);
  } else {
    startImageEditor(localImg, title);
  }
}

bool ImageEditorHandler::startImageEditor(const QString& localImg, const QString& title) {
  const QPixmap image = loadPixmap(localImg);
  if (image.isNull()) {
    // The path is the client's: at most one line a second, with the count of those held back and a bounded path.
    uint64_t heldBack = 0;
    if (DropLog::note("image cannot be opened", heldBack)) {
      Logger::instance()->write(Logger::WARN,
                                logLine(metaObject()->className(), "startImageEditor",
                                        "Image cannot be opened: " + localImg.left(200) +
                                            DropLog::heldBackSuffix(heldBack)));
    }
    return false;
  }
  if (context_->isActive()) {
    logFatal(this, "startImageEditor", "Editor should not be active !");
    return false;
  }
  context_->init(image);
  context_->showEditor();
  context_->setWindowTitle(title);
  return true;
}

void ImageEditorHandler::askSaveAndReopen(const QString& localImg, const QString& title) {
  pendingImage_ = localImg;
  pendingTitle_ = title;
  // The reader goes on while the question is open, so a further photo arrives inside its loop: it only takes the
  // waiting request's place (a second question could close the editor that owns the first).
  if (asking_) return;
  if (!askToCloseEditor()) return;  // the open editor stays and the new image is dropped
  startImageEditor(pendingImage_, pendingTitle_);
}

bool ImageEditorHandler::askToCloseEditor() {
  if (!context_->isActive()) return true;
  if (asking_) return false;
  asking_ = true;
  // On the heap: whatever the question's loop runs may end the editor window, and the box with it.
  QPointer<QMessageBox> box = new QMessageBox(context_->baseWidget());
  if (hiddenWindow_) hiddenWindow_->show();
  box->setText(LanguageManager::getText("KEY_HINT_SAVE_EDITING_IMAGE"));
  box->setWindowTitle("Orlix");
  QPushButton* save = box->addButton(LanguageManager::getText("SAVE_NO_SHORTCUT"), QMessageBox::ActionRole);
  QPushButton* discard = box->addButton(LanguageManager::getText("NOT_SAVE"), QMessageBox::NoRole);
  if (context_->baseWidget()) bringWindowToTop(context_->baseWidget());
  box->exec();
  QAbstractButton* clicked = box ? box->clickedButton() : nullptr;
  delete box;
  asking_ = false;
  if (clicked == save) {
    // A save the user cancels (or that fails) keeps the editor with its edits: the new image is then dropped,
    // as when the question is closed.
    context_->executeSaveFunction();
  } else if (clicked == discard) {
    context_->quitApp();
  }
  return !context_->isActive();
}

}  // namespace NS_ScrollCaptureApp
