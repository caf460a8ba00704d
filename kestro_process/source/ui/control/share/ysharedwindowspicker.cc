#include "kestro_process/source/ui/control/share/ysharedwindowspicker.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <atomic>

#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "kestro_process/source/ui/kit/uiwidgetregistry.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "orlix_call_process/source/ui/control/verticalscrollbar.h"
#include "orlix_call_process/source/ui/control/ysharedwindowspicker.h"

namespace kestro_native {

namespace {

constexpr int kCancelText = 79;
constexpr int kStartText = 88;
constexpr int kLoadingText = 158;
constexpr int kMessageText = 168;
constexpr int kWindowsHeading = 169;
constexpr int kScreensHeading = 170;
constexpr int kSoundText = 171;
constexpr int kRowWidth = 440;
constexpr int kPerRow = 4;
constexpr int kShareCommand = 2072;
constexpr int kUserShareCommand = 516;

QString text(int key) { return LanguageManager::instance().getText(key); }

YSharedWindowsManager::WindowInfoPtr heading(int key) {
  auto record = std::make_shared<rora::DesktopFrameNSP::WindowInfo>();
  record->id = -1;
  record->title = text(key).toStdString();
  return record;
}

// What the share answer needs, taken when "Start presenting" is pressed.
struct ShareChoice {
  int sourceId = -1;
  bool isWindow = false;
  std::string title;
  bool sound = false;
};

// The listener of the share requests. It outlives the picker: a late answer still starts the
// share that was asked for and never reaches a destroyed picker. The answer's data is copied on
// the receive thread (the request deletes itself afterwards) and handled on the GUI thread. It
// goes away once every request sent for it has been answered or has timed out.
class ShareRequestRelay : public ARequestListener {
 public:
  ShareRequestRelay(YSharedWindowsManager* manager, ShareChoice choice) : manager_(manager), choice_(std::move(choice)) {}
  ~ShareRequestRelay() override { stopRequestCalls(); }

  // After the requests went out: `sent` of them will answer. An answer may come before this.
  void settle(int sent) {
    if (uses_.fetch_add(sent - kHold) + sent - kHold == 0) delete this;
  }

  void onRequestSuccess(RequestBase* request) override {
    const auto* answer = request ? dynamic_cast<const ParserSharedWindows*>(request->response()) : nullptr;
    if (request && request->command() == kShareCommand && answer) {
      const int peerId = answer->peerId();
      const std::string config = answer->text();
      YSharedWindowsManager* manager = manager_;
      const ShareChoice choice = choice_;
      UIExecutor::postToUiThread([manager, choice, peerId, config] { startShare(manager, choice, peerId, config); });
    }
    done();
  }
  void onRequestError(RequestBase*) override { done(); }

 private:
  static void startShare(YSharedWindowsManager* m, const ShareChoice& choice, int peerId, const std::string& config) {
    m->setShareStreamId(peerId);
    m->setShareConfig(config);
    m->setSharing(true);
    // The 516 answer is of no use; its listener only goes away.
    auto* relay = new ShareRequestRelay(m, {});
    relay->settle(m->invokeListCallbacks(relay, YSharedWindowsManager::kShareStatus, peerId, m->roomId(), 1));
    if (choice.isWindow) {
      m->invokeShareWindow(true, choice.title, peerId);
    } else {
      m->invokeShareScreen(true, choice.sourceId, peerId);
    }
    if (choice.sound) m->invokeSystemSound(true);
  }

  void done() {
    if (uses_.fetch_sub(1) == 1) delete this;
  }

