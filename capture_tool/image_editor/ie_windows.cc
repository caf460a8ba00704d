/*
 * Provides the Qt widgets of the image editor: a base window that hands input on, a bottom bar
 * with commands, image size and zoom, a text field that grows with its content, and a movable tool
 * column with pop-up menus. BaseWidget passes its events to IEApplicationContext or to that
 * context's current state. Zoom runs both ways through ZoomBar, where lastValue_ stops an in-range
 * factor set by the program from being reported back as a user change. YEditToolbar keeps the
 * chosen tool in mode_, which showSubMenu() reads to pick the menu, so mode_ has to be set before
 * that call.
 */
#include "capture_tool/image_editor/ie_windows.h"

#include <QCloseEvent>
#include <QDebug>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegExpValidator>
#include <QSlider>
#include <QSvgWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

#include "capture_tool/common/action_reporter.h"
#include "capture_tool/common/capture_image.h"
#include "capture_tool/common/editor_window_info.h"
#include "capture_tool/common/json_helper.h"
#include "capture_tool/common/language_manager.h"
#include "capture_tool/common/logger.h"
#include "capture_tool/common/tool_utils.h"
#include "capture_tool/image_editor/ie_actions.h"
#include "capture_tool/image_editor/ie_context.h"
#include "capture_tool/image_editor/ie_states.h"

namespace NS_ScrollCaptureApp {

// --- BaseWidget

BaseWidget::BaseWidget() : QWidget(nullptr), context_(IEApplicationContext::instance()) {
  // Mouse tracking delivers move events with no button held, so a state can react to plain
  // hovering. Strong focus lets the widget take keyboard focus by click or Tab, which the key
  // handlers below depend on.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
}

// The context may have no current state, so the handlers that use a state test the pointer first
// and drop the event when it is null.
void BaseWidget::paintEvent(QPaintEvent* e) {
  if (IEApplicationState* state = context_->currentState()) state->onPaint(e);
}

// A press goes through the context, not straight to the state as moves and releases do, but it is
// still dropped while there is no state.
void BaseWidget::mousePressEvent(QMouseEvent* e) {
  if (context_->currentState()) context_->onMousePress(e);
}

void BaseWidget::mouseMoveEvent(QMouseEvent* e) {
  if (IEApplicationState* state = context_->currentState()) state->onMouseMove(e);
}

void BaseWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (IEApplicationState* state = context_->currentState()) state->onMouseRelease(e);
}

void BaseWidget::keyPressEvent(QKeyEvent* e) {
  if (IEApplicationState* state = context_->currentState()) state->onKeyPress(e);
}

void BaseWidget::keyReleaseEvent(QKeyEvent* e) {
  logDebug(this, "keyReleaseEvent", "Key released");
  if (IEApplicationState* state = context_->currentState()) state->onKeyRelease(e);
}

// Sent to the context without a state test, so a resize that arrives before any state is set is
// still seen there.
void BaseWidget::resizeEvent(QResizeEvent* e) { context_->onResize(e); }

void BaseWidget::wheelEvent(QWheelEvent* e) {
  IEApplicationState* state = context_->currentState();
  // handleWheel() tells whether the state used the event. An ignored wheel event is offered by Qt
  // to the parent widget, so the false result must not be turned into accept().
  if (state && state->handleWheel(e)) {
    e->accept();
  } else {
    e->ignore();
  }
}

void BaseWidget::closeEvent(QCloseEvent* e) {
  logDebug(this, "closeEvent", "Quit using Alt+F4");
  const bool maximized = windowState() & Qt::WindowMaximized;
  // The geometry and the maximized flag are stored before quitApp(), while the window still has
  // its final position and size.
  EditorWindowInfo::instance()->updateFromWindow(QRect(pos(), size()), maximized);
  // Ignoring the event stops Qt from closing the widget by itself; ending the program is left to
  // quitApp().
  e->ignore();
  context_->quitApp();
}

// --- SizeImgInfo / ZoomBar

