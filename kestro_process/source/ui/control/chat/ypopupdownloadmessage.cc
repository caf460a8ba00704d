/*
 * Lays out the card for a saved chat and controls how long it lives. showPopup starts a timed
 * close, and the close button, the folder button and the timer all end in closeCard, which runs
 * once and deletes the card. A card must therefore be created with new, and its creator must not
 * rely on the pointer after it closes.
 */
#include "kestro_process/source/ui/control/chat/ypopupdownloadmessage.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPushButton>
#include <QUrl>

#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/ui/control/chat/chatresources.h"
#include "kestro_process/source/ui/kit/kitstyle.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/ybutton.h"

namespace kestro_native {

YPopupDownloadMessage::YPopupDownloadMessage(bool success, const QString& path, QWidget* parent, KitTimer* timer)
    : QFrame(parent), success_(success), path_(path), timer_(timer ? timer : KitTimer::system()) {
  initChatResources();
  LanguageManager& texts = LanguageManager::instance();
  setObjectName("popup_status");
  setStyleSheet(
      "QFrame#popup_status{\tbackground-color: #ffffff; \tborder-radius: 4px; \tborder: 1px solid #e1e4ea; "
      "\tbox-shadow: 0 4px 8px 0 #001a33;}");
  setFixedSize(296, success ? 112 : 50);

  auto* titleRow = new QHBoxLayout();
  titleRow->setContentsMargins(0, 0, 0, 0);
  titleRow->setSpacing(10);
  titleRow->setAlignment(Qt::AlignLeft);
  status_ = new YSvgButton(this);
  status_->setButtonSize(20, 20);
  status_->setIconSize(20, 20);
  status_->setIcon(success ? kChatIconSuccess : kChatIconSavedError);
  status_->setBackgroundColor(Qt::transparent);
  titleRow->addWidget(status_);
  title_ = new YTextLabel(this);
  title_->setElideEnabled(false);
  title_->setStyleSheet(
      QStringLiteral("QLabel {color: #001a33; font-size: 14px; font-weight: bold; font-family: %1;}").arg(kUiFontFamily));
  title_->setText(texts.getText(198));
  titleRow->addWidget(title_, 1);
  close_ = new YSvgButton(this);
  close_->setButtonSize(20, 20);
  close_->setIconSize(20, 20);
  close_->setTintedIcon(kChatIconClose, QColor("#7f8c99"));
  close_->setTintedHoverIcon(kChatIconClose, QColor(kAccentColor));
  close_->setBackgroundColor(Qt::transparent);
  connect(close_, &ClickableWidget::mouseClicked, this, &YPopupDownloadMessage::onClose);
  titleRow->addWidget(close_);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 12, 12, 12);
  outer->setSpacing(0);
  outer->setDirection(QBoxLayout::TopToBottom);
  outer->addLayout(titleRow);
  // A failed save has only the title row, so pathLabel_ and open_ stay null on that card.
  if (success) {
    pathLabel_ = new YTextLabel(this);
    pathLabel_->setElideMode(Qt::ElideMiddle);
    pathLabel_->setElideEnabled(true);
    pathLabel_->setStyleSheet(QStringLiteral("QLabel {color: #001a33; font-size: 14px; font-family: %1;}").arg(kUiFontFamily));
    pathLabel_->setText(path);
    // The label cuts long paths in the middle, so the tooltip carries the whole path. It is
    // escaped because Qt tooltips render text that looks like markup.
    pathLabel_->setToolTip(path.toHtmlEscaped());
    outer->addWidget(pathLabel_);
    open_ = new QPushButton(texts.getText(197), this);
    open_->setFixedHeight(24);
    open_->setCursor(Qt::PointingHandCursor);
    open_->setStyleSheet(QStringLiteral(
        "QPushButton {\tbackground-color: %1; \tborder-radius: 4px; \tcolor: white; \tfont-size: 13px; "
        "\tfont-weight: bold;\tpadding-left: 10px;\tpadding-right: 10px;}").arg(kAccentColor));
    connect(open_, &QPushButton::clicked, this, &YPopupDownloadMessage::openFolder);
    outer->addWidget(open_, 1, Qt::AlignRight);
  }
}

void YPopupDownloadMessage::showPopup() {
  show();
  raise();
  // Each call makes earlier timers stale. Shown at 0 ms and again at 2000 ms, the card ignores the
  // callback at 3000 ms, whose number is 1 and not 2, and closes at 5000 ms.
  const unsigned generation = ++generation_;
  timer_->callAfter(kCloseMs, this, [this, generation] {
    if (generation == generation_) closeCard();
  });
}

QString YPopupDownloadMessage::folderOf(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  if (name.isEmpty()) return path;
  // The last match is the file name even when a folder shares it: "/a/chat/chat" gives "/a/chat/".
  // A path ending in a separator was returned whole above, and a bare "notes.txt" gives an empty
  // folder.
  const int at = path.lastIndexOf(name);
  return at < 0 ? QString() : path.left(at);
}

void YPopupDownloadMessage::openFolder() {
  // The path comes from the server: only an existing folder is handed to the desktop.
  const QString folder = folderOf(path_);
  const QFileInfo info(folder);
  // The tests run left to right, so the desktop is not called for an empty or missing folder. A
  // refusal by the desktop logs the same text, and the card closes in every case.
  const bool opened =
      !folder.isEmpty() && info.isDir() && QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
  if (!opened) KLOG(kLogError, "Folder no exist");
  closeCard();
}

void YPopupDownloadMessage::onClose() { closeCard(); }

void YPopupDownloadMessage::closeCard() {
  // A click and the timer can both arrive before the deletion takes place; the second one stops
  // here.
  if (closed_) return;
  closed_ = true;
  ++generation_;  // a pending close timer does nothing
  close();
  // Deletion waits for the event loop, because this may run inside a signal of one of the card's
  // own buttons.
  deleteLater();
}

}  // namespace kestro_native
