/*
 * Writes images to disk, measures text and prepares pixmaps, and passes clipboard and window calls
 * on to the platform layer. saveImage ties the file half together: it takes a path or asks the
 * replaceable chooser, which starts from defaultSaveName, then leaves the writing to
 * writeImageRegion. That chooser is the one setting a caller can change between calls.
 */
#include "capture_tool/common/tool_utils.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRegularExpression>
#include <QWidget>

#include <cmath>

#include "capture_tool/common/logger.h"
#include "platform/desktop/clipboard.h"
#include "platform/desktop/foreground.h"
#include "platform/desktop/standard_folders.h"

// A null result handed on to saveImage would open the dialog there, so test it first.
QString lastScreenshotPath() {
  const QString pictures = desktop::picturesFolder();
  if (pictures.isEmpty()) return QString();
  return pictures + "/orlix_last_screenshot.png";
}

QString defaultSaveName() {
  QString folder = desktop::picturesFolder();
  if (folder.isEmpty()) folder = QDir::currentPath();
  return folder + "/screenshot_" + QString::number(QDateTime::currentSecsSinceEpoch()) + "." + "png";
}

// An invalid region, such as a default QRect, means the whole image. A null image fails before the
// writer is asked.
bool writeImageRegion(const QString& path, const QImage& image, const QRect& region) {
  const QImage part = region.isValid() ? image.copy(region) : image;
  QImageWriter writer(path);
  if (part.isNull() || !writer.write(part)) {
    Logger::instance()->fatal(logLine("ToolUtils", "saveImage",
                                      "image not written to " + path + ": " + writer.errorString()));
    return false;
  }
  return true;
}

namespace {

QString chooseWithDialog(QWidget* parent, const QString& proposed) {
    QFileDialog dialog(parent, "Save as", proposed);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList types;
    for (const QByteArray& type : QImageWriter::supportedMimeTypes()) types << QString::fromLatin1(type);
    dialog.setMimeTypeFilters(types);
    dialog.selectMimeTypeFilter("image/png");
    // The writer takes its format from the suffix, so a name typed without one needs this.
    dialog.setDefaultSuffix("png");
    dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
}

// Returned by reference so that setSaveFileChooser can replace the stored function.
SaveFileChooser& saveFileChooser() {
  static SaveFileChooser chooser = chooseWithDialog;
  return chooser;
}

}  // namespace

// An empty function brings the dialog back, so the stored chooser can be called without a check.
void setSaveFileChooser(SaveFileChooser chooser) { saveFileChooser() = chooser ? chooser : chooseWithDialog; }

QString saveImage(QWidget* parent, const QString& path, const QImage& image, const QRect& region) {
  QString target = path;
  // Only a null path asks the user; an empty but non-null one is taken as given.
  if (target.isNull()) {
    target = saveFileChooser()(parent, defaultSaveName());
    if (target.isNull()) return QString();
  }
  // A write that failed gives no path: its callers would otherwise report a file that is not there as saved.
  if (!writeImageRegion(target, image, region)) return QString();
  return target;
}

// The platform layer puts the image on the clipboard as a bitmap image (this desktop's counterpart of a
// device-independent bitmap), and falls back to the toolkit's clipboard.
void copyImageToClipboard(const QImage& image) { desktop::copyImageToClipboard(image); }
bool forceForeground(QWidget* window) { return desktop::forceForeground(window); }
void bringWindowToTop(QWidget* window) { desktop::bringWindowToTop(window); }

// A carriage return with its line feed counts as one break, because the pair is tried before the
// lone carriage return. Empty text gives one empty line.
QStringList splitLines(const QString& text) {
  static const QRegularExpression kBreaks("\n|\r\n|\r");
  return text.split(kBreaks);
}

// Three lines at a font height of 15 give 45; empty text still takes one line's height.
QSize textBlockSize(const QString& text, const QFont& font) {
  const QStringList lines = splitLines(text);
  const QFontMetrics metrics(font);
  int width = 0;
  for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
  return QSize(width, lines.size() * metrics.height());
}

// The colour name has the form #rrggbb, so an alpha value is dropped.
QString textStyleSheet(int pointSize, const QColor& color) {
  return "font: " + QString::number(pointSize) + "pt; color: " + color.name() +
         "; padding-left:0; padding-top:0; padding-bottom:0; padding-right:0";
}

QString pointText(int a, int b) { return QString::number(a) + "," + QString::number(b); }

QString rectText(const QRect& r) {
  QString text;
  // The temporary QDebug flushes into the string when it is destroyed at the end of this
  // statement.
  QDebug(&text).nospace() << r;
  return text;
}

QRect boundingRect(const QRect& a, const QRect& b) {
  const int left = std::min(a.left(), b.left());
  const int top = std::min(a.top(), b.top());
  const int right = std::max(a.right(), b.right());
  const int bottom = std::max(a.bottom(), b.bottom());
  return QRect(left, top, right - left, bottom - top);
}

// The right angle is at (x - 2, y - 4): for (100, 50) the corners are (90, 46), (98, 46) and (98,
// 38).
void drawCornerTriangle(QPainter* painter, int x, int y, const QColor& color) {
  QPolygon triangle;
  triangle << QPoint(x - 10, y - 4) << QPoint(x - 2, y - 4) << QPoint(x - 2, y - 12);
  QPainterPath path;
  path.addPolygon(triangle);
  path.closeSubpath();
  painter->fillPath(path, QBrush(color, Qt::SolidPattern));
}

// The caller owns the result. Sides are cut to whole pixels, so 101x51 at 0.5 asks for 50x25, and
// keeping the ratio may shorten one side further.
QPixmap* scalePixmap(const QPixmap* source, float zoom) {
  const int w = int(std::floor(float(source->width()) * zoom));
  const int h = int(std::floor(float(source->height()) * zoom));
  return new QPixmap(source->scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QPixmap cropPixmap(const QPixmap* source, QRect r) {
  // A rectangle reaching outside the source gives a smaller result; one wholly outside gives a
  // null pixmap, on which no painter could start.
  r = r.intersected(source->rect());
  QPixmap out(r.size());
  if (r.isEmpty()) return out;
  // A new pixmap's pixels are undefined, and a translucent source would blend with them.
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.drawPixmap(QPoint(0, 0), *source, r);
  return out;
}

QPixmap loadPixmap(const QString& path) {
  QImageReader reader(path);
  // The content decides, so a file with a misleading suffix still loads.
  reader.setDecideFormatFromContent(true);
  const QImage image = reader.read();
  return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QPen scaledPen(const QPen& pen, float factor) {
  QPen out(pen);
  out.setWidthF(pen.widthF() * factor);
  return out;
}