SizeImgInfo::SizeImgInfo(QWidget* parent) : QWidget(parent), label_(new QLabel("100px x 100px", this)) {
  QFont font = label_->font();
  font.setPixelSize(12);
  label_->setFont(font);
  label_->setStyleSheet("QLabel { background-color : transparent; color : #FFFFFF; }");
  auto* icon = new QSvgWidget(":/msc_icons/area-icon.svg", this);
  icon->setFixedSize(16, 16);
  auto* layout = new QHBoxLayout(this);
  layout->setSpacing(4);
  layout->setAlignment(Qt::AlignRight);
  layout->addWidget(icon);
  layout->addWidget(label_);
  // Placed just left of the zoom bar, over its margin: it only shows text, so presses go through to the zoom
  // factor label beneath it.
  setFixedWidth(150);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SizeImgInfo::setSize(int w, int h) {
  if (label_) label_->setText(QString::number(w) + "px X " + QString::number(h) + "px");
}

QString SizeImgInfo::text() const { return label_ ? label_->text() : QString(); }

namespace {
// Must stay in ascending order: onZoomBigger() takes the first larger entry from the front and
// onZoomSmaller() the first smaller one from the back. The end values match the slider's range of
// 25 to 200.
const int kZoomSteps[] = {25, 33, 50, 66, 75, 100, 125, 150, 200};
}

ZoomBar::ZoomBar(QWidget* parent) : QWidget(parent) {
  initCaptureWidgetResources();
  setFixedWidth(300);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setFocusPolicy(Qt::StrongFocus);
  slider_->setTickPosition(QSlider::TicksBothSides);
  slider_->setTickInterval(10);
  slider_->setSingleStep(1);
  slider_->setFixedWidth(100);
  // Range and start value are set before valueChanged is connected, so building the bar does not
  // run onValueZoombarChange() or emit a zoom change.
  slider_->setRange(25, 200);
  slider_->setValue(100);
  slider_->setStyleSheet(
      "QSlider {height: 50px;}QSlider::groove:Horizontal { background: #FFFFFF;; height:2px; }"
      "QSlider::handle:Horizontal { width:10px; border-radius:5px; background:#FFFFFF; margin: -4px 0px -4px 0px; }");
  connect(slider_, &QSlider::valueChanged, this, &ZoomBar::onValueZoombarChange);
  zoomInButton_ = new YButton(":/msc_icons/plus-icon.svg", this, QSize(12, 12), QSize(12, 12), Qt::transparent,
                              Qt::transparent, "#ffffff", "#0000ff");
  connect(zoomInButton_, &ClickableWidget::mouseClicked, this, &ZoomBar::onZoomBigger);
  zoomOutButton_ = new YButton(":/msc_icons/sub-icon.svg", this, QSize(12, 12), QSize(12, 12), Qt::transparent,
                               Qt::transparent, "#ffffff", "#0000ff");
  connect(zoomOutButton_, &ClickableWidget::mouseClicked, this, &ZoomBar::onZoomSmaller);
  factorLabel_ = new QLabel("100%", this);
  factorLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  factorLabel_->setFixedSize(50, 12);
  factorLabel_->setStyleSheet("QLabel { background-color : transparent; color : #FFFFFF; }");
  QFont font = factorLabel_->font();
  font.setPixelSize(12);
  factorLabel_->setFont(font);
  // QLabel has no click signal, so presses on the percentage are caught in eventFilter(), which
  // opens the edit field.
  factorLabel_->installEventFilter(this);
  auto* layout = new QHBoxLayout(this);
  layout->setAlignment(Qt::AlignRight);
  layout->setSpacing(4);
  layout->addWidget(factorLabel_);
  layout->addWidget(zoomOutButton_);
  layout->addWidget(slider_);
  layout->addWidget(zoomInButton_);
  // The bar shows 100 % from the start, so a step before any factor was set starts from there rather than from
  // no value.
  lastValue_ = 100;
  setCursor(Qt::ArrowCursor);
}

QString ZoomBar::shownText() const { return factorLabel_->text(); }
// Sets the label and lastValue_ together; the two must agree, because lastValue_ is both the base
// for the next step and the test for "nothing changed".
void ZoomBar::showPercent(int percent) {
  lastValue_ = percent;
  factorLabel_->setText(QString::number(percent) + "%");
}

void ZoomBar::setZoomFactor(double factor) {
  // The epsilon keeps a float factor such as 0.29 from showing 28.
  const int percent = int(std::floor(factor * 100.0 + 1e-6));
  // An unchanged percentage ends here, which also breaks a loop in which a receiver of
  // valueChanged passes the same factor back.
  if (percent == lastValue_) return;
  // Has to come before setValue(): the slider's signal then finds value == lastValue_ and emits
  // nothing. A factor of 3.0 stores 300, the slider stops at 200, and since 200 differs from 300
  // the label goes back to 200% and valueChanged(2.0) is emitted.
  showPercent(percent);
  slider_->setValue(percent);
  // The slider clamps a factor outside its range; the clamped value is reported even when the slider already
  // stood there.
  if (slider_->value() != lastValue_) onValueZoombarChange(slider_->value());
}

void ZoomBar::onValueZoombarChange(int value) {
  if (value == lastValue_) return;
  showPercent(value);
  emit valueChanged(value * 0.01);
}

// From a value between two steps this goes to the nearest step above, so 110 becomes 125;
// onZoomSmaller() would turn 110 into 100. Moving the slider does the rest, as its signal updates
// the label and emits valueChanged.
void ZoomBar::onZoomBigger() {
  if (lastValue_ >= 200) return;
  for (int step : kZoomSteps) {
    if (step > lastValue_) {
      slider_->setValue(step);
      return;
    }
  }
}

void ZoomBar::onZoomSmaller() {
  if (lastValue_ <= 25) return;
  for (int i = int(std::size(kZoomSteps)) - 1; i >= 0; --i) {
    if (kZoomSteps[i] < lastValue_) {
      slider_->setValue(kZoomSteps[i]);
      return;
    }
  }
}

void ZoomBar::onEditZoomFactor() {
  qDebug() << "edit factor";
  // A second press on the label while the field is open must not reset what the user has typed.
  if (editing_) return;
  editing_ = true;
  // cancelFactorEdit() clears the pointer each time the field closes, so a new field is built for
  // the next edit.
  if (!factorEdit_) {
    factorEdit_ = new QLineEdit(this);
    factorEdit_->setFixedSize(36, 20);
    factorEdit_->move(factorLabel_->x() + 17, factorLabel_->y() - 20 + 2);
    factorEdit_->setMaxLength(4);
    // The pattern accepts digits and also an empty field, so the number still has to be brought
    // into range when the edit ends.
    factorEdit_->setValidator(new QRegExpValidator(QRegExp("[0-9]*"), factorEdit_));
    QFont font = factorEdit_->font();
    font.setPixelSize(12);
    factorEdit_->setFont(font);
    factorEdit_->installEventFilter(this);
  }
  factorEdit_->setText(QString::number(lastValue_));
  factorEdit_->selectAll();
  factorEdit_->show();
  factorEdit_->raise();
  factorEdit_->setFocus(Qt::OtherFocusReason);
}

void ZoomBar::onEditFactorDone() {
  qDebug() << "onEditFactorDone";
  if (!editing_ || !factorEdit_) return;
  editing_ = false;
  int value = factorEdit_->text().toInt();  // 0 for an empty field
  // Brings the typed number into the slider's range: 500 becomes 200, and 7 or an empty field
  // becomes 25.
  value = std::max(25, std::min(200, value));
  qDebug() << "onEditFactorDone" << value;
  // The field is closed before the slider moves, so receivers of valueChanged run when editing is
  // already over. If the number equals the slider's value, no signal follows.
  cancelFactorEdit();
  slider_->setValue(value);
}

void ZoomBar::cancelFactorEdit() {
  if (!factorEdit_) return;
  editing_ = false;
  QLineEdit* field = factorEdit_;
  // The member is cleared before hide(), because hiding a focused field sends it FocusOut. With
  // the pointer already null, eventFilter() no longer matches the field, so Escape does not end up
  // applying the text through onEditFactorDone().
  factorEdit_ = nullptr;
  field->hide();
  // This can run from within the field's own event delivery, so deletion has to wait until control
  // is back in the event loop.
  field->deleteLater();
}

bool ZoomBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == factorLabel_ && event->type() == QEvent::MouseButtonPress) {
    onEditZoomFactor();
    return true;
  }
  if (factorEdit_ && watched == factorEdit_) {
    if (event->type() == QEvent::FocusOut) {
      // Losing focus applies the number just as Enter does. The event is not swallowed, so
      // QLineEdit still does its own focus handling.
      onEditFactorDone();
    } else if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        onEditFactorDone();
        return true;
      }
      if (key == Qt::Key_Escape) {
        cancelFactorEdit();
        // Returning true keeps the key from the field and from the parents it would otherwise
        // propagate to, so Escape ends just the edit.
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// --- EditorBottomBar

namespace {
// The three arrays run in parallel: index i gives one button's command, text key and icon, and
// also its place from left to right. A new entry has to go into each of them at the same index,
// and the loops to 4 have to follow.
const int kCommands[4] = {FuncForward, FuncSave, FuncCopy, FuncDone};
const char* kTextKeys[4] = {"FORWARD", "SAVE", "COPY", "DONE"};
const char* kIcons[4] = {":/msc_icons/light-forward-icon.svg", ":/msc_icons/light-save-icon.svg",
                         ":/msc_icons/light-copy-icon.svg", ":/msc_icons/light-done-icon.svg"};
}  // namespace

EditorBottomBar::EditorBottomBar(QWidget* parent) : QWidget(parent), context_(IEApplicationContext::instance()) {
  initCaptureWidgetResources();
  addDropShadow(this);
  for (int i = 0; i < 4; ++i) {
    const QString normal = kCommands[i] == FuncDone ? colorToHex(QColor(0, 182, 77)) : colorToHex(Qt::white);
    auto* button = new YButton(kIcons[i], this, QSize(48, 48), QSize(48, 48), QColor(34, 34, 34), QColor(0, 0, 0),
                               normal, colorToHex(QColor(0, 104, 255)));
    button->show();
    button->setToolTipText(LanguageManager::getText(kTextKeys[i]));
    // Copied per iteration and captured by value, so each button emits its own command after the
    // loop has ended.
    const int command = kCommands[i];
    connect(button, &ClickableWidget::mouseClicked, this, [this, command] { emit buttonClicked(command); });
    connect(button, &ClickableWidget::mouseMoved, this, [this] { context_->setCursorShape(Qt::ArrowCursor); });
    buttons_[i] = button;
  }
  zoomBar_ = new ZoomBar(this);
  connect(zoomBar_, &ZoomBar::valueChanged, this, &EditorBottomBar::valueChanged);
  sizeInfo_ = new SizeImgInfo(this);
}

EditorBottomBar::~EditorBottomBar() {
  for (YButton* button : buttons_) {
    if (button) button->deleteLater();
  }
}

void EditorBottomBar::setImageSize(int w, int h) {
  if (sizeInfo_) sizeInfo_->setSize(w, h);
}

void EditorBottomBar::setZoomDisplay(double factor) {
  if (zoomBar_) zoomBar_->setZoomFactor(factor);
}

// Four 48-px buttons at a pitch of 54 take 3 * 54 + 48 = 210 px, so (w - 210) / 2 centres the row.
// In a bar of 880 px or less the row is tied to the right side instead and ends at w - 350, 20 px
// before the size text. For w = 800 it runs from 240 to 450 and the text starts at 470.
int EditorBottomBar::firstButtonX(int w) { return w <= 880 ? w - 560 : (w - 210) / 2; }

void EditorBottomBar::paintEvent(QPaintEvent* e) {
  QPainter painter(this);
  painter.fillRect(e->rect(), QColor(34, 34, 34));
}

void EditorBottomBar::resizeEvent(QResizeEvent*) {
  const int w = width();
  const int x = firstButtonX(w);
  for (int i = 0; i < 4; ++i) buttons_[i]->move(x + 54 * i, 6);
  zoomBar_->setFixedHeight(height());
  zoomBar_->move(w - zoomBar_->width(), 0);
  sizeInfo_->setFixedHeight(height());
  // The two widgets overlap on purpose: in a 1000-px bar the size text spans 670 to 820, while the
  // zoom bar starts at 700.
  sizeInfo_->move(w - 30 - zoomBar_->width(), 0);
}

// --- IEWrapContentTextEdit

IEWrapContentTextEdit::IEWrapContentTextEdit(QWidget* parent, double fontSize, const QColor& color)
    : QTextEdit(parent), color_(color), fontSize_(fontSize), context_(IEApplicationContext::instance()) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  restyle();
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameStyle(QFrame::NoFrame);
  setAcceptRichText(false);
  connect(this, &QTextEdit::textChanged, this, &IEWrapContentTextEdit::onTextChanged);
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  setStyleSheet(styleSheet() + "; background: transparent");
  resizeToText();
}

