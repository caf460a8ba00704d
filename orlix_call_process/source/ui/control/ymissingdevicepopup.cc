#include "orlix_call_process/source/ui/control/ymissingdevicepopup.h"

#include <QLabel>
#include <QVBoxLayout>

#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

namespace rora_call {

YMissingDevicePopup::YMissingDevicePopup(YUiEventCallback* callback, QWidget* parent)
    : QDialog(parent), callback_(callback) {
  setObjectName("YMissingDevicePopup");
  setWindowFlags(Qt::FramelessWindowHint | Qt::Popup);
  auto* layout = new QVBoxLayout(this);
  text_ = new QLabel(this);
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  layout->addWidget(text_);
}

void YMissingDevicePopup::addMissing(int textId, bool flagged) {
  if (!entries_.insert(textId).second) return;
  ++(flagged ? flaggedCount_ : unflaggedCount_);
  updateLanguage();
}

void YMissingDevicePopup::removeMissing(int textId, bool flagged) {
  if (entries_.erase(textId) == 0) return;
  --(flagged ? flaggedCount_ : unflaggedCount_);
  updateLanguage();
}

QString YMissingDevicePopup::shownText() const { return text_->text(); }

void YMissingDevicePopup::updateLanguage() {
  text_->setText(entries_.empty() ? QString()
                                  : QString::fromStdWString(LocalizedTextTable::text(*entries_.begin())));
}

YBanner::YBanner(YUiEventCallback* callback, QWidget* parent, int kind)
    : QFrame(parent), callback_(callback), kind_(kind) {
  setObjectName("YBanner");
  setFixedHeight(40);
  hide();
}

}  // namespace rora_call
