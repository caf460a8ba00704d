/*
 * Builds the tiles and the modal list from which a screen or window is chosen for sharing. Showing
 * the picker clears the old list and hands the YSharedWindowsManager singleton a callback; each
 * call posts rebuildList() to the GUI thread, which reads the manager's screens and windows and
 * matches them to the rows kept in _items. A click on a tile only reports to the manager, which
 * holds the selection; tiles and the share button follow through the callback and signal
 * registered there. Tiles unregister in their destructor, so rows must be deleted and not just
 * dropped.
 */
#include "orlix_call_process/source/ui/control/ysharedwindowspicker.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <vector>

#include "orlix_call_process/source/ui/control/verticalscrollbar.h"
#include "orlix_call_process/source/ui/control/ypushbutton.h"
#include "orlix_call_process/source/ui/shared_screen/ysharedwindowsmanager.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

namespace rora_call {

// The QImage constructor only wraps the frame's memory, with the frame's own stride because rows
// may be padded. copy() detaches the result, so it stays valid after the frame is released.
QImage shareThumbnailImage(const std::shared_ptr<webrtc::DesktopFrame>& frame) {
  if (!frame || !frame->data() || frame->size().is_empty()) return {};
  return QImage(frame->data(), frame->size().width(), frame->size().height(), frame->stride(),
                QImage::Format_RGB32)
      .copy();
}

// Wants at least width * height entries in pixels before wrapping them; the cast makes that
// product a size_t. Rows are taken as packed, so a 32 x 32 icon needs 1024 entries and has a
// stride of 128 bytes. As with the thumbnail, copy() ends the dependence on the source buffer.
QImage shareIconImage(const std::shared_ptr<const capture::Image>& icon) {
  if (!icon || icon->empty() || icon->pixels.size() < static_cast<size_t>(icon->width) * icon->height) return {};
  return QImage(reinterpret_cast<const uchar*>(icon->pixels.data()), icon->width, icon->height, icon->width * 4,
                QImage::Format_ARGB32)
      .copy();
}

namespace {

constexpr int kTextTitle = 197;
constexpr int kTextScreens = 198;
constexpr int kTextWindows = 199;
constexpr int kTextSound = 200;
constexpr int kTextShare = 23;
constexpr int kTextCancel = 13;
// Negative, so that rebuildList() can tell heading records from listed windows. They also end up
// in the row keys "W--1" and "W--2", which rebuildList() compares as literals: change both places
// together.
constexpr int kScreensHeadingId = -1;
constexpr int kWindowsHeadingId = -2;
constexpr int64_t kRebuildGapSeconds = 5;

QString text(int id) { return QString::fromStdWString(LocalizedTextTable::text(id)); }

const char* const kTileSelectedStyle =
    "QFrame{background: #0068ff;}QToolTip{ background-color: rgb(255,255,255); color: rgb(0,0,0); font-size: "
    "12px; font-family: Segoe UI; }";
const char* const kTileStyle =
    "QFrame{background: transparent;}QToolTip{ background-color: rgb(255,255,255); color: rgb(0,0,0); "
    "font-size: 12px; font-family: Segoe UI; }";

YSharedWindowsManager* manager() { return YSharedWindowsManager::instance(); }

// Key that matches a source to its existing row between rebuilds. A window goes by its id, so id
// 42 gives "W-42"; a screen goes by its title, and the prefix keeps the two groups apart.
std::string rowKey(const rora::DesktopFrameNSP::WindowInfo& info) {
  if (info.isScreen) return "S-" + info.title;
  return "W-" + std::to_string(info.id);
}

}  // namespace

// ---- tile

YSharedWindowsSingleItem::YSharedWindowsSingleItem(QWidget* parent) : QFrame(parent) {
  setCursor(Qt::PointingHandCursor);
  setMaximumWidth(110);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(10);
  _thumbnail = new QLabel(this);
  _thumbnail->setFixedSize(90, 50);
  // The label needs its own background: QLabel derives from QFrame, so the tile's QFrame rule
  // would otherwise colour it too.
  _thumbnail->setStyleSheet("background: black");
  _thumbnail->setAlignment(Qt::AlignCenter);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  _title = new QLabel(this);
  _title->setTextFormat(Qt::PlainText);
  _title->setStyleSheet("color: black");
  _icon = new QLabel(this);
  row->addWidget(_title, 1);
  row->addWidget(_icon);
  layout->addWidget(_thumbnail);
  layout->addLayout(row, 1);
  // Has to come after _title is created, since applyStyle() uses that label without a check.
  applyStyle(false);

  _itemKey = manager()->nextItemKey();
  // The callback holds a bare this, which is why the destructor must unregister the key. It is the
  // path by which a tile learns that it was selected or that the selection moved elsewhere.
  manager()->registerItemCallback(_itemKey, [this](bool selected) {
    _selected = selected;
    applyStyle(selected);
  });
}

YSharedWindowsSingleItem::~YSharedWindowsSingleItem() { manager()->unregisterItemCallback(_itemKey); }

void YSharedWindowsSingleItem::applyStyle(bool highlighted) {
  setStyleSheet(highlighted ? kTileSelectedStyle : kTileStyle);
  _title->setStyleSheet(highlighted ? "color: white" : "color: black");
}

void YSharedWindowsSingleItem::setTitle(const QString& title) {
  _title->setText(title);
  // Another program's title: a tooltip would render markup in it, so it goes as escaped rich text.
  setToolTip(Qt::convertFromPlainText(title, Qt::WhiteSpaceNormal));
}

void YSharedWindowsSingleItem::setIcon(const std::shared_ptr<const capture::Image>& icon) {
  const QImage image = shareIconImage(icon);
  // A missing icon leaves the label as it was.
  if (image.isNull()) return;
  _icon->setPixmap(QIcon(QPixmap::fromImage(image)).pixmap(15, 15, QIcon::Normal));
}

void YSharedWindowsSingleItem::setThumbnail(const std::shared_ptr<webrtc::DesktopFrame>& frame) {
  const QImage image = shareThumbnailImage(frame);
  if (image.isNull()) return;
  // Fits the picture into 90 x 50 without distortion: a 1920 x 1080 frame becomes 88 x 50, and the
  // label's black background fills the rest.
  _thumbnail->setPixmap(QPixmap::fromImage(image).scaled(_thumbnail->width(), _thumbnail->height(),
                                                          Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Marks the tile without telling the manager; rebuildList() uses it for a tile whose source is
// already the selected one.
void YSharedWindowsSingleItem::setSelected() {
  _selected = true;
  applyStyle(true);
}

// Leaves _selected alone: the new state comes back through the callback registered in the
// constructor.
void YSharedWindowsSingleItem::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) manager()->selectSource(_sourceId, _itemKey);
}

// Hover borrows the selected look but does not touch _selected, so leaveEvent() can restore the
// true state.
void YSharedWindowsSingleItem::enterEvent(QEvent*) { applyStyle(true); }

void YSharedWindowsSingleItem::leaveEvent(QEvent*) { applyStyle(_selected); }

// ---- picker

YSharedWindowsPicker::YSharedWindowsPicker(QWidget* parent)
    : YModal(parent), _clock([] { return static_cast<int64_t>(QDateTime::currentSecsSinceEpoch()); }) {
  auto* body = new QFrame(this);
  body->setFixedHeight(300);
  body->setStyleSheet("background-color: #fff;");
  auto* bodyLayout = new QHBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);

  _loadingFrame = new QFrame(this);
  auto* loadingLayout = new QHBoxLayout(_loadingFrame);
  loadingLayout->setAlignment(Qt::AlignCenter);
  loadingLayout->addWidget(new QLabel("Loading...", _loadingFrame));

  _listWidget = new QListWidget(this);
  _listWidget->setItemAlignment(Qt::AlignLeft | Qt::AlignTop);
  _listWidget->setViewMode(QListView::IconMode);
  _listWidget->setLayoutMode(QListView::Batched);
  _listWidget->setResizeMode(QListView::Adjust);
  _listWidget->setMovement(QListView::Static);
  _listWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _listWidget->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _listWidget->setStyleSheet("background: transparent; border:none;");

  _scrollBar = new VerticalScrollbar(_listWidget, _listWidget->verticalScrollBar());
  _scrollBar->setMinimumHandle(40);
  _scrollBar->setRightMargin(4);
  _scrollBar->setBarWidth(8);
  _scrollBar->setBarEnabled(true);
  _scrollBar->setCursor(Qt::PointingHandCursor);
  // Installed after _scrollBar exists, because eventFilter() uses it on a resize without a null
  // check.
  _listWidget->installEventFilter(this);  // the bar follows the list's size

  // List and loading frame share the body with equal stretch; showEvent() and rebuildList() keep
  // one hidden while the other shows.
  bodyLayout->addWidget(_listWidget, 1);
  bodyLayout->addWidget(_loadingFrame, 1);
  setBody(body);

  connect(this, &YModal::onCheckboxChanged, this,
          [](int state) { manager()->setShareSound(state == Qt::Checked); });
  connect(this, &YModal::onClose, this, &YModal::hideModal);
  connect(this, &YModal::onSecondaryClick, this, &YModal::hideModal);
  // The request goes out before hiding, since hideEvent() reports the picker as gone and deletes
  // the tiles.
  connect(this, &YModal::onPrimaryClick, this, [this] {
    manager()->requestShare();
    hideModal();
  });

  setTitle(text(kTextTitle));
  setButtons(text(kTextShare), 0, text(kTextCancel), 1);
  // Off until the selectWindowSignal handler below sees an id of 0 or more.
  setButtonEnabled(false, 1);
  setCheckbox(text(kTextSound));

  connect(manager(), &YSharedWindowsManager::selectWindowSignal, this,
          [this](int id) { setButtonEnabled(id >= 0, 1); });
  connect(manager(), &YSharedWindowsManager::updateLanguageSignal, this, &YSharedWindowsPicker::retranslate);
  setWidth(470);
}

YSharedWindowsPicker::~YSharedWindowsPicker() {
  // The manager outlives the picker: a list delivered later must not reach it.
  manager()->setListUpdatedCallback(nullptr);
  clearList();
}

void YSharedWindowsPicker::showEvent(QShowEvent* event) {
  YModal::showEvent(event);
  // With zero here the gap check in rebuildList() passes for the first list after showing, as
  // epoch seconds are far above the gap.
  _lastRebuildTime = 0;
  // Drops the choice of an earlier showing; -1 lies below the ids that enable the button.
  manager()->selectSource(-1, -1);
  _listWidget->hide();
  _loadingFrame->show();
  clearList();
  manager()->notifyPickerVisible(true);
  // The engine thread only posts; the rebuild runs on the GUI thread, and never after the picker is gone.
  QPointer<YSharedWindowsPicker> self(this);
  manager()->setListUpdatedCallback([self] {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self] {
          if (self) self->rebuildList();
        },
        Qt::QueuedConnection);
  });
}