// The zoom factor is read on each call, and the result is cut to a whole number: 12 at 0.66 gives
// 7. The lower limit of 1 matters because a size of 2 at 0.25 would give 0, which is not a valid
// point size. After a zoom change, restyle() and resizeToText() must run again for the field to
// follow.
int IEWrapContentTextEdit::pointSize() const { return std::max(1, int(fontSize_ * context_->zoomFactor())); }

QSize IEWrapContentTextEdit::textSize() const { return textBlockSize(toPlainText(), font()); }

void IEWrapContentTextEdit::restyle() {
  setStyleSheet(textStyleSheet(pointSize(), color_) + "; background: transparent");
}

void IEWrapContentTextEdit::resizeToText() {
  QFont f(font());
  // The size is set on a copy of the font, so the text is measured at the zoomed size whatever
  // size font() reports at that moment.
  f.setPointSize(pointSize());
  const QSize s = textBlockSize(toPlainText(), f);
  // Three extra "H" widths leave room for the next characters, and 8 px are added each way. With
  // both scroll bars off, text beyond the fixed size could not be reached by a bar.
  setFixedSize(3 * QFontMetrics(f).horizontalAdvance("H") + s.width() + 8, s.height() + 8);
}

void IEWrapContentTextEdit::onTextChanged() {
  restyle();
  resizeToText();
}