  static constexpr int kHold = 1 << 20;
  YSharedWindowsManager* manager_;
  ShareChoice choice_;
  std::atomic<int> uses_{kHold};
};

}  // namespace

std::vector<ShareRow> groupShareRows(const YSharedWindowsManager::WindowList& records) {
  std::vector<ShareRow> rows;
  ShareRow filling;
  for (const auto& record : records) {
    if (!record) continue;
    if (record->id < 0) {
      if (!filling.empty()) rows.push_back(std::move(filling));
      filling.clear();
      rows.push_back({record});
      continue;
    }
    filling.push_back(record);
    if (filling.size() == kPerRow) {
      rows.push_back(std::move(filling));
      filling.clear();
    }
  }
  if (!filling.empty()) rows.push_back(std::move(filling));
  return rows;
}

// ------------------------------------------------------------------ thumbnail

YSharedWindowsSingleItem::YSharedWindowsSingleItem(YSharedWindowsManager* manager, QWidget* parent)
    : QFrame(parent), manager_(manager) {
  setMaximumWidth(110);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(10);
  picture_ = new QLabel(this);
  picture_->setFixedSize(90, 50);
  picture_->setStyleSheet("background: black");
  picture_->setAlignment(Qt::AlignCenter);
  column->addWidget(picture_, 0, Qt::AlignCenter);
  auto* line = new QHBoxLayout();
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(10);
  title_ = new YTextLabel(this);
  title_->setTextFormat(Qt::PlainText);
  title_->setStyleSheet("color: black");
  icon_ = new QLabel(this);
  icon_->setFixedSize(15, 15);
  line->addWidget(title_, 1);
  line->addWidget(icon_);
  column->addLayout(line);
  key_ = manager_->nextKey();
  QPointer<YSharedWindowsSingleItem> self(this);
  manager_->setSelectCallback(
      [self](bool on) {
        if (!self) return;
        self->selected_ = on;
        self->applyLook(on);
      },
      key_);
  applyLook(false);
}

YSharedWindowsSingleItem::~YSharedWindowsSingleItem() { manager_->removeCallbacks(key_); }

void YSharedWindowsSingleItem::applyLook(bool highlighted) {
  setStyleSheet(highlighted ? "background: #0068ff" : "background: transparent");
  picture_->setStyleSheet("background: black");
  title_->setStyleSheet(highlighted ? "color: white" : "color: black");
}

void YSharedWindowsSingleItem::setRecord(const YSharedWindowsManager::WindowInfoPtr& record) {
  if (!record) return;
  const QString name = QString::fromStdString(record->title);
  title_->setText(name);
  // Window titles come from other programs: shown as plain text, the tool tip escaped.
  setToolTip(name.toHtmlEscaped());
  const QImage iconImage = rora_call::shareIconImage(record->icon);
  if (!iconImage.isNull()) {
    icon_->setPixmap(QPixmap::fromImage(iconImage.scaled(15, 15, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }
  const QImage thumb = rora_call::shareThumbnailImage(record->thumbnail());
  if (!thumb.isNull()) {
    picture_->setPixmap(
        QPixmap::fromImage(thumb.scaled(picture_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }
  if (record->id >= 0) sourceId_ = record->id;
  if (sourceId_ >= 0 && sourceId_ == manager_->currentSourceId()) {
    selected_ = true;
    applyLook(true);
  }
}

void YSharedWindowsSingleItem::enterEvent(QEvent* event) {
  applyLook(true);
  QFrame::enterEvent(event);
}

void YSharedWindowsSingleItem::leaveEvent(QEvent* event) {
  applyLook(selected_);
  QFrame::leaveEvent(event);
}

void YSharedWindowsSingleItem::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) manager_->selectSource(sourceId_, key_);
}

// ------------------------------------------------------------------ row

YSharedWindowsItem::YSharedWindowsItem(QWidget* parent) : QFrame(parent) {
  setFixedWidth(kRowWidth);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setAlignment(Qt::AlignLeft);
}

void YSharedWindowsItem::setData(const ShareRow& row, YSharedWindowsManager* manager) {
  auto* layout = static_cast<QHBoxLayout*>(this->layout());
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->close();
      delete w;
    }
    delete item;
  }
  heading_ = nullptr;
  setFixedHeight(100);
  setCursor(Qt::PointingHandCursor);
  if (row.size() == 1 && row.front()->id < 0) {
    heading_ = new QLabel(this);
    heading_->setTextFormat(Qt::PlainText);
    heading_->setText(QString::fromStdString(row.front()->title));
    heading_->setStyleSheet("color: #000;");
    QFont font = heading_->font();
    font.setWeight(75);
    heading_->setFont(font);
    heading_->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(heading_, 1);
    setFixedHeight(30);
    setCursor(Qt::ArrowCursor);
    return;
  }
  for (const auto& record : row) {
    auto* thumb = new YSharedWindowsSingleItem(manager, this);
    thumb->setRecord(record);
    layout->addWidget(thumb, 1);
  }
}

QList<YSharedWindowsSingleItem*> YSharedWindowsItem::thumbnails() const {
  return findChildren<YSharedWindowsSingleItem*>(QString(), Qt::FindDirectChildrenOnly);
}

// ------------------------------------------------------------------ row container

YSharedWindowsItemContainer::YSharedWindowsItemContainer(YSharedWindowsList* owner, QWidget* parent)
    : YListBoxUIContainer(parent), list(owner) {}

YListBoxUIContainer* YSharedWindowsItemContainer::createRow() { return new YSharedWindowsItemContainer(list); }

QSize YSharedWindowsItemContainer::bindRow(const QModelIndex& index) {
  auto* item = AbstractItemModel::itemAt<YSharedWindowsItemData>(index);
  if (!item || !item->isRowVisible()) {
    return collapseRow(rowWidget);
  }
  if (!rowWidget) {
    QWidget* taken = UiWidgetRegistry::instance()->takeSharedWindowsItem(listId());
    rowWidget = qobject_cast<YSharedWindowsItem*>(taken);
    if (!rowWidget) {
      delete taken;
      rowWidget = new YSharedWindowsItem();
    }
  }
  rowWidget->setParent(this);
  rowWidget->setData(item->row(), list->manager());
  rowWidget->installEventFilter(list->listBox());
  rowWidget->show();
  const QSize size = rowWidget->size();
  setFixedSize(size);
  return size;
}

void YSharedWindowsItemContainer::releaseContent() {
  if (!rowWidget) return;
  rowWidget->setParent(nullptr);
  UiWidgetRegistry::instance()->recycleSharedWindowsItem(rowWidget, listId());
  rowWidget = nullptr;
}

void YSharedWindowsItemContainer::setRowWidth(int width) {
  YListBoxUIContainer::setRowWidth(width);
  if (!rowWidget) return;
  rowWidget->setFixedSize(kRowWidth, rowWidget->height());
  setFixedSize(kRowWidth, rowWidget->height());
}

// ------------------------------------------------------------------ list

YSharedWindowsList::YSharedWindowsList(YSharedWindowsManager* manager, QWidget* parent)
    : QFrame(parent), manager_(manager) {
  setStyleSheet("QFrame {border: none;}");
  UiWidgetRegistry::instance()->setFactory(UiWidgetRegistry::RowKind::sharedWindowsItem,
                                           [] { return new YSharedWindowsItem(); });
  box = new YListBox<YSharedWindowsItemData>(this, QSize(kRowWidth, 100), true);
  box->setAutoScroll(false);
  box->setEmitViewportRange(true);
  box->move(0, 0);
  auto* prototype = new YSharedWindowsItemContainer(this, this);
  prototype->hide();
  box->setPrototype(prototype);
  connect(box->overlayScrollBar(), &VerticalScrollbar::onMouseRelease, box, &YListBoxBase::onScrollMouseRelease);
  connect(box->overlayScrollBar(), &VerticalScrollbar::onMousePress, box, &YListBoxBase::onScrollMousePressed);
}

YSharedWindowsList::~YSharedWindowsList() {
  // The list box goes first: its rows still point at the items.
  delete box;
  box = nullptr;
  delete model;
}

void YSharedWindowsList::setWindows(const YSharedWindowsManager::WindowList& records) {
  if (!model) {
    model = new YListBoxStandardItemModel<YSharedWindowsItemData>();
    box->setItemModel(model);
    box->setLayoutMode(QListView::Batched);
    box->setResizeMode(QListView::Adjust);
    box->setMovement(QListView::Static);
  }
  model->clearItems();
  items.clear();
  QList<YSharedWindowsItemData*> batch;
  for (ShareRow& row : groupShareRows(records)) {
    items.push_back(std::make_unique<YSharedWindowsItemData>(std::move(row)));
    batch << items.back().get();
  }
  model->addItems(batch);
}

std::vector<ShareRow> YSharedWindowsList::rowData() const {
  std::vector<ShareRow> out;
  for (const auto& item : items) out.push_back(item->row());
  return out;
}

QList<YSharedWindowsItem*> YSharedWindowsList::rows() const {
  QMap<int, YSharedWindowsItem*> byRow;
  if (!model) return {};
  for (auto it = box->visibleRows().begin(); it != box->visibleRows().end(); ++it) {
    if (auto* row = qobject_cast<YSharedWindowsItem*>(it.value()->contentWidget())) byRow.insert(model->rowOfId(it.key()), row);
  }
  return byRow.values();
}

void YSharedWindowsList::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  box->resize(event->size());
}

void YSharedWindowsList::onRejectLayoutViewport(bool reject) { box->setLayoutFrozen(reject); }

// ------------------------------------------------------------------ picker

YSharedWindowsPicker::YSharedWindowsPicker(QWidget* parent, YSharedWindowsManager* manager, Clock clock)
    : YModal(parent),
      manager_(manager ? manager : YSharedWindowsManager::instance()),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentSecsSinceEpoch(); })) {
  auto* page = new QWidget();
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->setSpacing(0);
  auto* body = new QFrame(page);
  body->setFixedHeight(300);
  body->setStyleSheet("background-color: #fff;");
  pageLayout->addWidget(body);
  // The sound choice gets a row of its own: beside both buttons it would push them out of the card.
  sound_ = new QCheckBox(page);
  QFont soundFont = sound_->font();
  soundFont.setPixelSize(14);
  sound_->setFont(soundFont);
  sound_->setContentsMargins(20, 0, 20, 0);
  sound_->setStyleSheet("QCheckBox {color: #000; padding-left: 20px; padding-top: 10px;}");
  pageLayout->addWidget(sound_);
  auto* layout = new QHBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  list_ = new YSharedWindowsList(manager_, body);
  loading_ = new QFrame(body);
  auto* loadingLayout = new QHBoxLayout(loading_);
  loadingLayout->setAlignment(Qt::AlignCenter);
  auto* loadingLabel = new QLabel(text(kLoadingText), loading_);
  loadingLabel->setObjectName("loadingLabel");
  loadingLayout->addWidget(loadingLabel);
  layout->addWidget(list_, 1);
  layout->addWidget(loading_, 1);
  setBodyWidget(page);
  loading_->show();
  list_->hide();
  applyTexts();
  setButtonState(false, 1);

  key_ = manager_->nextKey();
  SignalListenerRegistry::instance().addListenerForAll(this);
  connect(SignalSender::instance(), &SignalSender::actionChangeLanguage, this, &YSharedWindowsPicker::applyTexts);
  QPointer<YSharedWindowsPicker> self(this);
  manager_->setSelectionChangedCallback([self](int sourceId) {
    // Selections come from the GUI thread (thumbnails, show, refresh).
    if (self) self->setButtonState(sourceId >= 0, 1);
  });
  connect(static_cast<YModal*>(this), &YModal::onClose, this, &YModal::hideModal);
  connect(this, &YModal::onSecondaryClick, this, &YModal::hideModal);
  connect(this, &YModal::onPrimaryClick, this, [this] {
    requestShare();
    hideModal();
  });
}

