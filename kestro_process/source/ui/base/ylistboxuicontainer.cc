/*
 * Turns a left press that reaches the container into onClicked with the bound item's id, by
 * filtering the container's own events, and shrinks a row without a shown item to one pixel.
 */
#include "kestro_process/source/ui/base/ylistboxuicontainer.h"

#include <QEvent>
#include <QMouseEvent>

namespace kestro_native {

YListBoxUIContainer::YListBoxUIContainer(QWidget* parent) : QWidget(parent) { installEventFilter(this); }

bool YListBoxUIContainer::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    emit onClicked(itemId_);
  // The press is reported but not consumed, so its normal handling goes on.
  return QObject::eventFilter(watched, event);
}

QSize YListBoxUIContainer::collapseRow(QWidget* content) {
  const QSize thin(rowWidth(), 1);
  if (content) {
    content->setFixedSize(thin);
    content->hide();
  }
  setFixedSize(thin);
  return thin;
}

}  // namespace kestro_native