// --- Sub-menus

SubMenu::SubMenu(QWidget* parent) : YWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
}

void SubMenu::paintEvent(QPaintEvent* e) {
  QPainter painter(this);
  painter.fillRect(e->rect(), QColor("#585858"));
}

namespace {
YButtonWithIcon* menuButton(const QString& icon, const QString& textKey, const QString& normal, const QString& active,
                            const QFont& menuFont) {
  // Created without a parent; adding the button to the menu's layout makes the menu its parent and
  // so its owner.
  auto* button = new YButtonWithIcon(icon, nullptr, QSize(45, 45), LanguageManager::getText(textKey), Qt::transparent,
                                     Qt::gray, normal, active);
  QFont font(menuFont);
  font.setPixelSize(14);
  button->setFont(font);
  button->setTextColor(QColor("#ffffff"));
  button->setFixedHeightScaled(45);
  return button;
}
const char* kShapeIcons[4] = {":/msc_icons/light-rectangle-icon.svg", ":/msc_icons/light-arrow-icon.svg",
                              ":/msc_icons/light-oval-icon.svg", ":/msc_icons/light-line-icon.svg"};
// The position in kShapeIcons and kShapeKeys is the shape number that SubMenuShape emits and the
// toolbar stores in shape_, so reordering one array means reordering the other and changes what
// the numbers stand for.
const char* kShapeKeys[4] = {"KEY_BUTTON_RECTANGLE", "KEY_BUTTON_ARROW", "KEY_BUTTON_ELIP", "KEY_BUTTON_LINE"};
}  // namespace

