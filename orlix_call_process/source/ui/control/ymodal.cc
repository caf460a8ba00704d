/*
 * Builds a modal panel inside its parent from a title bar, a replaceable body and a footer of up
 * to three buttons and a check box, with a dark overlay behind it. The title bar and footer take
 * no space until a title, a button or a check box is set. The footer is emptied and filled again
 * whenever its content changes, while its widgets are kept and reused. Changing the body or the
 * buttons fits the panel to its content and centres it; an event filter on the parent keeps panel
 * and overlay in place afterwards.
 */
#include "orlix_call_process/source/ui/control/ymodal.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "orlix_call_process/source/ui/control/ypushbutton.h"

// Q_INIT_RESOURCE has to be used outside any namespace, so it sits in a global function. It
// registers the icon resources explicitly, which Qt needs when they are linked from a static
// library.
static void initControlResources() { Q_INIT_RESOURCE(control); }

YModal::YModal(QWidget* parent) : QFrame(parent) {
  initControlResources();
  // The overlay is a child of the parent and thus a sibling of the panel, so their stacking order
  // decides which one is in front. Without a parent there is neither overlay nor event filter.
  if (parent) {
    auto* overlay = new QFrame(parent);
    overlay->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    overlay->setStyleSheet("background-color: rgba(0,0,0,150);");
    overlay->hide();
    _overlay = overlay;
    parent->installEventFilter(this);
  }
  _mainLayout = new QVBoxLayout(this);
  _mainLayout->setContentsMargins(0, 0, 0, 0);
  _mainLayout->setSpacing(0);

  _titleBar = new QFrame(this);
  _titleBar->setObjectName("titlebar");
  _titleBar->setStyleSheet(
      "QFrame#titlebar{border-bottom: 1px solid #e1e4ea; background: white; border-radius: 4px; "
      "border-bottom-left-radius: 0; border-bottom-right-radius: 0;}");
  // Zero height keeps the bar, close button included, out of sight until setTitle() opens it.
  _titleBar->setFixedHeight(0);
  _titleBar->setContentsMargins(0, 0, 0, 0);
  _titleLayout = new QHBoxLayout(_titleBar);

  _titleLabel = new QLabel(_titleBar);
  // Markup in a title is shown as typed and not interpreted.
  _titleLabel->setTextFormat(Qt::PlainText);
  _titleLabel->setObjectName("titleLbl");
  _titleLabel->setStyleSheet(
      "QLabel#titleLbl{font-family: Segoe UI Semibold; font-size: 16px; font-weight: 600; padding: 0 24px; "
      "color: #000;}");
  _titleLabel->setContentsMargins(0, 0, 0, 0);

  _closeButton = new QPushButton(_titleBar);
  _closeButton->setIcon(QIcon(":/control/icons/close.svg"));
  _closeButton->setText(QString());
  _closeButton->setObjectName("close_icon");
  _closeButton->setStyleSheet("QPushButton#close_icon{border:none;background:transparent;}");
  _closeButton->setIconSize(QSize(12, 12));
  _closeButton->setCursor(Qt::PointingHandCursor);
  connect(_closeButton, &QPushButton::clicked, this, &YModal::onCloseClicked);

  _titleLayout->addWidget(_titleLabel);
  _titleLayout->addWidget(_closeButton, 0, Qt::AlignRight);
  _mainLayout->addWidget(_titleBar, 0, Qt::AlignTop);

  _bodyLayout = new QVBoxLayout();
  _bodyLayout->setSpacing(0);
  _bodyLayout->setContentsMargins(0, 4, 0, 4);
  _mainLayout->addLayout(_bodyLayout, 1);

  setObjectName("modalbody");
  // Selecting by object name keeps the background and the rounded corners from spreading to child
  // widgets.
  setStyleSheet("QFrame#modalbody{background: white; border-radius: 4px;}");
}

// The overlay belongs to the parent, so it would outlive the panel and has to be deleted here.
YModal::~YModal() {
  if (parentWidget()) {
    parentWidget()->removeEventFilter(this);
    delete _overlay;
  }
  // Footer buttons that are out of the layout still belong to the footer; none is left without an owner.
}

// The label's height is fixed first because the size hint of the bar is computed from it.
void YModal::setTitle(const QString& text) {
  _titleLabel->setText(text);
  _titleLabel->setFixedHeight(_titleLabel->sizeHint().height());
  _titleBar->setFixedHeight(_titleBar->sizeHint().height());
}

// Takes ownership of `body` and deletes the former one at once, so the widget already in place
// must not be passed again. Null leaves the body empty.
void YModal::setBody(QWidget* body) {
  // Taking an item out hands it to the caller, and deleting the item does not delete its widget;
  // hence the two deletes.
  while (QLayoutItem* item = _bodyLayout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->close();
      delete widget;
    }
    delete item;
  }
  if (body) _bodyLayout->addWidget(body, 0);
  adjustToWidth(-1);
}

// Creates the footer on first use, applies the current button size and empties the layout. Callers
// must add back what they want to see.
void YModal::ensureFooter() {
  const int height = _buttonSize == 1 ? _smallFooterHeight : _footerHeight;
  const int margin = _buttonSize == 1 ? _smallFooterMargin : _footerMargin;
  if (!_footer) _footer = new QFrame(this);
  _footer->setFixedHeight(height);
  _footer->setStyleSheet("background: transparent;border-bottom-left-radius: 4px; border-bottom-right-radius: 4px;");
  if (!_footerLayout) {
    _footerLayout = new QHBoxLayout(_footer);
    _footerLayout->setAlignment(Qt::AlignRight);
    _footerLayout->setSpacing(10);
    _mainLayout->addWidget(_footer, 1, Qt::AlignBottom);
  }
  _footerLayout->setContentsMargins(margin, margin, margin, margin);
  while (QLayoutItem* item = _footerLayout->takeAt(0)) {
    // close() only hides the widget here. It stays a child of the footer, so the member pointers
    // to it remain usable.
    if (QWidget* widget = item->widget()) widget->close();
    delete item;
  }
}

