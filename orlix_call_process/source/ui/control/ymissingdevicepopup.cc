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
  flags_[textId] = flagged;
  ++(flagged ? flaggedCount_ : unflaggedCount_);
  updateLanguage();
}

void YMissingDevicePopup::removeMissing(int textId, bool /*flagged*/) {
  if (entries_.erase(textId) == 0) return;
  // The counter is the one the entry was added to, whatever the caller passes now.
  const bool wasFlagged = flags_[textId];
  flags_.erase(textId);
  --(wasFlagged ? flaggedCount_ : unflaggedCount_);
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
  auto* layout = new QVBoxLayout(this);
  message_ = new QLabel(this);
  message_->setTextFormat(Qt::RichText);
  message_->setOpenExternalLinks(true);
  layout->addWidget(message_);
  hide();
}

void YBanner::addMessage(int textId, int priority) {
  if (messages().count(textId)) return;
  (priority ? priority_ : others_).insert(textId);
  refresh();
}

void YBanner::removeMessage(int textId, int priority) {
  (priority ? priority_ : others_).erase(textId);
  refresh();
}

int YBanner::shownMessage() const {
  if (!priority_.empty()) return *priority_.begin();
  if (!others_.empty()) return *others_.begin();
  return -1;
}

std::set<int> YBanner::messages() const {
  std::set<int> all = priority_;
  all.insert(others_.begin(), others_.end());
  return all;
}

void YBanner::refresh() {
  const int shown = shownMessage();
  if (shown < 0) {
    hide();
    emit closeBanner();
    return;
  }
  message_->setText(QString::fromStdWString(LocalizedTextTable::text(shown)));
  show();
  raise();
}

}  // namespace rora_call
