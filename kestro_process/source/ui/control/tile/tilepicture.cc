/*
 * Forwards the bar's paints to a kept picture and drops that picture when the style changes, so
 * that the new style sheet shows.
 */
#include "kestro_process/source/ui/control/tile/tilepicture.h"

#include <QEvent>
#include <QPainter>

namespace kestro_native {

TileBar::TileBar(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_NoSystemBackground); }

void TileBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  picture_.paint(this, &painter);
}

void TileBar::changeEvent(QEvent* event) {
  if (event->type() == QEvent::StyleChange) picture_.invalidate();
  QWidget::changeEvent(event);
}

}  // namespace kestro_native
