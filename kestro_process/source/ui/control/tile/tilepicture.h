// A tile's bottom bar: its style-sheet background drawn from a picture, not by Qt on each of the
// frames' repaints.
#pragma once

#include <QWidget>

#include "kestro_process/source/ui/kit/widgetpicture.h"

namespace kestro_native {

class TileBar : public QWidget {  // no Q_OBJECT: a style sheet styles it as a plain QWidget
 public:
  explicit TileBar(QWidget* parent = nullptr);
  int draws() const { return picture_.draws(); }  // Read by tests.

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  WidgetPicture picture_;
};

}  // namespace kestro_native
