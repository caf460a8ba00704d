// Connects the image editor to the chat client: opens "orlix:editPhoto" images and turns the editor's finishing
// signals into replies.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace NS_ScrollCaptureApp {

class IEApplicationContext;

class ImageEditorHandler : public QObject {
  Q_OBJECT
 public:
  static ImageEditorHandler* instance();
  void openPhoto(const QString& idReq, const QString& localImg, const QString& linkImg, const QString& title,
                 QWidget* window);
  // False (logged) when the image cannot be opened or an editor is open.
  bool startImageEditor(const QString& localImg, const QString& title);
  // Asks whether to save the open editor's image, then opens the new one. A request that arrives while the
  // question is open replaces the one waiting for it: the newest image is the one opened.
  void askSaveAndReopen(const QString& localImg, const QString& title);
  // True once no editor is open: none was, or the user answered the question and the editor closed (saved or
  // not). False when the question was closed, the save cancelled or failed, or a question is already open.
  bool askToCloseEditor();
  void sendCopyScrs(int w, int h);

 private:
  ImageEditorHandler();
  QPointer<QWidget> hiddenWindow_;
  IEApplicationContext* context_;
  bool asking_ = false;
  QString pendingImage_, pendingTitle_;
};

}  // namespace NS_ScrollCaptureApp
