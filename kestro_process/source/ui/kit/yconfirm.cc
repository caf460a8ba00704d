/*
 * Provides a captioned checkbox, a round variant of YButton and a modal that shows one rich-text
 * message. The checkbox draws its state through a YSvgButton, whose active icon set stands for
 * checked, and sends clicks through onClicked to check or uncheck, which report the change. The
 * modal sets its title first, then builds its label and hands it over as the body.
 */
#include "kestro_process/source/ui/kit/yconfirm.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace kestro_native {

YCheckbox::YCheckbox(int mode_, QWidget* parent) : QWidget(parent), mode(mode_) {
  auto* row = new QHBoxLayout(this);
  row->setSpacing(14);
  row->setContentsMargins(0, 0, 0, 0);
  row->setAlignment(Qt::AlignLeft);
  box = new YSvgButton(this);
  box->setButtonSize(15, 15);
  box->setIconSize(15, 15);
  box->setIcon(":/icon/resources/svg/checkbox-normal.svg");
  box->setActiveIcon(":/icon/resources/svg/checkbox-select.svg");
  box->setBackgroundColor(Qt::transparent);
  box->setInactive();
  // Clicks on the box arrive through this signal, those on the caption or the gap through
  // mouseReleaseEvent.
  connect(box, &ClickableWidget::mouseClicked, this, &YCheckbox::onClicked);
  label = new QLabel(this);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet("QLabel {color: #050a19; font-size: 14px;}");
  row->addWidget(box);
  row->addWidget(label);
  setCursor(Qt::PointingHandCursor);
}

void YCheckbox::setText(const QString& caption) {
  text = caption;
  label->setText(caption);
}

// Emits on every call, even when already checked and when called from code, so a slot of
// changeValue that calls check again would recurse.
void YCheckbox::check() {
  checked = true;
  box->setActive();
  emit changeValue(true);
}

void YCheckbox::uncheck() {
  checked = false;
  box->setInactive();
  emit changeValue(false);
}

void YCheckbox::onClicked() {
  // In mode 1 a click can set the mark but not remove it, like a radio button; only a call to
  // uncheck clears it.
  if (mode == 1) {
    if (!checked) check();
    return;
  }
  if (checked) {
    uncheck();
  } else {
    check();
  }
}

void YCheckbox::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) onClicked();
}

YCircleButton::YCircleButton(const QString& svgPath, QWidget* parent) : YButton(svgPath, parent) {}

void YCircleButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  QPixmap pixmap = iconSize.isValid() ? icon.pixmap(iconSize, QIcon::Normal) : QPixmap();
  QColor colour = backgroundColor;
  if (displayState == 1 || displayState == 2) {
    const QPixmap active = iconSize.isValid() ? icon.pixmap(iconSize, QIcon::Active) : QPixmap();
    if (!active.isNull()) pixmap = active;
    if (hoverBackgroundColor.isValid()) colour = hoverBackgroundColor;
  }
  if (hoverState == 0) {
    if (iconSize.isValid()) pixmap = icon.pixmap(iconSize, QIcon::Active);
    colour = hoverBackgroundColor;
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  // The ellipse fills the whole rectangle, so it is a circle only when the button is square.
  painter.drawEllipse(rect());
  if (!pixmap.isNull())
    painter.drawPixmap(width() / 2 - pixmap.width() / 2, height() / 2 - pixmap.height() / 2, pixmap);
}

YConfirm::YConfirm(const QString& content, const QString& title_, QWidget* parent)
    : YModal(parent), title(title_) {
  // Reads title, which the initializer list has already set.
  initUi();
  contentLabel = new QLabel();
  contentLabel->setStyleSheet("background: white; font-size: 14px; color: #000000;");
  contentLabel->setContentsMargins(24, 16, 24, 0);
  contentLabel->setWordWrap(true);
  // Rich text is needed for the span below, so tags inside content take effect too.
  contentLabel->setTextFormat(Qt::RichText);
  contentLabel->setText(QStringLiteral("<span style=\"line-height: 1.2\">%1</span>").arg(content));
  setBodyWidget(contentLabel);
  // Comes last, when the body label already has its text, margins and word wrap.
  adjustBody();
}

void YConfirm::initUi() {
  // The literal is split before the c because c is a hex digit and would otherwise be read as part
  // of the escape \xa1.
  setTitle(title.isEmpty() ? QString::fromUtf8("Kestro - X\xc3\xa1" "c nh\xe1\xba\xadn") : title);
  // The dialog starts hidden and has to be shown by its user.
  hideModal();
}

}  // namespace kestro_native
