/*
 * Builds, fills and shows small notice dialogs and keeps track of those made by the factory
 * functions. A factory checks isOpen(), constructs the popup, reduces it to one button and hands
 * it to present(), which enters it in openPopups and shows it. Closing goes through QDialog's
 * finished signal into finishPopup(), which reports acceptance, drops the entry and schedules
 * deletion. The destructor drops the entry too, so the map keeps no pointer to a dead popup. Texts
 * are set from ids in updateLanguage(), which can run again at any time to refresh them.
 */
#include "orlix_call_process/source/ui/control/ypopup.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMap>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextDocument>

#include "orlix_call_process/source/ui/control/formtranslation.h"
#include "orlix_call_process/source/ui/control/ybutton.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

// Q_INIT_RESOURCE must be expanded outside any namespace, so this wrapper stays at global scope.
// It makes the icons available even when they are linked in from a static library.
static void initPopupResources() { Q_INIT_RESOURCE(popupicons); }

namespace {

using rora_call::LocalizedTextTable;

// The open factory-made popups by body text id, and how many are shown and not finished.
QMap<int, YPopup*> openPopups;
int openPopupCount = 0;

constexpr const char* kCloseIcon = ":/icon/resources/offical/ic-misc-close.svg";
// Pixels by which a popup with a parent is lifted above the centre of the window.
constexpr int kAboveCentre = 60;
// Offset for each popup already open: with two open, the third is shifted 20 pixels right and
// down.
constexpr int kCascadeStep = 10;

const char* const kPopupCancelStyle =
    "QPushButton{background-color: rgba(0, 0, 0, 0); color:rgb(0, 0, 0);  font-family: Segoe UI Semibold; "
    "font-size: 15px; font-weight: 600; font-stretch: normal; font-style: normal; line-height: normal; "
    "letter-spacing: normal;border: none;}\n"
    "QPushButton:hover{background-color: rgba(0, 0, 0, 0); color:rgb(100, 100, 100); font-family: Segoe UI "
    "Semibold; font-size: 15px; font-weight: 600; font-stretch: normal; font-style: normal; line-height: normal; "
    "letter-spacing: normal;border: none}";
const char* const kSettingStyle =
    "QPushButton{background-color: rgba(0, 0, 0, 0); color:rgb(0,104,255); font-family: Segoe UI Semibold; "
    "font-size: 15px; font-weight: 600; font-stretch: normal; font-style: normal; line-height: normal; "
    "letter-spacing: normal;border: none}\n\n"
    "QPushButton:hover{background-color: rgba(0, 0, 0, 0); color:rgb(50,124,235); font-family: Segoe UI "
    "Semibold; font-size: 15px; font-weight: 600; font-stretch: normal; font-style: normal; line-height: normal; "
    "letter-spacing: normal;border: none}";

QString popupText(int id) { return QString::fromStdWString(LocalizedTextTable::text(id)); }

}  // namespace

