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
  // False (logged, the hidden window closed) when the image cannot be opened or an editor is open.
  bool startImageEditor(const QString& localImg, const QString& title);
  void askSaveAndReopen(const QString& localImg, const QString& title);
  void sendCopyScrs(int w, int h);

 private:
  ImageEditorHandler();
  QPointer<QWidget> hiddenWindow_;
  IEApplicationContext* context_;
};

}  // namespace NS_ScrollCaptureApp
