/*
 * Offers an image to other programs through the system clipboard, with a pixmap as the second
 * attempt when the first reports failure.
 */
#include "platform/desktop/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPixmap>

namespace desktop {

int copyImageAsBitmap(const QImage& image) {
  if (image.isNull()) return -1;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return -1;
  // This mode is the copy-and-paste clipboard, not X11's middle-click selection.
  clipboard->setImage(image, QClipboard::Clipboard);
  return 0;
}

void copyImageToClipboard(const QImage& image) {
  if (copyImageAsBitmap(image) == 0) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard) clipboard->setPixmap(QPixmap::fromImage(image), QClipboard::Clipboard);
}

}  // namespace desktop