// Takes the member pointer by reference so that it can create, reuse or clear the button. Empty
// text removes the button.
void YModal::placeButton(YPushButton*& button, const QString& text, int type, const char* slot) {
  if (text.isEmpty()) {
    // Deferred deletion lets a click handler of this same button return before the button is gone.
    if (button) button->deleteLater();
    button = nullptr;
    return;
  }
  if (!button) {
    // Comparing addresses tells whether the primary member was passed. The new button has no
    // parent yet; adding it to the layout gives it to the footer.
    button = &button == &_primaryButton ? new YPushButton(text, type, _buttonSize) : new YPushButton(nullptr);
    // Connected on creation only, so a reused button does not call its slot twice per click.
    connect(button, SIGNAL(clicked()), this, slot);
  }
  _footerLayout->addWidget(button);
  button->setText(text);
  button->setType(type);
  button->setSize(_buttonSize);
  button->show();
}

void YModal::setButtons(const QString& primaryText, int primaryType, const QString& secondaryText,
                        int secondaryType, const QString& extraText, int extraType) {
  if (!_footerEnabled) return;
  // With three empty texts no footer is created, and one that exists just loses its buttons.
  const bool anyText = !primaryText.isEmpty() || !secondaryText.isEmpty() || !extraText.isEmpty();
  if (anyText) ensureFooter();
  if (_checkBox && _footerLayout) {
    // Stretch 1 gives the check box the free width, which pushes the buttons to the right.
    _footerLayout->addWidget(_checkBox, 1, Qt::AlignLeft);
    _checkBox->show();
  }
  if (_footerLayout) {
    // The order of calls is the order from left to right, so the primary button ends up last.
    // setCheckbox() has to keep the same order.
    placeButton(_extraButton, extraText, extraType, SLOT(onExtraClicked()));
    placeButton(_secondaryButton, secondaryText, secondaryType, SLOT(onSecondaryClicked()));
    placeButton(_primaryButton, primaryText, primaryType, SLOT(onPrimaryClicked()));
  }
  adjustToWidth(-1);
}

void YModal::setCheckbox(const QString& text) {
  // An empty text is ignored; it does not remove a check box that is already there.
  if (text.isEmpty()) return;
  ensureFooter();
  if (!_checkBox) {
    _checkBox = new QCheckBox(_footer);
    QFont font = _checkBox->font();
    font.setPixelSize(14);
    _checkBox->setFont(font);
    _checkBox->setStyleSheet("QCheckbox {color: #000;}QCheckbox:indicator { border: 1px solid #4198EF }");
    connect(_checkBox, &QCheckBox::stateChanged, this, &YModal::onCheckboxChanged);
  }
  _footerLayout->addWidget(_checkBox, 1, Qt::AlignLeft);
  _checkBox->setText(text);
  _checkBox->show();
  // ensureFooter() has taken the buttons out and hidden them, so they are put back behind the
  // check box.
  for (YPushButton* button : {_extraButton, _secondaryButton, _primaryButton}) {
    if (!button) continue;
    _footerLayout->addWidget(button);
    button->show();
  }
}

// 1, 2 and 3 pick the primary, secondary and extra button; any other number applies to all that
// exist. A picked button that does not exist is skipped and does not fall through to the others.
void YModal::setButtonEnabled(bool enabled, int which) {
  YPushButton* chosen = which == 1 ? _primaryButton : which == 2 ? _secondaryButton : which == 3 ? _extraButton : nullptr;
  if (which >= 1 && which <= 3) {
    if (chosen) chosen->setEnabledStyled(enabled);
    return;
  }
  for (YPushButton* button : {_primaryButton, _secondaryButton, _extraButton})
    if (button) button->setEnabledStyled(enabled);
}

void YModal::centreOnParent() {
  QWidget* parent = parentWidget();
  if (!parent) return;
  // Works in the parent's own coordinates. A parent of 800 by 600 has its centre at (399, 299) and
  // a panel of 400 by 200 at (199, 99), so the panel moves to (200, 200).
  move(parent->rect().center() - rect().center());
}

// A width below 1, such as the -1 passed in this class, selects the default width; the height
// follows the content. The signal comes last, when size and position are final.
void YModal::adjustToWidth(int width) {
  adjustSize();
  const QSize hint = sizeHint();
  if (width < 1) width = _defaultWidth;
  resize(width, hint.height());
  centreOnParent();
  emit onUpdateSize(size());
}

void YModal::showOverParent() {
  if (_overlay) {
    _overlay->resize(parentWidget()->size());
    _overlay->show();
    // The overlay is raised before the panel; the other way round it would cover the panel.
    _overlay->raise();
  }
  show();
  raise();
}

void YModal::hideModal() {
  if (_overlay) _overlay->hide();
  hide();
}

// Returns false so that the parent still handles its own move and resize events.
bool YModal::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    centreOnParent();
    if (_overlay) _overlay->resize(parentWidget()->size());
  }
  return false;
}
