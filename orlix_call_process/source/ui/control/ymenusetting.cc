#include "orlix_call_process/source/ui/control/ymenusetting.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "orlix_call_process/source/ui/control/yactionitem.h"

namespace rora_call {
namespace {

constexpr int kSettingMenuWidth = 270;
constexpr int kBottomGap = 60;

bool hasSignal(const QObject* object, const char* signature) {
  return object->metaObject()->indexOfSignal(signature) >= 0;
}

}  // namespace

YMenuSetting::YMenuSetting(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  auto* outer = new QHBoxLayout(this);
  outer->setMargin(0);
  outer->setContentsMargins(0, 0, 0, 0);
  background = new QWidget(this);
  background->setObjectName("background");
  background->setStyleSheet("#background{border-radius:10px;background-color: white;}");
  outer->addWidget(background);
  itemLayout = new QVBoxLayout(background);
  itemLayout->setAlignment(Qt::AlignLeft);
  itemLayout->setSpacing(0);
  itemLayout->setMargin(0);
  itemLayout->setContentsMargins(0, 10, 0, 10);
  if (parent) {
    parent->installEventFilter(this);
    if (hasSignal(parent, "mousePressSignal(QPoint)")) {
      connect(parent, SIGNAL(mousePressSignal(QPoint)), this, SLOT(checkMousePress(QPoint)));
    }
    if (hasSignal(parent, "updateLanguageSignal()")) {
      connect(parent, SIGNAL(updateLanguageSignal()), this, SLOT(updateLanguage()));
    }
  }
  setFixedWidth(kSettingMenuWidth);
  hide();
}

YMenuSetting::~YMenuSetting() {
  disconnect();
  anchorButton = nullptr;
}

void YMenuSetting::addItem(QWidget* row) {
  if (row) {
    // A row counts as enabled by its own state, not by the menu's.
    const bool enabled = !row->testAttribute(Qt::WA_ForceDisabled);
    itemLayout->addWidget(row);
    row->setFixedHeight(itemHeight);
    ++itemCount;
    if (enabled) enabledItems.append(row);
  }
  updateHeight();
  placeInParent();
}

void YMenuSetting::addSeparator() {
  auto* line = new QFrame(background);
  line->setStyleSheet("QFrame{ border: 1px solid #d8d8d8; }");
  line->setFixedHeight(1);
  itemLayout->addWidget(line);
  ++separatorCount;
  updateHeight();
}

void YMenuSetting::clearItems() {
  for (int n = itemLayout->count(); n > 0; --n) {
    QLayoutItem* item = itemLayout->takeAt(0);
    if (!item) break;
    if (QWidget* widget = item->widget()) {
      widget->disconnect();
      delete widget;
    }
    delete item;
  }
  enabledItems.clear();
  itemCount = 0;
  separatorCount = 0;
  setFixedHeight(1);
}

int YMenuSetting::setCheckedIcon(int index, const QIcon& icon) {
  for (int i = 0; i < enabledItems.size(); ++i) {
    if (auto* row = qobject_cast<YActionItem*>(enabledItems[i].data())) row->setIcon(i == index ? icon : QIcon());
  }
  return enabledItems.size();
}

QWidget* YMenuSetting::itemAt(int index) const {
  if (index < 0 || index >= enabledItems.size()) return nullptr;
  return enabledItems[index].data();
}

void YMenuSetting::setEmbedded() {
  positioning = false;
  itemLayout->setContentsMargins(0, 0, 0, 0);
}

void YMenuSetting::checkMousePress(QPoint pos) {
  if (!anchorButton || anchorButton->isChecked()) return;
  if (!rect().contains(mapFromParent(pos))) {
    anchorButton->setChecked(true);
    hide();
  }
}

void YMenuSetting::updateLanguage() {
  for (int i = 0; i < itemLayout->count(); ++i) {
    if (auto* row = qobject_cast<YActionItem*>(itemLayout->itemAt(i)->widget())) row->retranslate();
  }
}

bool YMenuSetting::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize) placeInParent();
  return QWidget::eventFilter(watched, event);
}

void YMenuSetting::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (anchorButton && !anchorButton->isChecked()) anchorButton->setChecked(true);
}

void YMenuSetting::updateHeight() { setFixedHeight(itemCount * itemHeight + extraHeight + separatorCount); }

void YMenuSetting::placeInParent() {
  QWidget* owner = parentWidget();
  if (!positioning || !owner) return;
  move(owner->width() - width(), owner->height() - height() - kBottomGap);
}

}  // namespace rora_call
