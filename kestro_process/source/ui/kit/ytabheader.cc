/*
 * Keeps a row of clickable captions with a close button floating above it. Each tab gets an id
 * that links its widget, its text number and its click signal. A click is reported first and then
 * moves the underline, while a language change looks up each caption again by its text number.
 * Adding a tab does not select it, so the owner calls setCurrentTab for the first one.
 */
#include "kestro_process/source/ui/kit/ytabheader.h"

#include "kestro_process/source/communication/requestbase.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/kit/ybutton.h"

#include <QHBoxLayout>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QResizeEvent>

namespace kestro_native {

void YItemTab::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) emit clicked();
}

YTabHeader::YTabHeader(QWidget* parent) : QFrame(parent) {
  closeButton = new YSvgButton(this);
  closeButton->setButtonSize(20, 20);
  closeButton->setIconSize(20, 20);
  closeButton->setIcon(":/icon/resources/svg/ic_close.svg");
  closeButton->setTintedHoverIcon(":/icon/resources/svg/ic_close.svg", QColor("#0068ff"));
  closeButton->setBackgroundColor(Qt::transparent);
  closeButton->move(width() - closeButton->width() - 4, 4);
  closeButton->show();
  connect(closeButton, &ClickableWidget::mouseClicked, this, &YTabHeader::clickedClose);
  layout = new QHBoxLayout(this);
  // The right margin keeps tabs clear of the close button, which is outside the layout: 20 px plus
  // a 4 px gap fits in 30.
  layout->setContentsMargins(0, 0, 30, 1);
  layout->setDirection(QBoxLayout::LeftToRight);
  layout->setAlignment(Qt::AlignHCenter);
  // The hub's language signal, when the hub has it.
  SignalSender* hub = SignalSender::instance();
  // Looked up by name at run time, so a hub without the signal is skipped and not connected with a
  // warning.
  if (hub->metaObject()->indexOfSignal("actionChangeLanguage()") >= 0) {
    connect(hub, SIGNAL(actionChangeLanguage()), this, SLOT(onChangeLanguage()));
  }
}

YTabHeader::~YTabHeader() {
  for (YItemTab* t : tabs) t->deleteLater();
}

int YTabHeader::addTab(int textId) {
  // The id comes from the request counter and is not a position in the row.
  const int id = RequestBase::nextRequestId();
  YItemTab* t = createTab(id, LanguageManager::instance().getText(textId));
  tabs.insert(id, t);
  textIds.insert(id, textId);
  order.append(id);
  layout->addWidget(t);
  return id;
}

YItemTab* YTabHeader::createTab(int id, const QString& caption) {
  auto* t = new YItemTab(this);
  t->normalStyle = "QLabel {color: #72808e; border: none;}";
  t->selectedStyle = "QLabel {color: #050a19; border-bottom: 2px solid #0068ff;}";
  t->setStyleSheet(t->normalStyle);
  QFont f = t->font();
  f.setWeight(75);
  f.setPixelSize(13);
  t->setFont(f);
  t->setContentsMargins(20, 0, 20, 0);
  t->setCursor(Qt::PointingHandCursor);
  t->setMinimumWidth(78);
  t->setAlignment(Qt::AlignCenter);
  t->setTextFormat(Qt::PlainText);
  t->setText(caption);
  connect(t, &YItemTab::clicked, this, [this, id] {
    // Listeners run before the underline moves, so a different tab selected in a listener is
    // overridden by the next line.
    emit clickedTab(id);
    setCurrentTab(id);
  });
  return t;
}

void YTabHeader::setCurrentTab(int id) {
  // An id that matches no tab leaves every tab in the normal style.
  for (auto it = tabs.begin(); it != tabs.end(); ++it)
    it.value()->setStyleSheet(it.key() == id ? it.value()->selectedStyle : it.value()->normalStyle);
  // Tabs are created after the button and stack above it, so it is lifted again to stay clickable.
  closeButton->raise();
}

void YTabHeader::onChangeLanguage() {
  for (auto it = textIds.begin(); it != textIds.end(); ++it)
    if (YItemTab* t = tabs.value(it.key())) t->setText(LanguageManager::instance().getText(it.value()));
}

void YTabHeader::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  // No layout moves the button, so it has to follow the right edge here.
  closeButton->move(width() - closeButton->width() - 4, 4);
}

}  // namespace kestro_native