// buildForm() has to come first, because the later steps dereference the widgets it creates. The
// exit button starts hidden and showPopup() reveals it when there is no parent. The window flags
// set here are provisional for factory-made popups, since showPopup() replaces them.
YPopup::YPopup(int titleId, int textId, QWidget* parent) : QDialog(parent), titleId(titleId), textId(textId) {
  buildForm();
  ui.btnExit->hide();
  updateLanguage();
  setWindowFlags(Qt::FramelessWindowHint);
  connect(ui.btnSetting, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui.btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  setFocusPolicy(Qt::StrongFocus);
  setFocus();
}

// The delegated constructor has already filled the body without the argument, so the body is
// written a second time once the argument is stored. Both formatArgument and formatted must be set
// before setBodyText(), which reads them.
YPopup::YPopup(int titleId, int textId, const QString& argument, int primaryTextId, QWidget* parent)
    : YPopup(titleId, textId, parent) {
  formatArgument = argument.toStdWString();
  formatted = true;
  setBodyText();
  makeSingleButton(primaryTextId);
}

// Covers a popup that is destroyed without finishing, for example together with its parent. After
// a normal finish the call does nothing.
YPopup::~YPopup() { unregister(); }

// Creates the widgets and the grid: title bar in row 0, body in row 1, separator in row 2, buttons
// in row 4. Texts are left to updateLanguage(). The widgets have Qt parents, so the raw pointers
// in ui are not deleted by hand.
void YPopup::buildForm() {
  if (objectName().isEmpty()) setObjectName("YPopup");
  resize(437, 195);
  setMinimumSize(437, 191);
  setStyleSheet("background-color: rgb(250,250,252);");

  ui.gridLayout = new QGridLayout(this);
  ui.gridLayout->setObjectName("gridLayout");
  ui.gridLayout->setSpacing(0);
  ui.gridLayout->setContentsMargins(0, 0, 0, 0);

  ui.widgetTittle = new QWidget(this);
  ui.widgetTittle->setObjectName("widgetTittle");
  ui.widgetTittle->setStyleSheet("#widgetTittle{border-top: 2px solid rgb(229,229,229)}");
  auto* titleRow = new QHBoxLayout(ui.widgetTittle);
  titleRow->setObjectName("horizontalLayout");
  titleRow->setContentsMargins(0, 2, 10, 0);

  QFont titleFont;
  titleFont.setFamily("Segoe UI Semibold");
  titleFont.setWeight(75);
  titleFont.setItalic(false);
  ui.lblTittle = new QLabel(ui.widgetTittle);
  ui.lblTittle->setObjectName("lblTittle");
  ui.lblTittle->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  ui.lblTittle->setMinimumSize(400, 38);
  ui.lblTittle->setFont(titleFont);
  ui.lblTittle->setLayoutDirection(Qt::LeftToRight);
  ui.lblTittle->setStyleSheet(
      "background-color: rgb(250,250,252); color:rgb(0, 0, 0);  font-family: Segoe UI Semibold; font-size: 16px; "
      "font-weight: 600; font-stretch: normal; font-style: normal; line-height: normal; letter-spacing: normal;");
  ui.lblTittle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ui.lblTittle->setWordWrap(false);
  ui.lblTittle->setIndent(10);
  titleRow->addWidget(ui.lblTittle);

  ui.btnExit = new rora_call::YButton(ui.widgetTittle);
  ui.btnExit->setObjectName("btnExit");
  ui.btnExit->setFixedSize(20, 20);
  ui.btnExit->setCursor(Qt::PointingHandCursor);
  titleRow->addWidget(ui.btnExit);
  ui.gridLayout->addWidget(ui.widgetTittle, 0, 0, 1, 2);

  QFont contentFont;
  contentFont.setFamily("Segoe UI");
  contentFont.setWeight(50);
  contentFont.setItalic(false);
  ui.labelContent = new QLabel(this);
  ui.labelContent->setObjectName("labelContent");
  QSizePolicy contentPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The stretch gives the body spare height when the dialog is taller than its rows need.
  contentPolicy.setVerticalStretch(1);
  ui.labelContent->setSizePolicy(contentPolicy);
  ui.labelContent->setMinimumWidth(356);
  ui.labelContent->setFont(contentFont);
  ui.labelContent->setStyleSheet(
      "background-color: rgb(255, 255, 255); font-weight: 600; font-size: 14px; font-family: Segoe UI; "
      "color:rgb(34,34,34); font-weight:normal;  font-stretch: normal; font-style: normal;  line-height: 1.71; "
      "letter-spacing: normal;");
  ui.labelContent->setFrameShadow(QFrame::Sunken);
  ui.labelContent->setLineWidth(1);
  ui.labelContent->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ui.labelContent->setMargin(20);
  ui.labelContent->setIndent(0);
  ui.gridLayout->addWidget(ui.labelContent, 1, 0, 1, 2);

  ui.line = new QFrame(this);
  ui.line->setObjectName("line");
  ui.line->setStyleSheet("background-color: rgb(229,229,229);border-style:inset;");
  ui.line->setFrameShape(QFrame::HLine);
  ui.line->setFrameShadow(QFrame::Sunken);
  ui.gridLayout->addWidget(ui.line, 2, 0, 1, 2);

  ui.groupButton = new QWidget(this);
  ui.groupButton->setObjectName("groupButton");
  ui.groupButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  ui.groupButton->setMinimumSize(212, 47);
  auto* buttonRow = new QHBoxLayout(ui.groupButton);
  buttonRow->setObjectName("horizontalLayout_2");
  buttonRow->setSpacing(0);
  buttonRow->setContentsMargins(6, 6, 16, 6);

  ui.btnCancel = new QPushButton(ui.groupButton);
  ui.btnCancel->setObjectName("btnCancel");
  QSizePolicy cancelPolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  cancelPolicy.setHorizontalStretch(1);
  ui.btnCancel->setSizePolicy(cancelPolicy);
  ui.btnCancel->setMinimumSize(100, 35);
  ui.btnCancel->setMaximumWidth(150);
  ui.btnCancel->setFont(titleFont);
  ui.btnCancel->setCursor(Qt::PointingHandCursor);
  ui.btnCancel->setAutoFillBackground(false);
  ui.btnCancel->setStyleSheet(kPopupCancelStyle);
  ui.btnCancel->setAutoRepeat(false);
  ui.btnCancel->setAutoRepeatDelay(300);
  ui.btnCancel->setAutoDefault(true);
  buttonRow->addWidget(ui.btnCancel, 0, Qt::AlignRight);

  ui.btnSetting = new QPushButton(ui.groupButton);
  ui.btnSetting->setObjectName("btnSetting");
  QSizePolicy settingPolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  settingPolicy.setHorizontalStretch(2);
  ui.btnSetting->setSizePolicy(settingPolicy);
  ui.btnSetting->setMinimumSize(100, 35);
  ui.btnSetting->setFont(titleFont);
  ui.btnSetting->setCursor(Qt::PointingHandCursor);
  ui.btnSetting->setStyleSheet(kSettingStyle);
  ui.btnSetting->setAutoExclusive(false);
  ui.btnSetting->setAutoDefault(true);
  ui.btnSetting->setDefault(false);
  buttonRow->addWidget(ui.btnSetting);
  ui.gridLayout->addWidget(ui.groupButton, 4, 1);
}

// Writes default texts to the widgets. The title and body set here are placeholders that
// updateLanguage() overwrites straight away, while btnCancel keeps its text and btnSetting keeps
// its own unless a primary text id is set.
void YPopup::setFormTexts() {
  setWindowTitle(QCoreApplication::translate("YPopup", "Dialog"));
  ui.lblTittle->setText(QCoreApplication::translate("YPopup", "Thông báo"));
  ui.btnCancel->setText(QCoreApplication::translate("YPopup", "Bỏ qua"));
  ui.btnSetting->setText(QCoreApplication::translate("YPopup", "Cài đặt"));
  ui.labelContent->setText(QCoreApplication::translate("YPopup", "Text"));
}

// Fills the body either with the plain text of textId or with that text formatted with the
// argument. Whether it is rich is judged from the text of textId alone, before the argument goes
// in, so markup inside a name has no say in it. With a rich text, the name A<B is inserted as
// A&lt;B and still reads A<B on screen.
void YPopup::setBodyText() {
  if (formatted) {
    // The argument is someone's own text (a name): shown literally, escaped where the text is rich.
    const bool rich = Qt::mightBeRichText(popupText(textId));
    const std::wstring argument =
        rich ? QString::fromStdWString(formatArgument).toHtmlEscaped().toStdWString() : formatArgument;
    // The format is set explicitly because Qt::AutoText would inspect the filled-in string, and a
    // name containing tags could then turn a plain body into a rich one.
    ui.labelContent->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    ui.labelContent->setText(QString::fromStdWString(LocalizedTextTable::format(textId, argument.c_str())));
  } else {
    ui.labelContent->setTextFormat(Qt::AutoText);
    ui.labelContent->setText(popupText(textId));
  }
  ui.labelContent->adjustSize();
}

// Order matters: setFormTexts() writes default texts over the labels, so the texts chosen by id
// must follow it. The size is adjusted last, when the final texts are in place.
void YPopup::updateLanguage() {
  rora_call::retranslateForm([this] { setFormTexts(); });
  // The value -1 means that no primary text was chosen, and the button then keeps its form text.
  if (primaryTextId != -1) ui.btnSetting->setText(popupText(primaryTextId));
  ui.lblTittle->setText(popupText(titleId));
  setBodyText();
  ui.lblTittle->setFocusPolicy(Qt::NoFocus);
  ui.labelContent->setFocusPolicy(Qt::NoFocus);
  adjustSize();
}

// Keeping the id in primaryTextId lets updateLanguage() put the right text back on the button
// after a language change; setting the button text alone would be lost there.
void YPopup::makeSingleButton(int primaryId) {
  primaryTextId = primaryId;
  QSizePolicy policy = ui.btnCancel->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  ui.btnCancel->setSizePolicy(policy);
  ui.btnCancel->setMinimumWidth(300);
  ui.btnCancel->hide();
  ui.btnSetting->setText(popupText(primaryId));
}

// Knows only popups that went through present(); one constructed directly is not found here.
bool YPopup::isOpen(int textId) { return openPopups.contains(textId); }

// The caller must have checked isOpen() first, because insert() would replace the entry of another
// popup with the same textId. The popup is also the context object of the connection, so the
// handler cannot run after the popup is gone.
YPopup* YPopup::present(YPopup* popup) {
  openPopups.insert(popup->textId, popup);
  popup->registered = true;
  popup->showPopup();
  connect(popup, &QDialog::finished, popup, [popup](int result) { popup->finishPopup(result); },
          Qt::DirectConnection);
  return popup;
}

// Sets the popup up as a panel inside its parent or as a window of its own, then shows and places
// it. setWindowFlags() hides a widget, so show() has to come after it.
void YPopup::showPopup() {
  QWidget* parent = parentWidget();
  if (parent) {
    // A child widget drawn over the parent's content.
    setWindowFlags(Qt::WindowStaysOnTopHint);
    // The filter lets the panel follow the parent's size and notice presses outside itself.
    parent->installEventFilter(this);
    ui.labelContent->setWordWrap(true);
    // Leaves 20 pixels of the window's width free, so a 600 pixel window allows a popup of up to
    // 580. The limit is taken once, when the popup is shown.
    setMaximumWidth(parent->window()->width() - 20);
  } else {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
    // Must run before the icon path is loaded below.
    initPopupResources();
    ui.btnExit->initIcon(QIcon(kCloseIcon).pixmap(QSize(14, 14), QIcon::Normal, QIcon::Off), QSize(14, 14),
                         QPixmap(), 0);
    ui.btnExit->show();
    connect(ui.btnExit, &QAbstractButton::clicked, this, &QDialog::reject);
  }
  // Placement follows show(), so that it works with the size and position the dialog has once
  // shown.
  show();
  if (parent) {
    placeOverParent();
  } else {
    // The counter is raised afterwards, so the first popup stays where show() put it and the
    // second moves by 10 pixels. Popups shown inside a parent count as well.
    move(pos() + QPoint(kCascadeStep * openPopupCount, kCascadeStep * openPopupCount));
  }
  ++openPopupCount;
}

// Centres the popup on the whole window, not on the parent, and then lifts it. The centre is
// mapped into the parent's coordinates because move() on a child expects those. With a parent
// filling an 800 by 600 window and a popup of 437 by 195, the centre is (399, 299), the centred
// corner (181, 202) and the final position (181, 142).
void YPopup::placeOverParent() {
  QWidget* parent = parentWidget();
  QWidget* window = parent->window();
  QRect area = geometry();
  area.moveCenter(parent->mapFrom(window, window->rect().center()));
  move(area.topLeft() - QPoint(0, kAboveCentre));
}

// Watches the parent: a resize places the popup again, and a press outside the popup rejects it.
// The event is passed on, so the parent still handles the same press. A press that another child
// widget accepts does not reach the parent and leaves the popup open.
bool YPopup::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget()) {
    if (event->type() == QEvent::Resize) {
      placeOverParent();
    } else if (event->type() == QEvent::MouseButtonPress && isVisible()) {
      // The press position is relative to the parent and is converted to the popup's own
      // coordinates before the test against rect().
      const QPoint at = mapFrom(parentWidget(), static_cast<QMouseEvent*>(event)->pos());
      if (!rect().contains(at)) reject();
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Runs for each way of closing that ends in accept() or reject(). The signal goes out before the
// entry is removed, so a directly connected receiver that asks a factory for the same textId gets
// null.
void YPopup::finishPopup(int result) {
  if (!registered) return;  // finished once already
  if (result == QDialog::Accepted) emit btnAcceptClicked();
  unregister();
  // Deletion is deferred because this code runs inside a signal emitted by the popup itself.
  deleteLater();
}

// Shared by finishPopup() and the destructor. The registered flag ensures that the counter drops
// once per popup, whichever of the two comes first.
void YPopup::unregister() {
  if (!registered) return;
  registered = false;
  // The entry is removed only if it still points to this popup, so another popup's entry under the
  // same id would survive.
  if (openPopups.value(textId) == this) openPopups.remove(textId);
  --openPopupCount;
}

// The single-button layout is applied before present(), so the popup is already in its final form
// when it appears. The returned object deletes itself after it finishes, so callers that keep the
// pointer should hold it in a QPointer.
YPopup* makeMessagePopup(int titleId, int textId, int primaryTextId, QWidget* parent) {
  if (YPopup::isOpen(textId)) return nullptr;
  auto* popup = new YPopup(titleId, textId, parent);
  popup->makeSingleButton(primaryTextId);
  return YPopup::present(popup);
}

// The check comes before construction, so nothing has to be cleaned up when null is returned. The
// constructor itself switches to a single button here.
YPopup* makeFormattedPopup(int titleId, int textId, const QString& argument, int primaryTextId, QWidget* parent) {
  if (YPopup::isOpen(textId)) return nullptr;
  return YPopup::present(new YPopup(titleId, textId, argument, primaryTextId, parent));
}
