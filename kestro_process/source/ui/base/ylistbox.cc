/*
 * Shows a model's items as real child widgets laid over a QListView whose delegate paints nothing.
 * Scrolling, resizing, showing and model or item changes can lead to onItemModelChanged(), which
 * binds containers to the rows in view, places them by their measured heights and releases the
 * rest. visibleRows_ maps item ids to the containers in use and freeRows_ keeps spare ones.
 * anchorRow_ and anchorY_ hold the topmost placed row and its y, from which the scroll value is
 * corrected when measured heights differ from the default. A model and a prototype must both be
 * set before any row appears.
 */
#include "kestro_process/source/ui/base/ylistbox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

#include "kestro_process/source/kestro_process/processglobals.h"
#include "kestro_process/source/ui/kit/uiwidgetregistry.h"
#include "orlix_call_process/source/ui/control/verticalscrollbar.h"

namespace kestro_native {

AbstractYListBox::AbstractYListBox(QWidget* parent) : QListView(parent) { setObjectName("DefaultListBox"); }

void AbstractYListBox::selectionChanged(const QItemSelection& selected, const QItemSelection&) {
  onSelectionChanged(selected);
}

int nextListBoxId() {
  static std::atomic<int> next{1};
  return next.fetch_add(1);
}

YListBoxBase::YListBoxBase(QWidget* parent, const QSize& defaultRowSize, bool reuseRows, int listId)
    : AbstractYListBox(parent), listId_(listId), reuseRows_(reuseRows) {
  qRegisterMetaType<QList<qint64>>("QList<qint64>");
  // A view does not own its item delegate, so the destructor deletes this one.
  delegate_ = new YItemDelegate();
  delegate_->setDefaultSize(defaultRowSize.width(), defaultRowSize.height());
  setItemDelegate(delegate_);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With per-pixel scrolling the bar's value is a pixel offset, which the comparisons of summed
  // row heights with verticalOffset() rely on.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &YListBoxBase::onScrollValueChange);
  // Lays out all items in one go, so indexAt() and visualRect() are complete once
  // executeDelayedItemsLayout() returns.
  setLayoutMode(QListView::SinglePass);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  stopScrollTimer_.setInterval(kStopScrollMs);
  // Once 200 ms after the last layout: the rows hear it first, then the owner.
  connect(&stopScrollTimer_, &QTimer::timeout, this, [this] {
    onStopScroll();
    emit sigStopScroll();
  });
  overlay_ = new VerticalScrollbar(this, verticalScrollBar());
  overlay_->setMinimumHandle(40);
  overlay_->setRightMargin(0);
  overlay_->setTransparent(false);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

YListBoxBase::~YListBoxBase() {
  delegate_->clearRowSizes();
  setItemDelegate(nullptr);
  delete delegate_;
  delegate_ = nullptr;
  model_ = nullptr;
  prototype_ = nullptr;
  anchorY_ = 0;
  const auto placed = visibleRows_.values();
  visibleRows_.clear();
  qDeleteAll(placed);
  const auto free = freeRows_;
  freeRows_.clear();
  qDeleteAll(free);
  disconnect(verticalScrollBar(), &QScrollBar::valueChanged, this, &YListBoxBase::onScrollValueChange);
  stopScrollTimer_.stop();
  UiWidgetRegistry::instance()->removeRowsFrom(listId_);
}

BaseYListBoxDataItem* YListBoxBase::itemOfRow(int row) const {
  if (!model_ || row < 0 || row >= model_->rowCount()) return nullptr;
  return AbstractItemModel::dataItem(model_->index(row, 0));
}

// ---- configuration ----

void YListBoxBase::setModelBase(AbstractItemModel* model) {
  if (!model) return;
  delegate_->clearRowSizes();
  // Done while model_ is still the old one: the release looks up the old items through it to
  // disconnect them.
  releaseRowsExcept({});
  if (model_) {
    disconnect(model_, &AbstractItemModel::onToBeRemoveItem, this, &YListBoxBase::onToBeRemoveItem);
    disconnect(model_, &AbstractItemModel::onRemoveItem, this, &YListBoxBase::onRemoveItem);
    disconnect(model_, &AbstractItemModel::onAddItem, this, &YListBoxBase::onAddItem);
    disconnect(model_, &AbstractItemModel::onItemModelChanged, this, &YListBoxBase::onItemModelChanged);
    resetScroll();
  }
  model_ = model;
  anchorRow_ = -1;
  anchorY_ = 0;
  layoutFromTop_ = contentEndsAbove_ = repositionExisting_ = false;
  currentRow_ = -1;
  layoutFrozen_ = false;
  pendingHitTop_ = pendingHitBottom_ = false;
  connect(model_, &AbstractItemModel::onToBeRemoveItem, this, &YListBoxBase::onToBeRemoveItem);
  connect(model_, &AbstractItemModel::onRemoveItem, this, &YListBoxBase::onRemoveItem);
  connect(model_, &AbstractItemModel::onAddItem, this, &YListBoxBase::onAddItem);
  connect(model_, &AbstractItemModel::onItemModelChanged, this, &YListBoxBase::onItemModelChanged);
  overlay_->setTransparent(model_->rowCount() > 0);
  QListView::setModel(model_);
  onItemModelChanged();
}

void YListBoxBase::setPrototype(YListBoxUIContainer* prototype) {
  if (!prototype) return;
  prototype_ = prototype;
  currentRow_ = -1;
  layoutFrozen_ = false;
  delegate_->clearRowSizes();
  releaseRowsExcept({});
  onItemModelChanged();
}

void YListBoxBase::setLayoutFrozen(bool frozen) {
  if (frozen == layoutFrozen_) return;
  layoutFrozen_ = frozen;
  // Passes were skipped while frozen, so one now catches up with the changes.
  if (!frozen) onItemModelChanged();
}

void YListBoxBase::setDeferHitWhileBarHeld(bool on) {
  deferHitWhileBarHeld_ = on;
  if (!overlay_) return;
  if (on) {
    connect(overlay_, &VerticalScrollbar::onMousePress, this, &YListBoxBase::onScrollMousePressed, Qt::UniqueConnection);
    connect(overlay_, &VerticalScrollbar::onMouseRelease, this, &YListBoxBase::onScrollMouseRelease,
            Qt::UniqueConnection);
  } else {
    disconnect(overlay_, &VerticalScrollbar::onMousePress, this, &YListBoxBase::onScrollMousePressed);
    disconnect(overlay_, &VerticalScrollbar::onMouseRelease, this, &YListBoxBase::onScrollMouseRelease);
  }
}

// ---- row helpers ----

YListBoxUIContainer* YListBoxBase::takeRow() {
  // Spare rows are used before a new one is made. Null means no prototype is set or it gave no
  // row, and the layout loops then stop.
  while (!freeRows_.isEmpty()) {
    if (YListBoxUIContainer* row = freeRows_.takeFirst()) return row;
  }
  if (!prototype_) return nullptr;
  YListBoxUIContainer* row = prototype_->createRow();
  if (!row) return nullptr;
  row->setListId(listId_);
  // Made once at creation; the row keeps it while it waits in freeRows_, and connecting at each
  // reuse would deliver a click several times.
  connect(row, &YListBoxUIContainer::onClicked, this, &YListBoxBase::onClickedItem);
  return row;
}

void YListBoxBase::releaseRow(YListBoxUIContainer* row) {
  if (!row) return;
  // Leaving the viewport also hides the widget, which is why bindNewRow() calls show() after
  // setting the parent again.
  row->setParent(nullptr);
  row->resetRow();
  row->releaseContent();
  if (reuseRows_) {
    if (!freeRows_.contains(row)) freeRows_.append(row);
  } else {
    // Deferred, because the release may come from a pass that this row's own signal started.
    row->deleteLater();
  }
}

void YListBoxBase::setVisibleRow(qint64 id, YListBoxUIContainer* row) {
  YListBoxUIContainer* old = visibleRows_.value(id, nullptr);
  if (old && old != row) releaseRow(old);
  visibleRows_.insert(id, row);
}

void YListBoxBase::releaseRowsExcept(const QList<qint64>& keep) {
  QList<qint64> gone;
  for (auto it = visibleRows_.cbegin(); it != visibleRows_.cend(); ++it) {
    if (keep.isEmpty() || !keep.contains(it.key())) {
      releaseRow(it.value());
      gone << it.key();
    }
  }
  // Removed after the loop, since removing inside it would invalidate the iterator. An item the
  // model no longer finds is skipped.
  for (qint64 id : gone) {
    visibleRows_.remove(id);
    if (!model_) continue;
    if (BaseYListBoxDataItem* item = model_->baseItemById(id))
      disconnect(item, &NotifyBaseModel::onNotifyChanged, this, &YListBoxBase::onNotifyChanged);
  }
}

YListBoxUIContainer* YListBoxBase::rowFor(const QModelIndex& index, BaseYListBoxDataItem* item, QSize* size) {
  YListBoxUIContainer* row = visibleRows_.value(item->itemId(), nullptr);
  if (row && row->itemId() == item->itemId()) {
    *size = row->size();
    return row;
  }
  return bindNewRow(index, item, size);
}

YListBoxUIContainer* YListBoxBase::bindNewRow(const QModelIndex& index, BaseYListBoxDataItem* item, QSize* size) {
  YListBoxUIContainer* row = takeRow();
  if (!row) return nullptr;
  const qint64 id = item->itemId();
  row->setRowWidth(width());
  row->setItemId(id);
  setVisibleRow(id, row);
  const QSize bound = row->bindRow(index);
  if (bound.isValid() && row->size() != bound) row->resize(bound);
  *size = row->size();
  connect(item, &NotifyBaseModel::onNotifyChanged, this, &YListBoxBase::onNotifyChanged, Qt::UniqueConnection);
  row->setParent(viewport());
  row->show();
  return row;
}

void YListBoxBase::placeRow(YListBoxUIContainer* row, const QRect& rect, qint64 id, const QModelIndex& index) {
  row->setGeometry(rect);
  // Feeds the real size back, so that the view's visualRect(), indexAt() and scroll range follow
  // the measured rows.
  delegate_->setRowSize(id, rect.size(), index);
}

// Walks the whole model and not just the visible rows, because the focus state lives in the items
// and one may be scrolled out of view. Null clears all.
void YListBoxBase::clearFocusExcept(IUIStateProperty* keep) {
  if (!model_) return;
  for (int r = 0; r < model_->rowCount(); ++r) {
    IUIStateProperty* state = itemOfRow(r);
    if (state && state != keep) state->setFocusState(false, true);
  }
}

// Adds the heights of rows 0 to count - 1, which is the pixel offset of row count. Rows not
// measured yet count with the default: measured 40 and 60 and an unmeasured 50 give 150 for count
// 3.
int YListBoxBase::sumRowHeights(int count) const {
  int sum = 0;
  if (!model_) return 0;
  const QStyleOptionViewItem option;
  for (int r = 0; r < count; ++r) {
    const QModelIndex index = model_->index(r, 0);
    if (index.isValid()) sum += delegate_->sizeHint(option, index).height();
  }
  return sum;
}

void YListBoxBase::announceLayoutChange() {
  if (!model_) return;
  emit model_->layoutChanged();
  executeDelayedItemsLayout();
}

void YListBoxBase::restartStopScrollTimer() {
  stopScrollTimer_.stop();
  stopScrollTimer_.start();
  if (!stopScrollTimer_.isActive()) {
    onStopScroll();
    emit sigStopScroll();
  }
}

// ---- the layout pass ----

void YListBoxBase::onItemModelChanged() {
  if ((!isVisible() && !layoutWhenHidden_) || !model_ || !prototype_ || layoutFrozen_) return;
  // Setting the scroll value below re-enters this method; the depth counts the nesting, so each
  // return must lower it.
  ++layoutDepth_;
  executeDelayedItemsLayout();  // the view's row geometry must be current for indexAt
  const int rows = model_->rowCount();
  QModelIndex top = indexAt(QPoint(5, 0));
  QModelIndex bottom = indexAt(QPoint(5, height()));
  // At offset 0 or with no row under the point the pass starts from row 0; with no row at the
  // lower edge it ends at the last row.
  if (!top.isValid() || verticalOffset() <= 0) {
    layoutFromTop_ = true;
    top = model_->index(0, 0);
  }
  if (!bottom.isValid() && rows > 0) {
    contentEndsAbove_ = true;
    bottom = model_->index(rows - 1, 0);
  }
  if (!top.isValid() || !bottom.isValid()) {
    releaseRowsExcept({});
    viewport()->update();
    anchorY_ = 0;
    contentEndsAbove_ = repositionExisting_ = layoutFromTop_ = false;
    anchorRow_ = -1;
    --layoutDepth_;
    return;
  }
  // A removal is announced but not finished, so this pass binds nothing that may be about to go.
  // Clearing the list lets the next pass work again.
  if (!pendingRemovals_.isEmpty()) {
    pendingRemovals_.clear();
    viewport()->update();
    --layoutDepth_;
    return;
  }

  pendingHitTop_ = pendingHitBottom_ = false;
  const bool holdHits = deferHitWhileBarHeld_ && barHeld_;
  if (top.row() <= 0) {
    BaseYListBoxDataItem* first = itemOfRow(0);
    // Only a head row counts as the top, and each pass that starts at it reports again. While the
    // bar is held the report waits for onScrollMouseRelease().
    if (first && first->rowKind() == BaseYListBoxDataItem::kHeadRow) {
      if (holdHits)
        pendingHitTop_ = true;
      else
        emit sigYListBoxHitTop();
    }
  }
  if (rows > 0 && bottom.row() >= rows - 1) {
    BaseYListBoxDataItem* last = itemOfRow(rows - 1);
    if (last && last->rowKind() == BaseYListBoxDataItem::kTailRow) {
      if (holdHits)
        pendingHitBottom_ = true;
      else
        emit sigYListBoxHitBottom();
    }
  }
  if (emitViewportRange_) emit sigViewportRangeChanged(top.row(), bottom.row());

  QList<qint64> placed;
  YListBoxUIContainer* lastRow = nullptr;
  bool resync = false;
  const int viewHeight = height();
  // Going up, rows enter above with heights not yet known, so building from the bottom keeps the
  // rows below still. layoutFromTop_ overrides: a short list at offset 0 sets both flags and is
  // laid out from the top.
  const bool bottomUp = (scrollingUp_ || contentEndsAbove_) && !layoutFromTop_;
  YListBoxUIContainer* prev = nullptr;
  if (!bottomUp) {
    for (int r = top.row(); r <= bottom.row(); ++r) {
      const QModelIndex index = model_->index(r, 0);
      BaseYListBoxDataItem* item = AbstractItemModel::dataItem(index);
      if (!item) continue;
      const qint64 id = item->itemId();
      // Follows the previous container, since the view's own geometry may still use the default
      // height: with the previous row at y -10 and 64 high this one goes to 54, where a default of
      // 40 would give 30.
      const int y = prev ? prev->y() + prev->height() : visualRect(index).y();
      YListBoxUIContainer* row = visibleRows_.value(id, nullptr);
      if (row && row->itemId() == id) {
        if (row->y() != y) row->move(row->x(), y);
      } else {
        QSize size;
        row = bindNewRow(index, item, &size);
        if (!row) break;
        placeRow(row, QRect(prev ? 0 : visualRect(index).x(), y, size.width(), size.height()), id, index);
      }
      placed << id;
      row->onLayoutRow();
      prev = row;
      if (r == top.row()) {
        anchorY_ = row->y();
        anchorRow_ = r;
      }
      const bool filled = row->y() + row->height() >= viewHeight;
      if (filled || r == bottom.row()) {
        lastRow = row;
        if (filled) break;
      }
    }
    layoutFromTop_ = false;
    resync = scrollingUp_;
  } else {
    for (int r = bottom.row(); r >= top.row(); --r) {
      const QModelIndex index = model_->index(r, 0);
      BaseYListBoxDataItem* item = AbstractItemModel::dataItem(index);
      if (!item) continue;
      const qint64 id = item->itemId();
      YListBoxUIContainer* row = visibleRows_.value(id, nullptr);
      if (row && row->itemId() == id) {
        // Scrolling already moves the viewport's children, so placed rows stay put unless a
        // reposition was asked for.
        if (repositionExisting_) {
          const int y = prev ? prev->y() - row->height() : visualRect(index).top();
          if (row->y() != y) row->move(row->x(), y);
        }
      } else {
        QSize size;
        row = bindNewRow(index, item, &size);
        if (!row) break;
        const QRect visual = visualRect(index);
        // Grows upwards: above a row at y 30, one 50 high starts at -20, which ends the loop.
        const QRect rect = prev ? QRect(0, prev->y() - size.height(), size.width(), size.height())
                                : QRect(visual.topLeft(), size);
        placeRow(row, rect, id, index);
      }
      placed << id;
      row->onLayoutRow();
      prev = row;
      if (r == top.row() || row->y() <= 0) {
        anchorY_ = row->y();
        anchorRow_ = r;
      }
      if (r == bottom.row()) lastRow = row;
      if (row->y() <= 0) break;
    }
    contentEndsAbove_ = repositionExisting_ = false;
    resync = verticalScrollBar()->value() == verticalScrollBar()->maximum() || scrollingUp_;
  }

  // Fill the gap above the anchor row.
  while (anchorY_ > 0 && anchorRow_ > 0) {
    int r = anchorRow_ - 1;
    BaseYListBoxDataItem* item = nullptr;
    while (r >= 0 && !(item = itemOfRow(r))) --r;
    if (!item) break;
    const QModelIndex index = model_->index(r, 0);
    const qint64 id = item->itemId();
    QSize size;
    YListBoxUIContainer* row = rowFor(index, item, &size);
    if (!row) break;
    row->onLayoutRow();
    // With anchorY_ 35 and a row 50 high the new row starts at -15 and the loop ends. At row 0 it
    // ends too, even with a gap left.
    placeRow(row, QRect(0, anchorY_ - size.height(), size.width(), size.height()), id, index);
    anchorY_ = row->y();
    anchorRow_ = r;
    placed << id;
  }

  // Fill the gap below the last row.
  if (lastRow && lastRow->y() + lastRow->height() < viewHeight) {
    for (int r = bottom.row() + 1; r < rows && lastRow->y() + lastRow->height() < viewHeight; ++r) {
      BaseYListBoxDataItem* item = itemOfRow(r);
      if (!item) continue;
      const QModelIndex index = model_->index(r, 0);
      const qint64 id = item->itemId();
      QSize size;
      YListBoxUIContainer* row = rowFor(index, item, &size);
      if (!row) break;
      row->onLayoutRow();
      placeRow(row, QRect(0, lastRow->y() + lastRow->height(), size.width(), size.height()), id, index);
      lastRow = row;
      placed << id;
    }
  }

  releaseRowsExcept(placed);
  viewport()->update();

  // Keep the scroll value in step with the measured rows (bounded against feedback loops).
  if (resync && layoutDepth_ <= 3) {
    const int maximum = verticalScrollBar()->maximum();
    // The offset at which the anchor row sits where it was placed: 300 pixels of rows above it and
    // anchorY_ -20 give 320, bounded by the bar's range.
    const int v = std::clamp(sumRowHeights(anchorRow_) - anchorY_, 0, std::max(0, maximum));
    if (v != verticalOffset()) {
      // Makes the nested pass go top-down, whichever way the user was scrolling.
      layoutFromTop_ = true;
      announceLayoutChange();
      if (!inScrollToBottom_) verticalScrollBar()->setValue(v);
    }
  }
  restartStopScrollTimer();
  --layoutDepth_;
}

// ---- slots ----

void YListBoxBase::onScrollValueChange(int value) {
  scrollingUp_ = value < lastScrollValue_;
  lastScrollValue_ = value;
  onItemModelChanged();
  // The direction holds for this pass only; a later pass from a resize or a model change must not
  // take it for scrolling up.
  scrollingUp_ = false;
  atBottom_ = value >= verticalScrollBar()->maximum();
}

void YListBoxBase::onStopScroll() {
  stopScrollTimer_.stop();
  const auto rows = visibleRows_.values();
  for (YListBoxUIContainer* row : rows) row->onScrollStopped();
}

// Delivers the hits held back during the drag. Each flag is cleared before its signal, because a
// receiver that adds rows starts a new pass.
void YListBoxBase::onScrollMouseRelease() {
  barHeld_ = false;
  if (pendingHitTop_) {
    pendingHitTop_ = false;
    emit sigYListBoxHitTop();
  }
  if (pendingHitBottom_) {
    pendingHitBottom_ = false;
    emit sigYListBoxHitBottom();
  }
}

// Rows inserted at or above the anchor push it down by count, so the scroll value must grow by
// their height to keep the view still.
void YListBoxBase::onAddItem(int row, int count) {
  if (count <= 0 || !model_) return;
  QScrollBar* bar = verticalScrollBar();
  if (row <= anchorRow_ && bar->maximum() > 0) {
    // With anchorRow_ 4 at y -10, rows above it 200 high and 3 new rows at a default of 40, seven
    // rows sum to 320 and the value becomes 330.
    const int sum = sumRowHeights(anchorRow_ + count) - anchorY_;
    // The view may not have widened the range yet, and setValue() would cut the value to the old
    // maximum.
    if (bar->maximum() < sum) bar->setMaximum(sum);
    const int v = std::max(0, sum);
    if (v != verticalOffset()) {
      layoutFromTop_ = true;
      announceLayoutChange();
      bar->setValue(v);
    }
  } else {
    onItemModelChanged();
  }
  BaseYListBoxDataItem* item = itemOfRow(row);
  if (item && item->canTakeFocus() && item->isFocused()) {
    clearFocusExcept(nullptr);
    setCurrentIndex(model_->index(row, 0));
  }
  if (model_->rowCount() > 0) overlay_->setTransparent(true);
}

void YListBoxBase::onToBeRemoveItem(QList<qint64> indexsRemoved, bool aIsMove) {
  if (!aIsMove) pendingRemovals_ = indexsRemoved;
  if (indexsRemoved.size() == 1) pendingRemovedRow_ = indexsRemoved.first();
}

void YListBoxBase::onRemoveItem(QList<qint64> indexsRemoved) {
  if (indexsRemoved.isEmpty() || !model_) return;
  const qint64 first = indexsRemoved.first();
  const int n = indexsRemoved.size();
  const bool several = pendingRemovals_.size() > 1;
  pendingRemovals_.clear();
  const bool empty = model_->rowCount() == 0;
  // One row removed above the anchor shifts it up: with anchorRow_ 6 the first five heights count.
  // A removal of several rows, or one at or below the anchor, takes a plain pass.
  if (!empty && first < anchorRow_ && !several) {
    const int maximum = verticalScrollBar()->maximum();
    const int v = std::clamp(sumRowHeights(anchorRow_ - n) - anchorY_, 0, std::max(0, maximum));
    if (v != verticalOffset()) {
      layoutFromTop_ = true;
      announceLayoutChange();
      verticalScrollBar()->setValue(v);
    }
  } else {
    // An emptied model always lays out, so that no row of a removed item stays on screen.
    onItemModelChanged();
  }
  if (empty) overlay_->setTransparent(false);
  if (atBottom_) scrollToBottom();
}

// Handles a change of an item in view; others are read afresh when bound. The state tokens change
// the look only and return before the size check; an empty property name rebinds the whole row.
void YListBoxBase::onNotifyChanged(NotifyBaseModel* sender, QString propertyChanged) {
  if (!sender) return;
  const qint64 id = sender->itemId();
  YListBoxUIContainer* row = visibleRows_.value(id, nullptr);
  if (!row) return;
  auto* item = qobject_cast<BaseYListBoxDataItem*>(sender);
  if (!item) return;
  row->setRowWidth(width());
  if (propertyChanged == QLatin1String(kStateFocusing)) {
    if (item->isFocused() && item->isFocusHighlighted())
      row->showFocus();
    else
      row->hideFocus();
    return;
  }
  if (propertyChanged == QLatin1String(kStateSelection)) {
    if (item->isSelected())
      row->showSelected();
    else
      row->hideSelected();
    return;
  }
  if (propertyChanged == QLatin1String(kStateDisable)) {
    if (item->isDisabled())
      row->setDisabledState(true);
    else
      row->setEnabledState(true);
    return;
  }
  const QSize old = row->size();
  QSize updated(-1, -1);
  const int r = model_ ? model_->rowOfId(id) : -1;
  if (!propertyChanged.isEmpty()) {
    row->onItemPropertyChanged(item, propertyChanged);
    updated = row->size();
  } else if (r >= 0) {
    updated = row->bindRow(model_->index(r, 0));
  }
  // Only a new height moves the rows below, so other changes end without a pass.
  if (updated.height() == old.height()) return;
  if (updated.isValid()) row->setGeometry(QRect(row->pos(), updated));
  if (r >= 0) {
    delegate_->setRowSize(id, updated, model_->index(r, 0));
    onItemModelChanged();
  }
}

void YListBoxBase::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // Without the keyboard focus the item states stay as they are; onClickedItem() sets them itself.
  if (QApplication::focusWidget() != this) return;
  const bool movingDown = current.row() > previous.row();
  currentRow_ = current.row();
  IUIStateProperty* keep = nullptr;
  if (BaseYListBoxDataItem* before = itemOfRow(previous.row())) {
    if (pendingRemovedRow_ > 0 && pendingRemovedRow_ == previous.row()) {
      if (before->canTakeFocus()) {
        before->setFocusState(true, keyNavigation_);
        keep = before;
      }
    } else {
      before->setFocusState(false, true);
    }
  }
  pendingRemovedRow_ = -1;
  if (rightButtonPress_) {
    rightButtonPress_ = false;
  } else if (BaseYListBoxDataItem* item = current.isValid() ? itemOfRow(current.row()) : nullptr) {
    // onClickedItem() set this id before changing the index and does the focus itself.
    if (item->itemId() == lastClickedId_) {
      lastClickedId_ = -1;
    } else if (item->canTakeFocus()) {
      clearFocusExcept(keep);
      item->setFocusState(true, keyNavigation_);
    } else if (movingDown) {
      // The row cannot take focus, so the index goes one further the same way, through this method
      // again: from 2 over an unfocusable 3 to 4. At the end the owner is told, except during a
      // scroll by code.
      if (current.row() + 1 < model_->rowCount())
        setCurrentIndex(model_->index(current.row() + 1, 0));
      else if (!programmaticScroll_)
        emit onOverBottomFocus();
    } else {
      if (current.row() > 0)
        setCurrentIndex(model_->index(current.row() - 1, 0));
      else if (!programmaticScroll_)
        emit onOverTopFocus();
    }
  }
  QListView::currentChanged(current, previous);
}

void YListBoxBase::onClickedItem(qlonglong identify) {
  // Set before setCurrentIndex(), whose currentChanged() looks for it; taken back below when the
  // index does not change.
  lastClickedId_ = identify;
  if (!visibleRows_.contains(identify) || !model_) return;
  const int r = model_->rowOfId(identify);
  const QModelIndex index = r >= 0 ? model_->index(r, 0) : QModelIndex();
  if (index.isValid() && index != currentIndex())
    setCurrentIndex(index);
  else
    lastClickedId_ = -1;
  BaseYListBoxDataItem* item = itemOfRow(r);
  if (item && item->canTakeFocus()) {
    clearFocusExcept(nullptr);
    item->setFocusState(true, false);
  }
}

// ---- scrolling ----

void YListBoxBase::scrollToBottom() {
  if (!model_) return;
  programmaticScroll_ = true;
  inScrollToBottom_ = true;
  layoutFromTop_ = false;
  contentEndsAbove_ = true;
  // Scrolls twice: the first scroll brings the last rows in and measures them, which moves the
  // end. If five of them are 60 high and not the default 40, the first stop is 100 pixels short.
  QAbstractItemView::scrollToBottom();
  // The first pass may have used up these flags, so they are set again for the second.
  layoutFromTop_ = false;
  contentEndsAbove_ = true;
  repositionExisting_ = true;
  announceLayoutChange();
  QAbstractItemView::scrollToBottom();
  viewport()->update();
  inScrollToBottom_ = false;
  if (model_->rowCount() > 0) setCurrentIndex(model_->index(model_->rowCount() - 1, 0));
  programmaticScroll_ = false;
  atBottom_ = true;
}

// layoutFromTop_ is set before scrolling, so the pass starts from row 0 whatever the direction
// was.
void YListBoxBase::resetScroll() {
  if (!model_) return;
  programmaticScroll_ = true;
  layoutFromTop_ = true;
  QAbstractItemView::scrollToTop();
  if (model_->rowCount() > 0) setCurrentIndex(model_->index(0, 0));
  programmaticScroll_ = false;
  atBottom_ = false;
}

// ---- Qt overrides ----

void YListBoxBase::focusOutEvent(QFocusEvent* event) {
  BaseYListBoxDataItem* item = currentIndex().isValid() ? itemOfRow(currentIndex().row()) : nullptr;
  if (item && item->canTakeFocus()) {
    clearFocusExcept(nullptr);
    item->setFocusState(true, false);
  }
  QListView::focusOutEvent(event);
}

void YListBoxBase::keyPressEvent(QKeyEvent* event) {
  // Seen by currentChanged(), which runs while the base handler moves the index, and so reset at
  // the end.
  keyNavigation_ = true;
  switch (event->key()) {
    case Qt::Key_Up: {
      if (model_) {
        bool focusableBefore = false;
        for (int r = 0; r < currentRow_ && !focusableBefore; ++r) {
          BaseYListBoxDataItem* item = itemOfRow(r);
          focusableBefore = item && item->canTakeFocus();
        }
        // Nothing above can take focus: the list goes to its very top, showing rows that cannot be
        // focused, and the owner may move the focus on.
        if (!focusableBefore) {
          resetScroll();
          emit onOverTopFocus();
        }
      }
      QListView::keyPressEvent(event);
      break;
    }
    case Qt::Key_End:
      if (model_) scrollToBottom();
      break;
    case Qt::Key_Home:
      resetScroll();
      break;
    default:
      QListView::keyPressEvent(event);
      break;
  }
  keyNavigation_ = false;
}

void YListBoxBase::mousePressEvent(QMouseEvent* event) {
  rightButtonPress_ = event->button() == Qt::RightButton;
  QListView::mousePressEvent(event);
}

void YListBoxBase::resizeEvent(QResizeEvent* event) {
  if (prototype_) prototype_->setRowWidth(width());
  for (YListBoxUIContainer* row : qAsConst(visibleRows_)) row->setRowWidth(width());
  QListView::resizeEvent(event);
  overlay_->setContentRange(4, height() - 4);
  onItemModelChanged();
}

void YListBoxBase::showEvent(QShowEvent* event) {
  QListView::showEvent(event);
  // Passes are skipped while hidden unless layoutWhenHidden_ is set, so the rows are brought up to
  // date here.
  onItemModelChanged();
}

void YListBoxBase::updateGeometries() {
  QListView::updateGeometries();
  // The base method sets its own step in per-pixel mode, so ours goes in after each call.
  verticalScrollBar()->setSingleStep(scrollStep_);
}

void YListBoxBase::wheelEvent(QWheelEvent* event) { QListView::wheelEvent(event); }

}  // namespace kestro_native