void YSharedWindowsPicker::hideEvent(QHideEvent* event) {
  YModal::hideEvent(event);
  manager()->notifyPickerVisible(false);
  clearList();
}

// Deletes the widgets while their rows still exist, then lets clear() delete the rows. The
// headings are among these widgets, so both cached pointers must be reset or heading() would
// return a deleted label.
void YSharedWindowsPicker::clearList() {
  for (auto& entry : _items) {
    if (entry.second->row) _listWidget->removeItemWidget(entry.second->row);
    delete entry.second->widget;
  }
  _listWidget->clear();
  _windowsHeader = nullptr;
  _screensHeader = nullptr;
  _items.clear();
}

QLabel* YSharedWindowsPicker::heading(int id) {
  // A reference to the member, so that assigning to cached below fills the matching header
  // pointer.
  QLabel*& cached = id == kScreensHeadingId ? _screensHeader : _windowsHeader;
  if (cached) return cached;
  cached = new QLabel(text(id == kScreensHeadingId ? kTextScreens : kTextWindows));
  cached->setFixedHeight(30);
  cached->setFixedWidth(400);
  cached->setStyleSheet("color: #000;");
  QFont font = cached->font();
  font.setWeight(75);
  cached->setFont(font);
  cached->setContentsMargins(10, 0, 10, 0);
  return cached;
}

