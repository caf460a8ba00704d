// Image and geometry helpers of both capture flows and of the tool's widgets.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

class QPainter;
class QWidget;

namespace desktop {
class DesktopGrabber;
}

// Union of the screens' geometries (global coordinates); an empty rectangle without screens.
QRect boundingRectOfScreens();
QRect boundingRectOfScreens(const QVector<QRect>& screens);
// The whole desktop over `bounds`, every screen drawn at its place; owned by the caller.
QPixmap* grabDesktop(const QRect& bounds);
QPixmap* grabDesktop(const QRect& bounds, const desktop::DesktopGrabber& grabber);
// Geometry of the screen with the smallest left edge (first on a tie); null without screens. Owned by the caller.
QRect* leftmostScreenGeometry();

// Smallest logical horizontal DPI of the screens / 96, computed once.
double screenScaleFactor();
QSize scaledSize(int w, int h);
int scaled(int v);

QPixmap* dimPixmap(const QPixmap& source);
void drawSelectionFrame(QPainter* painter, QRect r);
void paintSelectionView(QPainter* painter, const QPixmap* image, const QPixmap* dimmed, const QRect* selection);
// The area of `source` in blocks of `block` pixels, each the colour of its top-left pixel (black outside the
// source); owned by the caller.
QPixmap* pixelate(const QPixmap& source, QRect area, int block);
// Pixels of source pictures pixelate has converted so far in this process. Read by tests: the blur
// tests check that a redraw converts only its own area.
qint64 pixelateConvertedPixels();
QPixmap recoloredSvgPixmap(const QString& path, const QSize& size, const QString& color);
// The SVG text with the quoted value of every " fill=" replaced by `color`.
QString recolorSvgText(const QString& svg, const QString& color);

QString colorToHex(const QColor& color);
QString padLeft(const QString& text, int width);

void setBackgroundColor(QWidget* widget, const QColor& color);
void addDropShadow(QWidget* widget);

bool rectContains(const QRect& r, const QPoint& p);
bool rectsOverlap(const QRect& a, const QRect& b);
double distanceToRect(int x, int y, const QRect& r);
QRect translateRect(const QPoint& from, const QPoint& to, const QRect& r);
QRect* rectFromWinRect(int left, int top, int right, int bottom);
QString editModeName(int mode);
