// The modal dialog in which a meeting's user picks a screen or a window to present. It shows the
// sources of the screen-share state as thumbnails in rows of four under two headings and, on
// "Start presenting", asks for a share stream through the state's request callbacks; the granted
// answer starts the share of the source chosen at request time. GUI thread, except the listener
// operations, which copy what they need and post it to the GUI thread.
#pragma once

#include <QFrame>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestro_process/source/communication/requestbase.h"
#include "kestro_process/source/kestro_common/share/ysharedwindowsmanager.h"
#include "kestro_process/source/ui/base/ylistbox.h"
#include "kestro_process/source/ui/base/ylistboxdataitem.h"
#include "kestro_process/source/ui/base/ylistboxmodel.h"
#include "kestro_process/source/ui/base/ylistboxuicontainer.h"
#include "kestro_process/source/ui/kit/ymodal.h"

class QCheckBox;
class QLabel;

namespace kestro_native {

class YTextLabel;
using ShareRow = std::vector<YSharedWindowsManager::WindowInfoPtr>;

// Rows of the list: a heading (negative id) alone, sources by up to four.
std::vector<ShareRow> groupShareRows(const YSharedWindowsManager::WindowList& records);

// One thumbnail: picture, title and program icon; a left press selects its source.
class YSharedWindowsSingleItem : public QFrame {
  Q_OBJECT

 public:
  explicit YSharedWindowsSingleItem(YSharedWindowsManager* manager, QWidget* parent = nullptr);
  ~YSharedWindowsSingleItem() override;

  void setRecord(const YSharedWindowsManager::WindowInfoPtr& record);
  int sourceId() const { return sourceId_; }  // Read by tests.
  bool isSelected() const { return selected_; }  // Read by tests.
  QLabel* picture() const { return picture_; }  // Read by tests.
  YTextLabel* title() const { return title_; }  // Read by tests.

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void applyLook(bool highlighted);

  YSharedWindowsManager* manager_;
  YTextLabel* title_ = nullptr;
  QLabel* icon_ = nullptr;
  QLabel* picture_ = nullptr;
  int sourceId_ = -1;
  int key_ = 0;
  bool selected_ = false;
};

// One row: a heading label or up to four thumbnails.
class YSharedWindowsItem : public QFrame {
  Q_OBJECT

 public:
  explicit YSharedWindowsItem(QWidget* parent = nullptr);
  void setData(const ShareRow& row, YSharedWindowsManager* manager);
  // Test seam: the thumbnails a test clicks.
  QList<YSharedWindowsSingleItem*> thumbnails() const;
  QLabel* heading() const { return heading_; }  // Read by tests.

 private:
  QLabel* heading_ = nullptr;
};

// The data of one row: a heading record, or one to four sources.
class YSharedWindowsItemData : public BaseYListBoxDataItem {
  Q_OBJECT

 public:
  explicit YSharedWindowsItemData(ShareRow row) : row_(std::move(row)) {}
  ShareRow row() const { return row_; }

 private:
  const ShareRow row_;
};

class YSharedWindowsList;

// Binds a row's data to a pooled row widget.
class YSharedWindowsItemContainer : public YListBoxUIContainer {
  Q_OBJECT

 public:
  explicit YSharedWindowsItemContainer(YSharedWindowsList* list, QWidget* parent = nullptr);

  YListBoxUIContainer* createRow() override;
  QSize bindRow(const QModelIndex& index) override;
  void releaseContent() override;
  QWidget* contentWidget() const override { return rowWidget; }
  void setRowWidth(int width) override;

 private:
  YSharedWindowsList* list;
  YSharedWindowsItem* rowWidget = nullptr;
};

// The rows in a list box; only rows in view get row widgets.
class YSharedWindowsList : public QFrame {
  Q_OBJECT

 public:
  explicit YSharedWindowsList(YSharedWindowsManager* manager, QWidget* parent = nullptr);
  ~YSharedWindowsList() override;

  void setWindows(const YSharedWindowsManager::WindowList& records);
  YSharedWindowsManager* manager() const { return manager_; }
  YListBox<YSharedWindowsItemData>* listBox() const { return box; }
  // Every row's data, in order.
  // Test seam: the rows a test reads.
  std::vector<ShareRow> rowData() const;
  // The row widgets in view, in row order.
  QList<YSharedWindowsItem*> rows() const;

 public slots:
  void onRejectLayoutViewport(bool reject);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  YSharedWindowsManager* manager_;
  YListBox<YSharedWindowsItemData>* box = nullptr;
  YListBoxStandardItemModel<YSharedWindowsItemData>* model = nullptr;
  std::vector<std::unique_ptr<YSharedWindowsItemData>> items;
};

class YSharedWindowsPicker : public YModal, public ASignalListener {
  Q_OBJECT

 public:
  // Seconds since 1970; the system clock unless a test gives another.
  using Clock = std::function<int64_t()>;

  explicit YSharedWindowsPicker(QWidget* parent = nullptr, YSharedWindowsManager* manager = nullptr,
                                Clock clock = nullptr);
  ~YSharedWindowsPicker() override;

  // Receive thread: a 516 signal whose share stopped becomes SignalSender::actionCloneLeave.
  void onSignal(ParserBase* result, int command) override;

  YSharedWindowsList* list() const { return list_; }  // Read by tests.
  QFrame* loadingPanel() const { return loading_; }  // Read by tests.
  QCheckBox* soundBox() const { return sound_; }  // Read by tests.

 signals:
  void onClose();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void applyTexts();
  void refresh();
  void requestShare();

  YSharedWindowsManager* manager_;
  Clock clock_;
  YSharedWindowsList* list_ = nullptr;
  int key_ = 0;
  int64_t lastRefresh_ = 0;
  QFrame* loading_ = nullptr;
  QCheckBox* sound_ = nullptr;
};

}  // namespace kestro_native
