// Image output, window and drawing helpers shared by the capture window, the image editor and the widgets.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QPainter;
class QWidget;

// The pictures folder followed by "/orlix_last_screenshot.png"; null when the system names no pictures folder.
QString lastScreenshotPath();
// The pictures folder (or the current folder) + "/screenshot_<seconds>.png".
QString defaultSaveName();
// Saves the region of the image to `path` (format from its suffix), or, with a null path, to a file chosen in a
// "Save as" dialog. Returns the path written; null when the dialog was cancelled or the write failed.
QString saveImage(QWidget* parent, const QString& path, const QImage& image, const QRect& region);
// Chooses the file of a "Save as"; returns a null path when cancelled. The default opens the dialog.
using SaveFileChooser = std::function<QString(QWidget* parent, const QString& proposed)>;
// Test seam: answers the "Save as" in place of the dialog.
void setSaveFileChooser(SaveFileChooser chooser);
// Writes the region of the image to the path; false (logged) when it could not be written.
bool writeImageRegion(const QString& path, const QImage& image, const QRect& region);

void copyImageToClipboard(const QImage& image);
bool forceForeground(QWidget* window);
void bringWindowToTop(QWidget* window);

QStringList splitLines(const QString& text);
QSize textBlockSize(const QString& text, const QFont& font);
QString textStyleSheet(int pointSize, const QColor& color);
QString pointText(int a, int b);
QString rectText(const QRect& r);
QRect boundingRect(const QRect& a, const QRect& b);
void drawCornerTriangle(QPainter* painter, int x, int y, const QColor& color);

QPixmap* scalePixmap(const QPixmap* source, float zoom);
QPixmap cropPixmap(const QPixmap* source, QRect r);
QPixmap loadPixmap(const QString& path);
QPen scaledPen(const QPen& pen, float factor);
