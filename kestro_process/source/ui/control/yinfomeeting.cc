/*
 * Builds two modal popups from a grid of grey captions and dark values. The joining notice takes
 * its room and device flags once, in the constructor, while the information popup starts hidden
 * and is filled through its setters. Both rewrite their texts from the language manager when the
 * language changes, so the language handlers must cover each translated label. Buttons do their
 * work by emitting signals on the shared SignalSender, after which the popup closes and schedules
 * its own deletion, so a caller must not keep a plain pointer to it past that point.
 */
#include "kestro_process/source/ui/control/yinfomeeting.h"

#include <QClipboard>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/kit/clickablewidget.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/ytoast.h"

namespace kestro_native {

namespace {

QString text(int id) { return LanguageManager::instance().getText(id); }

// Captions turn eliding off so that a translated caption is not cut; the values keep the label's
// default.
YTextLabel* caption(int textId, QWidget* parent) {
  auto* label = new YTextLabel(parent);
  label->setElideEnabled(false);
  label->setStyleSheet("QLabel {color: #7f8c99; font-size: 14px; font-weight:600; font-family: Segoe UI;}");
  label->setText(text(textId));
  return label;
}

YTextLabel* value(QWidget* parent) {
  auto* label = new YTextLabel(parent);
  label->setStyleSheet("QLabel {color: #050a19; font-size: 14px; font-family: Segoe UI;}");
  return label;
}

}  // namespace

// The case of both devices off has to be tested first, since either of the later tests would also
// accept it. For example, (true, true) gives 121, (false, true) gives 120, (true, false) gives 119
// and (false, false) gives 0, which hides the notice.
int YInfoJoinMeeting::noticeTextId(bool micOff, bool cameraOff) {
  if (micOff && cameraOff) return 121;
  if (cameraOff) return 120;
  if (micOff) return 119;
  return 0;
}

YInfoJoinMeeting::YInfoJoinMeeting(std::shared_ptr<YRoomInfo> room, bool micOff, bool cameraOff, QWidget* parent)
    : YModal(parent), micOff(micOff), cameraOff(cameraOff), room(std::move(room)) {
  initKitResources();
  setTitle(text(117));
  setButtonTexts(text(118), 0, QString(), 0, QString(), 0);
  auto* content = new QWidget();
  auto* row = new QHBoxLayout(content);
  row->setSpacing(20);
  row->setContentsMargins(20, 20, 20, 20);
  row->setAlignment(Qt::AlignLeft);
  // With both devices on, no icon column is added, so the text begins at the left margin.
  if (micOff || cameraOff) {
    auto* icons = new QVBoxLayout();
    icons->setSpacing(23);
    icons->setContentsMargins(0, 0, 0, 0);
    icons->setAlignment(Qt::AlignTop);
    auto addIcon = [&](const char* path) {
      auto* b = new YSvgButton(content);
      b->setButtonSize(32, 32);
      b->setIconSize(32, 32);
      b->setIcon(path);
      b->setBackgroundColor(Qt::transparent);
      b->setHoverBackgroundColor(Qt::transparent);
      icons->addWidget(b);
    };
    if (micOff) addIcon(":/icon/resources/svg/mic-black-off.svg");
    if (cameraOff) addIcon(":/icon/resources/svg/camera-black-off.svg");
    row->addLayout(icons);
  }
  auto* column = new QVBoxLayout();
  column->setSpacing(10);
  column->setContentsMargins(0, 0, 0, 0);
  column->setAlignment(Qt::AlignTop);
  noticeLabel = new QLabel(content);
  noticeLabel->setTextFormat(Qt::PlainText);
  noticeLabel->setWordWrap(true);
  noticeLabel->setMinimumWidth(350);
  noticeLabel->setStyleSheet("QLabel {color: #001a33; font-size: 15px;}");
  column->addWidget(noticeLabel, 1);
  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(10);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setAlignment(Qt::AlignLeft);
  grid->setColumnStretch(2, 10);
  grid->setRowMinimumHeight(0, 40);
  grid->setRowStretch(0, 10);
  topicCaption = caption(95, content);
  topicValue = value(content);
  topicValue->setMinimumWidth(200);
  hostCaption = caption(96, content);
  hostValue = value(content);
  // The parameter of the same name has been moved from in the initializer list and is empty here,
  // so the member must be named through this. Without a room, or without a host in it, the
  // matching value stays blank.
  if (this->room) {
    topicValue->setText(QString::fromStdString(this->room->name));
    if (const auto host = this->room->host()) hostValue->setText(QString::fromStdString(host->name));
  }
  grid->addWidget(topicCaption, 0, 0);
  grid->addWidget(topicValue, 0, 1, Qt::AlignLeft);
  grid->addWidget(hostCaption, 1, 0);
  grid->addWidget(hostValue, 1, 1, Qt::AlignLeft);
  column->addLayout(grid);
  row->addLayout(column);
  // Fills in the notice and decides whether it shows; it needs the notice and both captions to
  // exist already.
  onActionChangeLanguage();
  setBodyWidget(content);
  // The lambda runs inside a signal of this very popup, so deletion is left to the event loop
  // instead of destroying the sender during its own emit. A repeated deleteLater does no harm, as
  // Qt deletes the object once.
  auto closeAndDelete = [this] {
    close();
    deleteLater();
  };
  connect(this, &YModal::onPrimaryClick, this, closeAndDelete);
  connect(this, &YModal::onClose, this, closeAndDelete);
  connect(SignalSender::instance(), SIGNAL(actionChangeLanguage()), this, SLOT(onActionChangeLanguage()));
}

// The id is worked out again from the stored flags, so the notice keeps its meaning in the new
// language. Topic and host are data and are left alone.
void YInfoJoinMeeting::onActionChangeLanguage() {
  setTitle(text(117));
  const int id = noticeTextId(micOff, cameraOff);
  noticeLabel->setVisible(id != 0);
  if (id) noticeLabel->setText(text(id));
  topicCaption->setText(text(95));
  hostCaption->setText(text(96));
}

QString YInfoMeetingPopup::shortUrl(const QString& url, int language) {
  const int limit = language == 1 ? 32 : 35;
  if (url.size() <= limit) return url;
  return url.left(limit - 4) + "..." + url.right(4);
}

// The ready flag affects nothing but the title, here and in onChangeLanguage. Topic, host, link,
// id and password stay empty until their setters are called.
YInfoMeetingPopup::YInfoMeetingPopup(QWidget* parent, bool ready) : YModal(parent), ready(ready) {
  initKitResources();
  setTitle(text(ready ? 93 : 94));
  auto* content = new QWidget();
  content->setObjectName("infoMeetingPopup");
  content->setMinimumHeight(200);
  content->setMinimumWidth(440);  // the kit's card width: a shortened link fits
  content->setStyleSheet("QWidget#infoMeetingPopup {background: white;}");
  auto* grid = new QGridLayout(content);
  grid->setContentsMargins(20, 20, 20, 20);
  grid->setVerticalSpacing(4);
  grid->setAlignment(Qt::AlignTop);
  grid->setColumnStretch(1, 10);
  topicCaption = caption(95, content);
  hostCaption = caption(96, content);
  urlCaption = caption(97, content);
  idCaption = caption(98, content);
  passwordCaption = caption(99, content);
  topicValue = value(content);
  hostValue = value(content);
  idValue = value(content);
  passwordValue = value(content);
  auto* urlCell = new QWidget(content);
  urlCell->setFixedHeight(45);
  auto* urlColumn = new QVBoxLayout(urlCell);
  urlColumn->setContentsMargins(0, 0, 0, 0);
  urlColumn->setSpacing(0);
  urlColumn->setAlignment(Qt::AlignLeft);
  urlValue = value(urlCell);
  // The link is shortened by shortUrl, which keeps its last four characters visible, so the label
  // must not elide it as well.
  urlValue->setElideEnabled(false);
  copyUrlLabel = new QLabel(text(100), urlCell);
  copyUrlLabel->setStyleSheet("QLabel {color: #0068ff; font-size: 14px; font-family: Segoe UI;}");
  copyUrlLabel->setCursor(Qt::PointingHandCursor);
  // A plain QLabel has no click signal, so the click is caught in eventFilter.
  copyUrlLabel->installEventFilter(this);
  urlColumn->addWidget(urlValue, 1);
  urlColumn->addWidget(copyUrlLabel, 1);
  grid->addWidget(topicCaption, 0, 0);
  grid->addWidget(topicValue, 0, 1);
  grid->addWidget(hostCaption, 1, 0);
  grid->addWidget(hostValue, 1, 1);
  grid->addWidget(urlCaption, 2, 0, Qt::AlignTop);
  grid->addWidget(urlCell, 2, 1);
  grid->setRowStretch(2, 10);
  grid->addWidget(idCaption, 3, 0);
  grid->addWidget(idValue, 3, 1);
  grid->addWidget(passwordCaption, 4, 0);
  grid->addWidget(passwordValue, 4, 1);
  setBodyWidget(content);
  setButtons();
  auto closeAndDelete = [this] {
    close();
    deleteLater();
  };
  connect(this, &YModal::onClose, this, closeAndDelete);
  connect(this, &YModal::onExtraClick, this, closeAndDelete);
  // The signal goes out before closing, so directly connected listeners run while this popup still
  // exists.
  connect(this, &YModal::onPrimaryClick, this, [closeAndDelete] {
    emit SignalSender::instance()->actionShowInviteParticipant();
    closeAndDelete();
  });
  connect(this, &YModal::onSecondaryClick, this, [this, closeAndDelete] {
    emit SignalSender::instance()->actionCopyInfoRoomMeeting();
    toast(109);
    closeAndDelete();
  });
  connect(SignalSender::instance(), SIGNAL(actionChangeLanguage()), this, SLOT(onChangeLanguage()));
  adjustBody();
  hide();
}

void YInfoMeetingPopup::setButtons() { setButtonTexts(text(68), 0, text(111), 2, text(78), 1); }

// Uses the queue given by setToastManager, or the shared one when none was set.
void YInfoMeetingPopup::toast(int textId) {
  (toasts_ ? toasts_ : YToastManager::instance())->showToast(text(textId), 0);
}

void YInfoMeetingPopup::setTopic(const QString& topic) { topicValue->setText(topic); }
void YInfoMeetingPopup::setHost(const QString& host) { hostValue->setText(host); }
void YInfoMeetingPopup::setPassword(const QString& password) { passwordValue->setText(password); }
void YInfoMeetingPopup::setMeetingId(const QString& id) { idValue->setText(groupText(id, 4)); }

// The full link is kept beside the shortened label, because copying and a later language change
// both need the whole text.
void YInfoMeetingPopup::setMeetingUrl(const QString& url) {
  urlValue->setText(shortUrl(url, LanguageManager::instance().language()));
  meetingUrl = url;
}

// setButtonState takes the enabled sense, hence the negation.
void YInfoMeetingPopup::setInviteDisabled(bool disabled) { setButtonState(!disabled, 1); }

// Copies the full link, not the shortened text on screen. While no link is set a click does
// nothing, so the clipboard keeps its content and no toast appears. The event is passed on in
// either case, which leaves the normal handling of the label and of the modal in place.
bool YInfoMeetingPopup::eventFilter(QObject* watched, QEvent* event) {
  if (watched == copyUrlLabel && event->type() == QEvent::MouseButtonRelease && !meetingUrl.isEmpty()) {
    QGuiApplication::clipboard()->setText(meetingUrl, QClipboard::Clipboard);
    toast(110);
  }
  return YModal::eventFilter(watched, event);
}

void YInfoMeetingPopup::onChangeLanguage() {
  topicCaption->setText(text(95));
  hostCaption->setText(text(96));
  urlCaption->setText(text(97));
  idCaption->setText(text(98));
  passwordCaption->setText(text(99));
  copyUrlLabel->setText(text(100));
  // The length limit depends on the language, so the link is cut anew from the full one; cutting
  // the text already shown would lose characters for good.
  urlValue->setText(shortUrl(meetingUrl, LanguageManager::instance().language()));
  setButtons();
  setTitle(text(ready ? 93 : 94));
}

}  // namespace kestro_native
