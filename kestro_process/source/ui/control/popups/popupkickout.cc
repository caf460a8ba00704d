#include "kestro_process/source/ui/control/popups/popupkickout.h"

#include <QLabel>
#include <QVBoxLayout>

#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/kit/clickablewidget.h"
#include "kestro_process/source/ui/kit/yconfirm.h"

namespace kestro_native {

namespace {
QString text(int key) { return LanguageManager::instance().getText(key); }
}  // namespace

PopupKickout::PopupKickout(const QString& name, int userId, QWidget* parent)
    : YModal(parent), name_(name), userId_(userId) {
  setTitle(text(172));
  setButtonTexts(text(175), 5, text(79), 1, QString(), -1);
  auto* body = new QWidget();
  body->setMinimumWidth(400);
  auto* layout = new QVBoxLayout(body);
  layout->setDirection(QBoxLayout::TopToBottom);
  layout->setSpacing(20);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setAlignment(Qt::AlignLeft);
  message_ = new QLabel(body);
  message_->setWordWrap(true);
  message_->setFixedWidth(400);
  message_->setTextFormat(Qt::RichText);
  message_->setStyleSheet("QLabel {color: #001a33; font-size: 15px; }");
  setLabelText();
  layout->addWidget(message_, 1);
  layout->addSpacing(10);
  ban_ = new YCheckbox(0, body);
  ban_->setText(text(174));
  layout->addWidget(ban_, 1);
  setBodyWidget(body);

  connect(SignalSender::instance(), &SignalSender::actionChangeLanguage, this, &PopupKickout::onChangeLanguage);
  connect(this, &YModal::onClose, this, &PopupKickout::finish);
  connect(this, &YModal::onSecondaryClick, this, &PopupKickout::finish);
  connect(this, &YModal::onPrimaryClick, this, [this] {
    emit SignalSender::instance()->actionKickout(userId_, ban_->isChecked());
    finish();
  });
}

void PopupKickout::setLabelText() {
  QFont bold = message_->font();
  bold.setWeight(75);
  // The name is user input shown in a rich-text line.
  const QString shown = elideText(name_, bold, 200, Qt::ElideRight).toHtmlEscaped();
  message_->setText(text(173).arg(shown));
}

void PopupKickout::onChangeLanguage() {
  setTitle(text(172));
  setButtonTexts(text(175), 5, text(79), 1, QString(), -1);
  ban_->setText(text(174));
  setLabelText();
}

void PopupKickout::finish() {
  hideModal();
  close();
  deleteLater();
}

}  // namespace kestro_native
