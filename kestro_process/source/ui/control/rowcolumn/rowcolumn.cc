#include "kestro_process/source/ui/control/rowcolumn/rowcolumn.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace kestro_native {

RowColumn::RowColumn(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  content_ = new QWidget();
  content_->setObjectName("row_column_content");
  content_->setStyleSheet("QWidget#row_column_content {background: transparent;}");
  layout_ = new QVBoxLayout(content_);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->addStretch(1);
  setWidget(content_);
  viewport()->setAutoFillBackground(false);
  content_->setAutoFillBackground(false);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { checkRange(); });
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { checkRange(); });
}

void RowColumn::insertRow(int index, QWidget* row) {
  index = qBound(0, index, rows_.size());
  rows_.insert(index, row);
  layout_->insertWidget(index, row);
  row->show();
  checkRange();
}

QWidget* RowColumn::takeRow(int index) {
  if (index < 0 || index >= rows_.size()) return nullptr;
  QWidget* row = rows_.takeAt(index);
  layout_->removeWidget(row);
  row->hide();
  row->setParent(nullptr);
  checkRange();
  return row;
}

void RowColumn::clearRows() {
  for (QWidget* row : rows_) {
    layout_->removeWidget(row);
    delete row;
  }
  rows_.clear();
  checkRange();
}

bool RowColumn::atBottom() const {
  const QScrollBar* bar = verticalScrollBar();
  return bar->value() >= bar->maximum();
}

void RowColumn::scrollToBottom() {
  content_->adjustSize();
  layout_->activate();
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  checkRange();
}

void RowColumn::scrollToTop() {
  verticalScrollBar()->setValue(0);
  checkRange();
}

QPair<int, int> RowColumn::visibleRange() const {
  if (rows_.isEmpty()) return {-1, -1};
  const int top = verticalScrollBar()->value();
  const int bottom = top + viewport()->height();
  int first = -1, last = -1;
  for (int i = 0; i < rows_.size(); ++i) {
    const QRect r = rows_[i]->geometry();
    if (r.bottom() < top || r.top() > bottom) continue;
    if (first < 0) first = i;
    last = i;
  }
  if (first < 0) return {0, 0};
  return {first, last};
}

void RowColumn::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  checkRange();
}

void RowColumn::checkRange() {
  const QPair<int, int> range = visibleRange();
  if (range == lastRange_) return;
  lastRange_ = range;
  emit viewportRangeChanged(range.first, range.second);
}

}  // namespace kestro_native
