#include "orlix_call_process/source/ui/control/ytoast.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>

#include "orlix_call_process/source/ui/control/yrotatelabel.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

namespace rora_call {
namespace {

QString lineOf(int id, const std::wstring& argument) {
  if (argument.empty()) return QString::fromStdWString(LocalizedTextTable::text(id));
  return QString::fromStdWString(LocalizedTextTable::format(id, argument.c_str()));
}

QFont labelFont(const QFont& inherited, bool bold) {
  QFont font(inherited);
  font.setPixelSize(16);
  font.setFamily("Roboto");
  if (bold) font.setWeight(60);
  return font;
}

}  // namespace

YToast* YToast::instance_ = nullptr;

YToast::YToast(QWidget* parent) : QLabel(parent) {
  setObjectName("Toast");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  gridLayout_ = new QGridLayout(this);
  iconLabel_ = new YRotateLabel(this);
  iconLabel_->setContentsMargins(0, 0, 0, 0);
  iconLabel_->setFixedSize(iconSize_, iconSize_);
  iconLabel_->hide();
  titleLabel_ = new QLabel(this);
  titleLabel_->setObjectName("_title");
  titleLabel_->setStyleSheet("#_title{background-color: rgba(0, 0, 0, 0);color: white;}");
  titleLabel_->setAlignment(Qt::AlignCenter);
  titleLabel_->setTextFormat(Qt::PlainText);
  titleLabel_->setFont(labelFont(font(), true));
  textLabel_ = new QLabel(this);
  textLabel_->setObjectName("_text");
  textLabel_->setStyleSheet("#_text{background-color: rgba(0, 0, 0, 0);color: white;}");
  textLabel_->setAlignment(Qt::AlignCenter);
  textLabel_->setWordWrap(true);
  textLabel_->setTextFormat(Qt::PlainText);
  textLabel_->setFont(labelFont(font(), false));
  hideTimer_.setSingleShot(true);
  connect(&hideTimer_, &QTimer::timeout, this, &YToast::_resetUi);
}

YToast::~YToast() {
  if (instance_ == this) instance_ = nullptr;
}

YToast* YToast::current() { return instance_; }

QString YToast::text() const { return textLabel_->text(); }

QString YToast::titleText() const { return titleLabel_->text(); }

YToast* YToast::prepare(QWidget* parent) {
  if (instance_) {
    instance_->_resetUi();
  } else {
    instance_ = new YToast(parent);
  }
  if (instance_->parentWidget() != parent) {
    if (instance_->parentWidget()) instance_->parentWidget()->removeEventFilter(instance_);
    instance_->setParent(parent);
  }
  return instance_;
}

YToast* YToast::showText(const QString& text, QWidget* parent, int durationMs) {
  YToast* toast = prepare(parent);
  toast->mode_ = 0;
  toast->textLabel_->setText(text);
  toast->gridLayout_->setMargin(0);
  toast->gridLayout_->addWidget(toast->textLabel_);
  toast->textLabel_->show();
  toast->show();
  toast->updateLanguage();
  toast->shown_ = true;
  if (durationMs != -1) toast->hideTimer_.start(std::max(durationMs, 0));
  return toast;
}

YToast* YToast::showTextWithIcon(const QIcon& icon, int titleTextId, int textTextId, QWidget* parent, bool rotate,
                                 int durationMs) {
  YToast* toast = prepare(parent);
  toast->mode_ = 2;
  toast->titleTextId_ = titleTextId;
  toast->textTextId_ = textTextId;
  if (!icon.isNull()) toast->iconLabel_->setPixmap(icon.pixmap(toast->iconSize_, toast->iconSize_));
  toast->iconLabel_->show();
  toast->gridLayout_->addWidget(toast->iconLabel_, 0, 0, Qt::AlignCenter);
  toast->gridLayout_->addWidget(toast->titleLabel_, 1, 0, Qt::AlignCenter);
  toast->gridLayout_->addWidget(toast->textLabel_, 2, 0, Qt::AlignCenter);
  toast->gridLayout_->setSpacing(0);
  toast->gridLayout_->setContentsMargins(10, 10, 10, 10);
  toast->titleLabel_->show();
  toast->textLabel_->show();
  toast->show();
  toast->updateLanguage();
  toast->shown_ = true;
  if (durationMs != -1) toast->hideTimer_.start(std::max(durationMs, 0));
  toast->iconLabel_->setRunning(rotate, 25000);
  return toast;
}

void YToast::hideIfIdle() {
  if (instance_ && !instance_->hideTimer_.isActive()) instance_->_resetUi();
}

void YToast::setText(const std::wstring& argument) {
  if (!instance_) return;
  instance_->titleArgument_ = argument;
  instance_->updateLanguage();
}

bool YToast::isShown() { return instance_ && instance_->titleTextId_ != -1; }

void YToast::updateLanguage() {
  if (textTextId_ != -1) textLabel_->setText(lineOf(textTextId_, textArgument_));
  if (titleTextId_ != -1) titleLabel_->setText(lineOf(titleTextId_, titleArgument_));
  _adjustSize();
}

void YToast::_adjustSize() {
  const QFontMetrics textMetrics(textLabel_->font());
  const QFontMetrics titleMetrics(titleLabel_->font());
  const int w = textMetrics.horizontalAdvance(textLabel_->text());
  const int c = w + 10 > 500 ? 500 : w;
  const int h = textMetrics.height();
  const int ht = titleMetrics.height();
  if (mode_ == 0) {
    setStyleSheet("#Toast{background-color: rgba(0, 0, 0, 160);border-radius:5;}");
    textLabel_->setFixedSize(c + 10, h + 16);
    setFixedSize(c + 30, h + 16);
  } else if (mode_ == 2) {
    setStyleSheet("#Toast{background-color: rgba(0, 0, 0, 160);border-radius:10;}");
    const int c2 = std::max(c, titleMetrics.horizontalAdvance(titleLabel_->text()));
    if (!textLabel_->text().isEmpty()) {
      const int n = textLabel_->text().count('\n');
      titleLabel_->setFixedSize(c2 + 10, ht + 5);
      textLabel_->setFixedSize(c2 + 10, h * (n + 1) + 10);
      setFixedSize(c2 + 30, h * (n + 3) + 40);
    } else {
      const int n = titleLabel_->text().count('\n');
      titleLabel_->setFixedSize(c2 + 10, ht + 20);
      setFixedSize(c2 + 30, ht * (n + 2) + 30);
    }
  }
  if (parentWidget()) {
    place();
    parentWidget()->installEventFilter(this);
    raise();
  }
}

void YToast::place() {
  const QWidget* top = parentWidget()->window();
  QPoint centre = top->rect().center();
  if (top->height() >= 100) centre.ry() += 80;
  // The window's centre in the parent's coordinates.
  centre = parentWidget()->mapFrom(const_cast<QWidget*>(top), centre);
  move(centre - rect().center());
}

bool YToast::eventFilter(QObject* watched, QEvent* event) {
  if (shown_ && watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QLabel::eventFilter(watched, event);
}

void YToast::_resetUi() {
  hideTimer_.stop();
  titleTextId_ = -1;
  textTextId_ = -1;
  mode_ = 0;
  shown_ = false;
  iconLabel_->setRunning(false, 0);
  iconLabel_->clear();
  iconLabel_->hide();
  titleLabel_->clear();
  textLabel_->clear();
  textArgument_.clear();
  titleArgument_.clear();
  gridLayout_->removeWidget(iconLabel_);
  gridLayout_->removeWidget(titleLabel_);
  gridLayout_->removeWidget(textLabel_);
  close();
}

}  // namespace rora_call
