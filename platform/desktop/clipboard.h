// The system clipboard as the tools use it.
#pragma once

#include <QImage>

namespace desktop {

// Puts the image on the system clipboard as a bitmap image. 0 on success; -1 for a null image or when no
// clipboard is available.
int copyImageAsBitmap(const QImage& image);

// copyImageAsBitmap, and on failure the image as a pixmap through the toolkit's clipboard.
void copyImageToClipboard(const QImage& image);

}  // namespace desktop