YSharedWindowsPicker::~YSharedWindowsPicker() {
  SignalListenerRegistry::instance().removeListenerForAll(this);
  manager_->removePickerCallbacks(key_);
}

void YSharedWindowsPicker::applyTexts() {
  setTitle(text(kMessageText));
  setButtonTexts(text(kStartText), 0, text(kCancelText), 1, QString(), -1);
  sound_->setText(text(kSoundText));
  if (auto* label = loading_->findChild<QLabel*>("loadingLabel")) label->setText(text(kLoadingText));
}

void YSharedWindowsPicker::showEvent(QShowEvent* event) {
  YModal::showEvent(event);
  lastRefresh_ = 0;
  manager_->selectSource(-1, -1);
  list_->hide();
  loading_->show();
  manager_->notifyPickerOpened();
  QPointer<YSharedWindowsPicker> self(this);
  manager_->setRefreshCallback(
      [self] {
        // Any thread: the list is shown on the GUI thread, if the picker is still there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
              if (self) self->refresh();
            },
            Qt::QueuedConnection);
      },
      key_);
}

void YSharedWindowsPicker::hideEvent(QHideEvent* event) {
  YModal::hideEvent(event);
  manager_->notifyPickerClosed();
  emit onClose();
}

void YSharedWindowsPicker::closeEvent(QCloseEvent* event) {
  YModal::closeEvent(event);
  emit onClose();
}