SubMenuCrop::SubMenuCrop(QWidget* parent) : SubMenu(parent) {
  layout_->setAlignment(Qt::AlignTop);
  buttons_[0] = menuButton(":/msc_icons/light-done-icon.svg", "KEY_BUTTON_DONE_CROP", "#00b64d", "#00b64d", font());
  buttons_[0]->setToolTipText(LanguageManager::getText("KEY_HINT_DONE_CROP"));
  buttons_[1] = menuButton(":/msc_icons/light-cancel-icon.svg", "KEY_BUTTON_CANCEL_CROP", "#ec1c24", "#ec1c24", font());
  // The index is what actionCrop carries: 0 for done, 1 for cancel.
  for (int action = 0; action < 2; ++action) {
    connect(buttons_[action], &ClickableWidget::mouseClicked, this, [this, action] { emit actionCrop(action); });
    layout_->addWidget(buttons_[action]);
  }
  setFixedHeight(2 * 45);
}

SubMenuShape::SubMenuShape(QWidget* parent) : SubMenu(parent) {
  layout_->setAlignment(Qt::AlignTop);
  for (int shape = 0; shape < 4; ++shape) {
    YButtonWithIcon* button = menuButton(kShapeIcons[shape], kShapeKeys[shape], "#FFFFFF", "#FFFFFF", font());
    connect(button, &ClickableWidget::mouseClicked, this, [this, shape] { emit actionShape(shape); });
    layout_->addWidget(button);
    buttons_.insert(shape, button);
  }
  setFixedHeight(45 * 4);
}

const QList<Qt::GlobalColor>& SubMenuColor::colors() {
  static const QList<Qt::GlobalColor> kColors{Qt::red, Qt::green, Qt::blue, Qt::black};
  return kColors;
}

SubMenuColor::SubMenuColor(QWidget* parent) : SubMenu(parent) {
  layout_->setAlignment(Qt::AlignTop);
  auto* row = new QHBoxLayout();
  row->setSpacing(0);
  row->setContentsMargins(0, 0, 0, 0);
  // The row is added to the menu's layout first, so the swatches put into it below get the menu as
  // their parent.
  layout_->addLayout(row);
  slider_ = new YSliderv2(":/icons/round-handle.svg", 100, 3, 1, 140, 45, 26, 2, Qt::red, nullptr);
  for (Qt::GlobalColor color : colors()) {
    auto* swatch = new YColorButton(QColor(color), nullptr);
    swatch->setInset(8);
    swatch->setFixedSizeScaled(32, 32);
    connect(swatch, &ClickableWidget::mouseClicked, this, [this, color] {
      // A direct receiver such as the toolbar hides this menu during the emit. The menu object
      // stays alive in the toolbar's cache, so using slider_ afterwards still works.
      emit actionColor(color);
      if (slider_) slider_->setColor(QColor(color));
    });
    row->addWidget(swatch);
    swatches_ << swatch;
  }
  slider_->setFixedHeightScaled(44);
  slider_->setTooltips({LanguageManager::getText("HINT_PEN_LEVEL_SMALL"),
                        LanguageManager::getText("HINT_PEN_LEVEL_MEDIUM"),
                        LanguageManager::getText("HINT_PEN_LEVEL_LARGE")});
  // The slider reports a level; widthForLevel() turns it into the brush width that listeners
  // receive.
  connect(slider_, &YSliderv2::levelChanged, this, [this](int level) { emit actionWidthBrush(widthForLevel(level)); });
  layout_->addWidget(slider_);
  setFixedHeight(80);
}

// --- YEditToolbar

namespace {
// CmdShape and CmdColor are left out because the toolbar takes the shape icon from kShapeIcons and
// gives color a button type of its own. A new command in order() needs an entry here and one in
// toolHint().
const char* toolIcon(int cmd) {
  switch (cmd) {
    case CmdCrop: return ":/msc_icons/light-crop-icon.svg";
    case CmdSelect: return ":/msc_icons/select-icon.svg";
    case CmdText: return ":/msc_icons/light-text-icon.svg";
    case CmdDraw: return ":/msc_icons/light-draw-icon.svg";
    case CmdBlur: return ":/msc_icons/light-blur-icon.svg";
    case CmdUndo: return ":/msc_icons/light-undo-icon.svg";
    case CmdRedo: return ":/msc_icons/redo.svg";
    case CmdMove: return ":/msc_icons/light-move-icon.svg";
    default: return "";
  }
}
const char* toolHint(int cmd) {
  switch (cmd) {
    case CmdCrop: return "KEY_HINT_CROP";
    case CmdSelect: return "KEY_HINT_SELECTION";
    case CmdText: return "TEXT";
    case CmdDraw: return "DRAW";
    case CmdShape: return "KEY_EDIT_TOOL_SHAPE";
    case CmdBlur: return "BLUR";
    case CmdColor: return "KEY_HINT_COLOR";
    case CmdUndo: return "UNDO";
    case CmdMove: return "KEY_EDIT_TOOL_MOVE";
    default: return "";
  }
}
const int kSubMenuWidth = 150;
const int kColumnWidth = 45;
}  // namespace

