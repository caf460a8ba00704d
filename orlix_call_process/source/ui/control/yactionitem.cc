/*
 * Builds a menu row from an icon label and a text label in a horizontal layout and turns a mouse
 * press into mousePressItem(). The constructors that take an icon first run the parent-only one
 * for the styling, then place the labels through addLabels(). textId_ decides the kind of row: -1
 * marks a fixed text, and another value is looked up again on each retranslate(). Enabling,
 * disabling and the header look all pass through setDisabled().
 */
#include "orlix_call_process/source/ui/control/yactionitem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ui/windows/ywindowhelpers.h"

namespace rora_call {
namespace {

constexpr int kIconSize = 24;
constexpr int kFixedTextWidth = 250;

}  // namespace

YActionItem::YActionItem(QWidget* parent) : QWidget(parent) {
  layout_ = new QHBoxLayout(this);
  setAttribute(Qt::WA_StyledBackground);
  setObjectName("item");
  setStyleSheet(
      "QWidget{background-color: rgba(0,0,0,0);color: #050a19;}QWidget:hover{background-color: "
      "rgb(210,210,210);}QWidget:disabled{color: #dddddd;}");
  iconLabel_ = new QLabel(this);
  iconLabel_->setFixedSize(kIconSize, kIconSize);
  textLabel_ = new QLabel(this);
  // Device names and other outside texts must never be read as markup.
  textLabel_->setTextFormat(Qt::PlainText);
  QFont rowFont = font();
  rowFont.setPixelSize(15);
  rowFont.setFamily("SegoeUI-Regular");
  textLabel_->setFont(rowFont);
  textLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  layout_->setAlignment(Qt::AlignLeft);
  layout_->setContentsMargins(0, 0, 0, 0);
  setCursor(Qt::PointingHandCursor);
}

YActionItem::YActionItem(const QIcon& icon, int textId, QWidget* parent, int spacing) : YActionItem(parent) {
  textId_ = textId;
  addLabels(icon, spacing);
  retranslate();
}

YActionItem::YActionItem(const QIcon& icon, const std::string& text, QWidget* parent, int spacing)
    : YActionItem(parent) {
  addLabels(icon, spacing);
  layout_->setMargin(0);
  // Elision measures with the label's own font, so that font must already be set, as the delegated
  // constructor does.
  textLabel_->setText(elidedText(QString::fromStdString(text), textLabel_->font(), kFixedTextWidth));
  textLabel_->adjustSize();
}

// The spacing has to enter the layout ahead of the icon, so the labels are placed here and not in
// the parent-only constructor. Stretch 1 gives the text the width that the icon leaves over.
void YActionItem::addLabels(const QIcon& icon, int spacing) {
  setIcon(icon);
  if (spacing != 0) layout_->addSpacing(spacing);
  layout_->addWidget(iconLabel_, 0);
  layout_->addWidget(textLabel_, 1);
}

void YActionItem::setTextId(int id) {
  textId_ = id;
  retranslate();
}

void YActionItem::retranslate() {
  // A fixed-text row has no id to look up; looking up -1 would blank it on a language change.
  if (textId_ == -1) return;
  textLabel_->setText(QString::fromStdWString(LocalizedTextTable::text(textId_)));
  textLabel_->adjustSize();
}

QString YActionItem::text() const { return textLabel_->text(); }

void YActionItem::setIcon(const QIcon& icon) {
  iconLabel_->setPixmap(icon.pixmap(kIconSize, kIconSize, QIcon::Normal, QIcon::Off));
}

// QWidget::setDisabled() is not virtual, so a call through a QWidget pointer bypasses this version
// and its step for the icon label.
void YActionItem::setDisabled(bool disabled) {
  QWidget::setDisabled(disabled);
  iconLabel_->setDisabled(disabled);
}

void YActionItem::setEnabled(bool enabled) { setDisabled(!enabled); }

// The new style sheet replaces the constructor's, which ends the hover colour along with the
// normal text colour.
void YActionItem::setAsHeader() {
  setDisabled(true);
  QFont headerFont = textLabel_->font();
  headerFont.setPixelSize(15);
  headerFont.setFamily("SegoeUI");
  headerFont.setWeight(75);
  textLabel_->setFont(headerFont);
  layout_->addSpacing(15);
  layout_->setMargin(0);
  setStyleSheet("QWidget{color: #555555;}");
}

// There is no enabled check here: a header row or a disabled row emits too.
void YActionItem::trigger() { emit mousePressItem(); }

void YActionItem::mousePressEvent(QMouseEvent* event) {
  event->accept();
  emit mousePressItem();
}

}  // namespace rora_call