// Appends at the end of the list and records the row as seen. The row takes its size from the
// widget's current size, so the widget must have its final size before the call. setItemWidget()
// gives the parentless widget a parent in the list.
void YSharedWindowsPicker::appendRow(const std::string& key, QWidget* widget) {
  auto* row = new QListWidgetItem(_listWidget);
  row->setSizeHint(widget->size());
  _listWidget->setItemWidget(row, widget);
  auto item = std::make_shared<ItemShare>();
  item->widget = widget;
  item->row = row;
  item->seen = true;
  _items[key] = item;
}

// Updates the list in place: marks the rows unseen, adds or refreshes one per record, then removes
// those still unseen. Existing tiles keep their widget, and with it their manager key and hover
// state.
void YSharedWindowsPicker::rebuildList() {
  const int64_t now = _clock();
  if (now - _lastRebuildTime <= kRebuildGapSeconds) return;
  _lastRebuildTime = now;

  const std::list<YSharedWindowsManager::WindowInfoPtr> screens = manager()->screens();
  const std::list<YSharedWindowsManager::WindowInfoPtr> windows = manager()->windows();
  // An incomplete list may be retried sooner. Rebuilt at second 100, the time is stored as 95:
  // another call at 100 is still refused (5 <= 5), one at 101 passes, where a full list would wait
  // until 106.
  if (screens.empty() || windows.empty()) _lastRebuildTime -= kRebuildGapSeconds;

  // Headings are records with a negative id in front of their group.
  std::vector<YSharedWindowsManager::WindowInfoPtr> records;
  auto addGroup = [&records](const std::list<YSharedWindowsManager::WindowInfoPtr>& group, int headingId) {
    if (group.empty()) return;
    auto headingRecord = std::make_shared<rora::DesktopFrameNSP::WindowInfo>();
    headingRecord->id = headingId;
    records.push_back(headingRecord);
    records.insert(records.end(), group.begin(), group.end());
  };
  addGroup(screens, kScreensHeadingId);
  addGroup(windows, kWindowsHeadingId);

  for (auto& entry : _items) entry.second->seen = false;
  const int selected = manager()->selectedSourceId();
  for (const auto& record : records) {
    const std::string key = rowKey(*record);
    auto it = _items.find(key);
    if (record->id < 0 && !record->isScreen) {
      if (it != _items.end()) {
        it->second->seen = true;
        continue;
      }
      QLabel* label = heading(record->id);
      appendRow(key, label);
      continue;
    }
    YSharedWindowsSingleItem* tile = nullptr;
    if (it == _items.end()) {
      tile = new YSharedWindowsSingleItem(nullptr);
      tile->setFixedHeight(100);
      if (record->id >= 0) tile->setSourceId(record->id);
      tile->setTitle(QString::fromStdString(record->title));
      tile->setIcon(record->icon);
      // appendRow() reads the size, so the tile must be laid out first.
      tile->adjustSize();
      appendRow(key, tile);
    } else {
      it->second->seen = true;
      // Heading records have left the loop by now and tiles never get a key of that form, so the
      // stored widget is a tile.
      tile = static_cast<YSharedWindowsSingleItem*>(it->second->widget);
    }
    // Runs for old and new tiles alike; without a fresh thumbnail the previous picture stays.
    if (std::shared_ptr<webrtc::DesktopFrame> thumbnail = record->thumbnail()) tile->setThumbnail(thumbnail);
    if (record->id == selected) tile->setSelected();
  }

  for (auto it = _items.begin(); it != _items.end();) {
    if (it->second->seen) {
      ++it;
      continue;
    }
    // The label is deleted just below, so its cached pointer goes first; heading() then builds a
    // new one when the group returns.
    if (it->first == "W--1") _screensHeader = nullptr;
    if (it->first == "W--2") _windowsHeader = nullptr;
    _listWidget->removeItemWidget(it->second->row);
    delete it->second->row;
    delete it->second->widget;
    it = _items.erase(it);
  }
  // With nothing to list, the loading frame stays up.
  if (!_items.empty()) {
    _listWidget->show();
    _loadingFrame->hide();
  }
}

// Headings exist only while their group is listed, hence the checks. Tiles show the sources' own
// titles and need no translation.
void YSharedWindowsPicker::retranslate() {
  setTitle(text(kTextTitle));
  if (primaryButton()) primaryButton()->setText(text(kTextShare));
  if (secondaryButton()) secondaryButton()->setText(text(kTextCancel));
  if (checkBox()) checkBox()->setText(text(kTextSound));
  if (_windowsHeader) _windowsHeader->setText(text(kTextWindows));
  if (_screensHeader) _screensHeader->setText(text(kTextScreens));
}

bool YSharedWindowsPicker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _listWidget && event->type() == QEvent::Resize) _scrollBar->setRightMargin(4);
  return YModal::eventFilter(watched, event);
}

}  // namespace rora_call
