/*
 * Builds the modal once and keeps its texts in step with the language. The constructor makes the
 * label first, then looks up the sharer and stores a shortened name, and only then calls setTexts,
 * which needs both. A later language change runs setTexts again with the stored name, so the
 * sharer is not looked up twice.
 */
#include "orlix_call_process/source/ui/control/popupsharescreenerror.h"

#include <QLabel>
#include <QVBoxLayout>

#include "orlix_call_process/source/ui/control/ypushbutton.h"
#include "orlix_call_process/source/ui/shared_screen/ysharedwindowsmanager.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ui/windows/ywindowhelpers.h"

namespace rora_call {

namespace {
constexpr int kErrorTitle = 203;
constexpr int kTextMessage = 204;
constexpr int kTextClose = 189;
}  // namespace

PopupShareScreenError::PopupShareScreenError(QWidget* parent) : YModal(parent) {
  auto* body = new QWidget(this);
  body->setMinimumWidth(400);
  auto* layout = new QVBoxLayout(body);
  layout->setSpacing(20);
  layout->setContentsMargins(20, 10, 20, 0);
  layout->setAlignment(Qt::AlignLeft);
  layout->setDirection(QBoxLayout::TopToBottom);
  _messageLabel = new QLabel(body);
  _messageLabel->setWordWrap(true);
  _messageLabel->setFixedWidth(460);
  _messageLabel->setStyleSheet("QLabel {color: #001a33; font-size: 15px; font-family: Segoe UI; }");
  layout->addWidget(_messageLabel, 1);
  setBody(body);

  if (_sharerName.isEmpty()) {
    if (std::shared_ptr<YCallUserInfo> sharer = YSharedWindowsManager::instance()->sharer()) {
      // A non-empty extraText wins over name, so the popup shows name only when there is no other
      // text.
      const std::string& shown = sharer->extraText.empty() ? sharer->name : sharer->extraText;
      _sharerName = elidedText(QString::fromStdString(shown), _messageLabel->font(), kNameWidth);
    }
  }
  setTexts();
  setWidth(470);

  connect(YSharedWindowsManager::instance(), &YSharedWindowsManager::updateLanguageSignal, this,
          &PopupShareScreenError::setTexts);
  // The three ways out share one handler. It runs inside a signal this object is emitting, so the
  // object goes through deleteLater rather than a direct delete.
  for (auto signal : {&YModal::onClose, &YModal::onPrimaryClick, &YModal::onSecondaryClick}) {
    connect(this, signal, this, [this] {
      close();
      deleteLater();
    });
  }
}

void PopupShareScreenError::setTexts() {
  // The name is the participant's own text: it is escaped before it goes into the rich-text message.
  const std::wstring name = _sharerName.toHtmlEscaped().toStdWString();
  _messageLabel->setText(QString::fromStdWString(LocalizedTextTable::format(kTextMessage, name.c_str())));
  setTitle(QString::fromStdWString(LocalizedTextTable::format(kErrorTitle, _sharerName.toStdWString().c_str())));
  // Once a primary button exists only its label changes; setButtons runs just while there is none.
  if (primaryButton()) {
    primaryButton()->setText(QString::fromStdWString(LocalizedTextTable::text(kTextClose)));
  } else {
    setButtons(QString::fromStdWString(LocalizedTextTable::text(kTextClose)), 1);
  }
}

}  // namespace rora_call
