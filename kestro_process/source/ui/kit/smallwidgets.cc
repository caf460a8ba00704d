#include "kestro_process/source/ui/kit/smallwidgets.h"

#include <QIcon>

#include <QLabel>

#include "orlix_call_process/source/ui/control/verticalscrollbar.h"

#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/ytoast.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSvgWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cmath>

namespace kestro_native {

namespace {
constexpr int kOverLimitTextId = 157;
constexpr int kNoNetworkTextId = 28;
}  // namespace

YInput::YInput(QWidget* parent) : QLineEdit(parent) {
  setStyleSheet(
      "QLineEdit {background-color: #ffffff;border-radius: 4px;border: 1px solid #e1e4ea;font-size: 14px;"
      "padding: 10px 12px;color: #333333;}QLineEdit:focus {border-color: #0068ff;}");
}

YIconUnread::YIconUnread(QWidget* parent) : QLabel(parent) {}

QString YIconUnread::badgeText(int n) { return n <= 5 ? QString::number(n) : QStringLiteral("5+"); }

void YIconUnread::setCount(int n) {
  count = n;
  if (n == 0) {
    hide();
    return;
  }
  show();
  repaint();
}

void YIconUnread::paintEvent(QPaintEvent* e) {
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::red);
  painter.drawEllipse(e->rect());
  painter.setPen(Qt::white);
  painter.setFont(font());
  painter.drawText(e->rect(), Qt::AlignCenter, badgeText(count));
}

YOverlay::YOverlay(QWidget* parent) : QFrame(parent) {
  setObjectName("overlay");
  setStyleSheet("QFrame#overlay {background: rgba(0,0,0,0.6);}");
  hide();
  watchedWindow = parent ? parent->window() : this;
  watchedWindow->installEventFilter(this);
  overlayLayout = new QHBoxLayout(this);
  overlayLayout->setContentsMargins(0, 0, 0, 0);
  overlayLayout->setSpacing(0);
  overlayLayout->setAlignment(Qt::AlignHCenter);
}

void YOverlay::setContent(QWidget* widget) {
  while (QLayoutItem* item = overlayLayout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->close();
      w->deleteLater();
    }
    delete item;
  }
  if (widget) overlayLayout->addWidget(widget);
}

void YOverlay::showOverlay() {
  show();
  if (parentWidget()) resize(parentWidget()->size());
  raise();
}

bool YOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow && watched != this && event->type() == QEvent::Resize) {
    resize(static_cast<QResizeEvent*>(event)->size());
  }
  return QFrame::eventFilter(watched, event);
}

YNoNetworkOverlay::YNoNetworkOverlay(QWidget* parent) : YOverlay(parent) {
  initKitResources();
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setAlignment(Qt::AlignCenter);
  iconLabel = new QLabel(content);
  iconLabel->setPixmap(QIcon(":/icon/resources/svg/rectangle.svg").pixmap(48, 48));
  iconLabel->setFixedSize(48, 48);
  // Picture and message together in the middle of the window.
  column->addStretch(1);
  column->addWidget(iconLabel, 0, Qt::AlignCenter);
  messageEdit = new QTextEdit(content);
  messageEdit->setPlainText(LanguageManager::instance().getText(kNoNetworkTextId));
  messageEdit->setReadOnly(true);
  messageEdit->setObjectName("nonetworklbl");
  messageEdit->setStyleSheet(
      "QTextEdit#nonetworklbl{color: white; font-size: 14px;background: transparent; border: none;}");
  messageEdit->setAlignment(Qt::AlignCenter);
  messageEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  messageEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  messageEdit->setFixedWidth(360);
  column->addWidget(messageEdit, 0, Qt::AlignCenter);
  column->addStretch(1);
  setContent(content);
  fitMessage();
}

void YNoNetworkOverlay::fitMessage() {
  messageEdit->document()->setTextWidth(messageEdit->viewport()->width());
  messageEdit->setFixedHeight(static_cast<int>(std::lround(messageEdit->document()->size().height())) + 3);
}

bool YNoNetworkOverlay::eventFilter(QObject* watched, QEvent* event) {
  const bool handled = YOverlay::eventFilter(watched, event);
  if (event->type() == QEvent::Resize) fitMessage();
  return handled;
}

YParagraph::YParagraph(QWidget* parent) : QTextEdit(parent) {
  setReadOnly(true);
  document()->setDocumentMargin(0);
  setStyleSheet(
      "QTextEdit {background: transparent; border: none; selection-background-color: #0068ff; "
      "selection-color: white;}");
  QFont f = font();
  f.setPixelSize(14);
  setFont(f);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollBar = new VerticalScrollbar(this, verticalScrollBar());
  scrollBar->setMinimumHandle(40);
  scrollBar->setRightMargin(2);
  scrollBar->setBarWidth(8);
  scrollBar->setTransparent(true);
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          [this](const QSizeF& size) {
            if (!isReadOnly()) return;
            setFixedHeight(static_cast<int>(std::lround(size.height())));
            updateGeometry();
          });
  connect(this, &QTextEdit::textChanged, this, &YParagraph::checkLength);
}

int YParagraph::lineHeightFor(int pixelSize) {
  if (pixelSize == 16) return 24;
  if (pixelSize == 20) return 30;
  return 22;
}

void YParagraph::setText(const QString& text) {
  setPlainText(text);
  skipNextAdjust = false;  // a new text is always fitted
  fit();
}

void YParagraph::clearText() {
  clear();
  lastBlockCount = 0;
}

void YParagraph::fit() {
  if (skipNextAdjust) {
    skipNextAdjust = false;
    return;
  }
  const int blocks = document()->blockCount();
  if (blocks != lastBlockCount) {
    lastBlockCount = blocks;
    QTextBlockFormat format;
    format.setLineHeight(lineHeightFor(font().pixelSize()), QTextBlockFormat::FixedHeight);
    QSignalBlocker quiet(this);
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
  }
  if (isReadOnly()) {
    document()->setTextWidth(width());
    setFixedHeight(static_cast<int>(std::lround(document()->size().height())));
    updateGeometry();
    show();
  }
  skipNextAdjust = true;
}

void YParagraph::checkLength() {
  if (maxLength <= 0) return;
  const QString text = toPlainText();
  // A text of exactly maxLength characters is within the limit.
  if (text.size() <= maxLength) {
    acceptedText = text;
    return;
  }
  (toasts ? toasts : YToastManager::instance())->showToast(LanguageManager::instance().getText(kOverLimitTextId), 0);
  skipNextAdjust = false;
  setPlainText(acceptedText);
  moveCursor(QTextCursor::End);
  fit();
}

void YParagraph::paintEvent(QPaintEvent* e) {
  if (!isReadOnly()) fit();
  QTextEdit::paintEvent(e);
}

}  // namespace kestro_native