// Gives the buttons from top to bottom, and its length sets the column height: 9 * 45 + 25 = 430
// px.
const QList<int>& YEditToolbar::order() {
  static const QList<int> kOrder{CmdSelect, CmdCrop, CmdDraw, CmdShape, CmdBlur, CmdText, CmdColor, CmdMove, CmdUndo};
  return kOrder;
}

YEditToolbar::YEditToolbar(QWidget* parent) : QWidget(parent), parent_(parent) {
  initCaptureWidgetResources();
  column_ = new QWidget(this);
  column_->move(0, 0);
  // The column holds the buttons and the 25-px handle above them: 45 px per button alone would clip the last
  // button.
  column_->setFixedSize(kColumnWidth, 45 * order().size() + 25);
  setFixedSize(column_->size());
  columnLayout_ = new QVBoxLayout(column_);
  columnLayout_->setSpacing(0);
  columnLayout_->setContentsMargins(0, 0, 0, 0);
  handle_ = new YPushButton(":/msc_icons/move-toolbar-icon.svg", column_, QSize(45, 25), QSize(45, 21), QColor("#222222"),
                            QColor("#222222"), "#9b9b9b", "#9b9b9b", QString());
  handle_->setToolTipText(LanguageManager::getText("KEY_HINT_MOVE_TOOLBAR"));
  handle_->installEventFilter(this);
  handle_->setCursor(Qt::OpenHandCursor);
  columnLayout_->addWidget(handle_);
  for (int cmd : order()) {
    SelectableWidget* button;
    if (cmd == CmdColor) {
      button = new YPushButtonColorToolbar(QColor(color_), brushWidth_, QSize(24, 24), QSize(45, 45),
                                           QColor("#464646"), column_);
    } else {
      const QString icon = cmd == CmdShape ? kShapeIcons[shape_] : toolIcon(cmd);
      auto* push = new YPushButton(icon, column_, QSize(45, 45), QSize(45, 45), QColor("#222222"),
                                   QColor("#000000"), "#ffffff", "#0068ff", "#464646");
      // Undo is a single action and not a mode, so its button must not stay highlighted.
      if (cmd == CmdUndo) push->setSelectable(false);
      button = push;
    }
    button->setToolTipText(LanguageManager::getText(toolHint(cmd)));
    columnLayout_->addWidget(button);
    buttons_.insert(cmd, button);
    // A click passes notify = true, so listeners learn of a mode the user picked; callers that
    // pass false change the toolbar silently.
    connect(button, &ClickableWidget::mouseClicked, this, [this, cmd] { setEditMode(cmd, true); });
  }
  setCursor(Qt::ArrowCursor);
  resetPosition();
}

void YEditToolbar::paintEvent(QPaintEvent* e) {
  QPainter painter(this);
  painter.fillRect(e->rect(), Qt::transparent);
}

void YEditToolbar::resetPosition() {
  if (!parent_) return;
  // Sits at the right edge, centred in the height that remains above the lowest 60 px. In a 1000 x
  // 800 parent, a closed 45 x 430 toolbar goes to x = 955, y = (800 - 60 - 430) / 2 = 155.
  move(parent_->width() - width(), (parent_->height() - 60 - height()) / 2);
}

void YEditToolbar::setEditMode(int cmd, bool notify) {
  const int previous = mode_;
  // Color is a detour from another tool: after CmdDraw, picking a color or width returns to
  // CmdDraw through restoreModeBeforeColor().
  if (cmd == CmdColor) modeBeforeColor_ = previous;
  if (cmd == CmdUndo) {
    // Returns before the selection loop and mode_, so the current tool stays active after an undo.
    IEActionsLog::instance()->undo();
    return;
  }
  for (auto it = buttons_.begin(); it != buttons_.end(); ++it) {
    if (it.key() == cmd) {
      it.value()->select();
    } else {
      it.value()->unselect();
    }
  }
  mode_ = cmd;
  if (cmd == CmdCrop) {
    for (auto it = buttons_.begin(); it != buttons_.end(); ++it) {
      // While cropping, the other tools are disabled, and the crop menu offers the two ways to end
      // it.
      if (it.key() != CmdCrop) it.value()->disable();
    }
    showSubMenu();
  } else if (cmd == CmdShape || cmd == CmdColor) {
    showSubMenu();
  } else {
    hideSubMenu();
  }
  // Emitted last, when mode_, the buttons and the menu are already up to date, so a slot may query
  // or change the toolbar. Choosing the current mode again emits nothing.
  if (notify && previous != cmd) emit changeEditMode(cmd);
}

