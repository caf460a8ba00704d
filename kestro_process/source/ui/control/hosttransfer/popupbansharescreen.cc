#include "kestro_process/source/ui/control/hosttransfer/popupbansharescreen.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/kit/yconfirm.h"

namespace kestro_native {

namespace {
constexpr int kCancel = 79;
constexpr int kMessage = 176;
constexpr int kLabel = 177;
constexpr int kCheck = 178;
constexpr int kStop = 179;

QString text(int key) { return LanguageManager::instance().getText(key); }
}  // namespace

QString PopupBanShareScreen::labelText(const QString& name, const QFont& font) {
  QFont bold = font;
  bold.setBold(true);
  const QString elided = name.isEmpty() ? QString() : QFontMetrics(bold).elidedText(name, Qt::ElideRight, 200);
  // The text is rich text: the participant's name is shown as written, not as markup.
  return text(kLabel).arg(elided.toHtmlEscaped());
}

PopupBanShareScreen::PopupBanShareScreen(const QString& participant, int id, QWidget* parent)
    : YModal(parent), name(participant), userId(id) {
  auto* body = new QWidget();
  body->setMinimumWidth(400);
  auto* layout = new QVBoxLayout(body);
  layout->setDirection(QBoxLayout::TopToBottom);
  layout->setSpacing(20);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setAlignment(Qt::AlignLeft);
  labelWidget = new QLabel(body);
  labelWidget->setWordWrap(true);
  labelWidget->setFixedWidth(400);
  labelWidget->setTextFormat(Qt::RichText);
  labelWidget->setStyleSheet("QLabel {color: #001a33; font-size: 15px; }");
  layout->addWidget(labelWidget, 1);
  layout->addSpacing(10);
  check = new YCheckbox(0, body);
  layout->addWidget(check, 1);
  setBodyWidget(body);
  onChangeLanguage();
  connect(SignalSender::instance(), &SignalSender::actionChangeLanguage, this, &PopupBanShareScreen::onChangeLanguage);
  connect(this, &YModal::onClose, this, &PopupBanShareScreen::finish);
  connect(this, &YModal::onSecondaryClick, this, &PopupBanShareScreen::finish);
  connect(this, &YModal::onPrimaryClick, this, [this] {
    emit SignalSender::instance()->actionBanShareScreen(userId, check->isChecked());
    finish();
  });
}

void PopupBanShareScreen::onChangeLanguage() {
  setTitle(text(kMessage));
  setButtonTexts(text(kStop), 5, text(kCancel), 1, QString(), -1);
  check->setText(text(kCheck));
  labelWidget->setText(labelText(name, labelWidget->font()));
}

void PopupBanShareScreen::finish() {
  hideModal();
  close();
  deleteLater();
}

}  // namespace kestro_native
