// Texts over a video tile (names, the statistics overlay). Each frame's repaint of the picture
// beneath paints them again; they paint as a plain-text QLabel does, their background from a
// picture drawn once (Qt's own background paint is off) and the text laid out and shaped once
// until the text, font, rectangle or alignment change.
#pragma once

#include <QFont>
#include <QLabel>
#include <QRect>
#include <QString>
#include <QTextLayout>

#include <memory>

#include "kestro_process/source/ui/kit/widgetpicture.h"
#include "kestro_process/source/ui/kit/ybutton.h"

namespace kestro_native {

// The laid-out text of one label.
class TileTextCache {
 public:
  // Paints `label` (frame, then its plain text) as QLabel's paint does; false, having painted
  // nothing, when the label is not a case this covers (the caller paints it as QLabel).
  bool paint(QLabel* label);

  // The label's style changed (QWidget::changeEvent).
  void changed(QEvent* event);
  // The background of a label this does not cover, before QLabel paints the rest.
  static void paintUncached(QLabel* label);

  // Test seam: how many times the text was laid out, and the background picture drawn.
  int layouts() const { return layouts_; }
  int draws() const { return picture_.draws(); }

 private:
  bool layOut(const QString& text, const QFont& font, const QRect& rect, int flags, int dpi);

  // The last text checked for right-to-left, tabs and length variants, and whether it has none.
  QString checkedText_;
  bool checkedValid_ = false;
  bool checkedPlain_ = false;
  QString text_;
  QFont font_;
  QRect rect_;
  int flags_ = 0;
  int dpi_ = 0;
  bool valid_ = false;
  std::unique_ptr<QTextLayout> layout_;
  qreal yOffset_ = 0;
  bool clip_ = false;
  int layouts_ = 0;
  WidgetPicture picture_;
};

// A tile's name: elided to the tile by the tile.
class TileNameLabel : public YTextLabel {
 public:
  explicit TileNameLabel(QWidget* parent = nullptr);
  int layouts() const { return cache_.layouts(); }  // Read by tests.
  int draws() const { return cache_.draws(); }      // Read by tests.

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  TileTextCache cache_;
};

// The tile's statistics overlay.
class TileStatsLabel : public QLabel {
 public:
  explicit TileStatsLabel(QWidget* parent = nullptr);
  int layouts() const { return cache_.layouts(); }  // Read by tests.
  int draws() const { return cache_.draws(); }      // Read by tests.

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  TileTextCache cache_;
};

}  // namespace kestro_native