void YEditToolbar::selectShapeMode(int shape) {
  // Runs first because it closes the menu; showSubMenu() at the end opens it again with mode_ set
  // to CmdShape. Unlike a click on the shape button, this emits no changeEditMode.
  onHandleActionShape(shape);
  for (auto it = buttons_.begin(); it != buttons_.end(); ++it) {
    if (it.key() == CmdShape) {
      it.value()->select();
    } else {
      it.value()->unselect();
    }
  }
  mode_ = CmdShape;
  showSubMenu();
}

void YEditToolbar::restoreModeBeforeColor() {
  if (modeBeforeColor_ != CmdNone) {
    const int mode = modeBeforeColor_;
    // Cleared before setEditMode() so that the remembered mode is used once. As mode_ is still
    // CmdColor, the call sees a change and emits changeEditMode for the restored tool.
    modeBeforeColor_ = CmdNone;
    setEditMode(mode, true);
  }
}

// Affects the shape and color menus; the crop menu stays open, since its buttons finish or cancel
// the crop.
void YEditToolbar::closeSubMenu() {
  if (mode_ == CmdShape) {
    hideSubMenu();
  } else if (mode_ == CmdColor) {
    restoreModeBeforeColor();
    hideSubMenu();
  }
}

void YEditToolbar::onHandleActionCrop(int action) {
  for (auto it = buttons_.begin(); it != buttons_.end(); ++it) {
    if (it.key() == CmdCrop) {
      it.value()->select();
    } else {
      it.value()->unselect();
    }
  }
  // Neither mode_ nor the menu is changed here; the receiver gets the action number and has to
  // bring about the switch to another mode.
  emit actionCropDone(action);
}

void YEditToolbar::onHandleActionShape(int shape) {
  // The shape is stored and shown on the button, but no signal is sent. A number outside 0 to 3
  // gives the button an empty icon name instead of reading past the array.
  shape_ = shape;
  if (auto* button = qobject_cast<YPushButton*>(buttons_.value(CmdShape))) {
    button->setIcon(shape >= 0 && shape < 4 ? kShapeIcons[shape] : "");
  }
  hideSubMenu();
}

void YEditToolbar::onHandleActionColor(Qt::GlobalColor color) {
  color_ = color;
  if (auto* button = qobject_cast<YPushButtonColorToolbar*>(buttons_.value(CmdColor))) button->setColor(color);
  emit changeColor(color);
  restoreModeBeforeColor();
  // Needed even after the mode was restored: going back to CmdShape opens the shape menu, and with
  // no remembered mode nothing else would close the color menu.
  hideSubMenu();
}

void YEditToolbar::onHandleActionBrush(int width) {
  brushWidth_ = width;
  if (auto* button = qobject_cast<YPushButtonColorToolbar*>(buttons_.value(CmdColor))) button->setLevel(width);
  emit changeWidthBrush(width);
  restoreModeBeforeColor();
  hideSubMenu();
}

void YEditToolbar::showSubMenu() {
  if (!subMenuPanel_) {
    subMenuPanel_ = new QWidget(this);
    subMenuPanel_->setFixedSize(kSubMenuWidth, column_->height());
    subMenuPanel_->setStyleSheet("QWidget { background-color: transparent }");
    subMenuPanel_->installEventFilter(this);
  }
  // The shift below must happen once per opening. If a switch from the shape menu to the color
  // menu repeated it, the toolbar would move another 150 px to the left.
  if (!subMenuOpen_) {
    if (!onLeftHalf_) {
      subMenuPanel_->move(0, 0);
      column_->move(kSubMenuWidth, 0);
      // On the right half the menu opens to the left. Moving the toolbar left by the width the
      // column moves right keeps the buttons in place: from x = 955 the toolbar goes to 805, and
      // the column at 150 inside it is still at 955.
      move(x() - kSubMenuWidth, y());
    } else {
      subMenuPanel_->move(kColumnWidth, 0);
      column_->move(0, 0);
    }
  }
  setFixedWidth(kColumnWidth + kSubMenuWidth);
  // The menus share one panel, so the others are hidden before the one for mode_ is looked up or
  // built.
  for (auto it = subMenus_.begin(); it != subMenus_.end(); ++it) {
    if (it.key() != mode_) it.value()->hide();
  }
  if (QWidget* menu = subMenuFor(mode_)) {
    menu->show();
    menu->raise();
  }
  subMenuPanel_->show();
  subMenuOpen_ = true;
}

void YEditToolbar::hideSubMenu() {
  if (subMenuPanel_) subMenuPanel_->hide();
  // The column's position, not onLeftHalf_, tells whether opening had shifted the toolbar, because
  // a drag can change that flag while the menu is open. A second call finds the column at 0 and
  // moves nothing.
  if (column_->pos() != QPoint(0, 0)) move(x() + kSubMenuWidth, y());
  column_->move(0, 0);
  setFixedWidth(column_->width());
  subMenuOpen_ = false;
}

