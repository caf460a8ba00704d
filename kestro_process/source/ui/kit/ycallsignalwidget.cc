#include "kestro_process/source/ui/kit/ycallsignalwidget.h"
#include "kestro_process/source/ui/kit/kittimer.h"

#include "kestro_process/source/kestro_process/languagemanager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>

namespace kestro_native {

namespace {
struct LevelLook {
  const char* icon;
  int textId;
};
constexpr LevelLook kLooks[4] = {
    {":/icon/resources/svg/signal-bad.svg", 133},
    {":/icon/resources/svg/signal-weak.svg", 132},
    {":/icon/resources/svg/signal-normal.svg", 131},
    {":/icon/resources/svg/signal-strong.svg", 130},
};
}  // namespace

YCallSignalWidget::YCallSignalWidget(QWidget* parent) : QFrame(parent) {
  initKitResources();
  textLabel = new QLabel(this);
  textLabel->setTextFormat(Qt::PlainText);
  textLabel->hide();
  iconLabel = new QLabel(this);
  iconLabel->hide();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(5);
  layout->setAlignment(Qt::AlignLeft);
  layout->addWidget(iconLabel);
  layout->addWidget(textLabel);
  setObjectName("signal_frame");
  setStyleSheet("QFrame#signal_frame {background: transparent; border: none;}");
  refresh();
}

int YCallSignalWidget::levelOfQuality(int quality) {
  switch (quality) {
    case 5: return 4;
    case 4: return 3;
    case 3: return 2;
    default: return 1;
  }
}

void YCallSignalWidget::setLevel(int value) {
  level = value;
  refresh();
}

void YCallSignalWidget::setDisplayMode(int mode) {
  displayMode = mode;
  refresh();
}

void YCallSignalWidget::refresh() {
  const bool known = level >= 1 && level <= 4;
  const bool wantIcon = displayMode == 1 || displayMode == 3;
  const bool wantText = displayMode == 2 || displayMode == 3;
  if (wantIcon && known) {
    iconLabel->setPixmap(QPixmap(kLooks[level - 1].icon));
    iconLabel->show();
  } else {
    iconLabel->hide();
  }
  if (wantText && known) {
    textLabel->setText(LanguageManager::instance().getText(kLooks[level - 1].textId));
    textLabel->show();
  } else {
    textLabel->hide();
  }
  setFixedSize(sizeHint());
  show();
}

}  // namespace kestro_native
