// A scrolling column of row widgets in model order. Owners insert, take and clear rows; the column
// reports the range of rows in view and can follow the newest row. It holds every row widget
// (no virtualisation); the lists built on it keep their data apart from their rows so that a
// virtualised list box can take its place.
#pragma once

#include <QScrollArea>
#include <QVector>

class QVBoxLayout;

namespace kestro_native {

class RowColumn : public QScrollArea {
  Q_OBJECT

 public:
  explicit RowColumn(QWidget* parent = nullptr);

  // `row` is re-parented into the column.
  void insertRow(int index, QWidget* row);
  void appendRow(QWidget* row) { insertRow(rowCount(), row); }
  // Removes the row from the column and hands it back without a parent.
  QWidget* takeRow(int index);
  // Deletes every row.
  void clearRows();
  int rowCount() const { return rows_.size(); }
  QWidget* row(int index) const { return rows_.value(index); }
  int indexOf(QWidget* row) const { return rows_.indexOf(row); }

  // True when the view shows the end of the column (or everything fits).
  bool atBottom() const;
  void scrollToBottom();
  void scrollToTop();
  // First and last row whose area meets the viewport; (-1, -1) without rows.
  QPair<int, int> visibleRange() const;

 signals:
  void viewportRangeChanged(int minRow, int maxRow);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void checkRange();

  QWidget* content_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
  QVector<QWidget*> rows_;
  QPair<int, int> lastRange_{-2, -2};
};

}  // namespace kestro_native
