/*
 * Fills a modal with a rich-text line and a check box, and leaves the action itself to a subclass.
 * The constructor builds the widgets and then gets its texts from the language handler, which runs
 * again on each language change. All buttons end in one closing step that deletes the popup, so it
 * must be created with new.
 */
#include "kestro_process/source/ui/kit/ynamecheckpopup.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/kit/yconfirm.h"

namespace kestro_native {

namespace {
constexpr int kCancel = 79;
QString text(int key) { return LanguageManager::instance().getText(key); }
}  // namespace

QString YNameCheckPopup::labelText(int labelKey, const QString& name, const QFont& font) {
  QFont bold = font;
  bold.setBold(true);
  // Measured in bold, as a regular font would give too small a width. Eliding comes before
  // escaping so that a cut cannot split an entity such as &amp;.
  const QString elided = name.isEmpty() ? QString() : QFontMetrics(bold).elidedText(name, Qt::ElideRight, 200);
  // The text is rich text: the participant's name is shown as written, not as markup.
  return text(labelKey).arg(elided.toHtmlEscaped());
}

YNameCheckPopup::YNameCheckPopup(const QString& participant, int id, Texts texts, QWidget* parent)
    : YModal(parent), name(participant), userId(id), keys(texts) {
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
  connect(SignalSender::instance(), &SignalSender::actionChangeLanguage, this, &YNameCheckPopup::onChangeLanguage);
  connect(this, &YModal::onClose, this, &YNameCheckPopup::finish);
  connect(this, &YModal::onSecondaryClick, this, &YNameCheckPopup::finish);
  connect(this, &YModal::onPrimaryClick, this, [this] {
    // The subclass gets the choice while the popup is still whole; closing comes after.
    confirmed(check->isChecked());
    finish();
  });
}

void YNameCheckPopup::onChangeLanguage() {
  setTitle(text(keys.title));
  // Existing buttons are reused, so a language change does not connect them again. The empty third
  // text means no extra button.
  setButtonTexts(text(keys.primary), 5, text(kCancel), 1, QString(), -1);
  check->setText(text(keys.check));
  labelWidget->setText(labelText(keys.label, name, labelWidget->font()));
}

void YNameCheckPopup::finish() {
  hideModal();
  close();
  // Deletion is deferred because the modal still calls close() on itself after onClose returns.
  deleteLater();
}

}  // namespace kestro_native