void YSharedWindowsPicker::refresh() {
  const int64_t now = clock_();
  if (now - lastRefresh_ <= 5) return;
  lastRefresh_ = now;
  YSharedWindowsManager::WindowList windows = manager_->windowList();
  YSharedWindowsManager::WindowList screens = manager_->screenList();
  if (windows.empty() || screens.empty()) lastRefresh_ -= 5;
  if (!screens.empty()) screens.push_front(heading(kScreensHeading));
  if (!windows.empty()) windows.push_front(heading(kWindowsHeading));
  screens.splice(screens.end(), windows);
  const int current = manager_->currentSourceId();
  bool found = false;
  for (const auto& record : screens) found = found || (record && record->id >= 0 && record->id == current);
  if (!found) manager_->selectSource(-1, -1);
  list_->setWindows(screens);
  list_->show();
  loading_->hide();
}

void YSharedWindowsPicker::requestShare() {
  ShareChoice choice;
  choice.sourceId = manager_->currentSourceId();
  if (const auto record = manager_->windowInfo(choice.sourceId)) {
    choice.isWindow = !record->isScreen;
    choice.title = record->title;
  }
  choice.sound = sound_->isChecked();
  auto* relay = new ShareRequestRelay(manager_, choice);
  relay->settle(manager_->invokeListCallbacks(relay, YSharedWindowsManager::kShareRequest, manager_->roomId(),
                                              manager_->tokenFromUrl()));
}

void YSharedWindowsPicker::onSignal(ParserBase* result, int command) {
  std::unique_ptr<ParserBase> owned(result);
  if (command != kUserShareCommand) return;
  const auto* share = dynamic_cast<const ParserUserShare*>(owned.get());
  if (!share || share->status() == 1) return;
  const uint32_t id = static_cast<uint32_t>(share->id());
  const std::string roomId = share->roomId();
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [id, roomId] { emit SignalSender::instance()->actionCloneLeave(id, roomId); },
      Qt::QueuedConnection);
}

}  // namespace kestro_native