QWidget* YEditToolbar::subMenuFor(int cmd) {
  if (!subMenuPanel_) return nullptr;
  QWidget* button = buttons_.value(cmd);
  const int y = button ? button->y() : 0;
  // Each menu is built on first use and then kept, so its signals are connected once. The position
  // is set again on reuse to keep the menu level with its button.
  if (QWidget* existing = subMenus_.value(cmd)) {
    existing->setFixedWidth(subMenuPanel_->width());
    existing->move(0, y);
    return existing;
  }
  QWidget* menu = nullptr;
  if (cmd == CmdCrop) {
    auto* crop = new SubMenuCrop(subMenuPanel_);
    connect(crop, &SubMenuCrop::actionCrop, this, &YEditToolbar::onHandleActionCrop);
    menu = crop;
  } else if (cmd == CmdShape) {
    auto* shape = new SubMenuShape(subMenuPanel_);
    connect(shape, &SubMenuShape::actionShape, this, &YEditToolbar::onHandleActionShape);
    menu = shape;
  } else if (cmd == CmdColor) {
    auto* color = new SubMenuColor(subMenuPanel_);
    connect(color, &SubMenuColor::actionColor, this, &YEditToolbar::onHandleActionColor);
    connect(color, &SubMenuColor::actionWidthBrush, this, &YEditToolbar::onHandleActionBrush);
    menu = color;
  }
  if (!menu) return nullptr;
  menu->setFixedWidth(subMenuPanel_->width());
  menu->move(0, y);
  subMenus_.insert(cmd, menu);
  return menu;
}

void YEditToolbar::updateSide() {
  if (!parent_) return;
  // The column's x in the parent's coordinates, compared with the parent's width: a global x would misjudge a
  // window that does not start at the screen's left edge.
  onLeftHalf_ = mapToParent(column_->pos()).x() <= parent_->width() / 2;
}

void YEditToolbar::keepInParent(const QSize& size, const QRect& geometry) {
  // Until the user has dragged the toolbar, it keeps to its default place at any window size.
  // After that it is moved just when it would be cut off: at x = 900 with width 45 in a window 800
  // wide, it goes to 755.
  if (!movedByUser_) {
    resetPosition();
  } else {
    QPoint p = geometry.topLeft();
    if (p.x() + width() > size.width()) p.setX(size.width() - width());
    if (p.y() + height() > size.height()) p.setY(size.height() - 60 - height());
    if (p != pos()) move(p);
  }
  // A new window width moves the middle line, so the side on which the next menu opens is worked
  // out again.
  updateSide();
}

bool YEditToolbar::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  const bool isMouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseMove;
  if (watched == handle_ && isMouse) {
    // Only mouse events are QMouseEvents; the handle sees every other kind too.
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (type) {
      case QEvent::MouseButtonPress:
        // Global position minus the position in the parent, so the offset also holds the parent's
        // place on the screen. With the parent at (200, 100), the toolbar at (955, 155) and a
        // press at (1170, 265), it is (215, 110); a move to (1070, 265) then gives (855, 155),
        // again in parent coordinates. Global points are needed because the handle moves along
        // with the cursor.
        dragOffset_ = handle_->mapToGlobal(mouse->pos()) - pos();
        dragging_ = true;
        handle_->setCursor(Qt::ClosedHandCursor);
        break;
      case QEvent::MouseButtonRelease:
        dragging_ = false;
        updateSide();
        handle_->setCursor(Qt::OpenHandCursor);
        break;
      case QEvent::MouseMove:
        if (dragging_ && parent_) {
          // From here on keepInParent() respects the user's position and no longer calls
          // resetPosition().
          movedByUser_ = true;
          QPoint target = handle_->mapToGlobal(mouse->pos()) - dragOffset_;
          if (target.x() < 0) target.setX(0);
          if (target.x() + width() > parent_->width()) target.setX(parent_->width() - width());
          if (target.y() < 0) target.setY(0);
          // A drag stops 60 px above the parent's lower edge, the same strip that resetPosition()
          // leaves free.
          if (target.y() + height() > parent_->height() - 60) target.setY(parent_->height() - 60 - height());
          move(target);
        }
        break;
      default: break;
    }
  } else if (watched == subMenuPanel_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove:
      // Swallows mouse and wheel events on the panel's empty area, which would otherwise propagate
      // to the toolbar and on to its parent. The menus inside the panel get their own events
      // first.
      case QEvent::Wheel: return true;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool handleZoomKey(QKeyEvent* event) {
  if (event->matches(QKeySequence::ZoomIn) ||
      (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_Equal)) {
    // Here 1 asks for a step in and 0 for a step out. The return value tells the caller whether
    // the key was used, so that it can handle other keys itself.
    IEApplicationContext::instance()->stepZoom(1);
    return true;
  }
  if (event->matches(QKeySequence::ZoomOut)) {
    IEApplicationContext::instance()->stepZoom(0);
    return true;
  }
  return false;
}

}  // namespace NS_ScrollCaptureApp
