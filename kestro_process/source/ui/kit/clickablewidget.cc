#include "kestro_process/source/ui/kit/clickablewidget.h"

#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/ui/kit/kittimer.h"

#include <QDomDocument>
#include <QFile>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolTip>

namespace kestro_native {

namespace {
constexpr int kHoldDelayMs = 200;
constexpr int kHoldPeriodMs = 50;
constexpr int kToolTipMs = 3000;
}  // namespace

ClickableWidget::ClickableWidget(QWidget* parent) : QWidget(parent), timer_(KitTimer::system()) {
  initKitResources();
  setAttribute(Qt::WA_Hover);
}

ClickableWidget::~ClickableWidget() { stopHold(); }

void ClickableWidget::setKitTimer(KitTimer* timer) { timer_ = timer ? timer : KitTimer::system(); }

void ClickableWidget::stopHold() {
  holding = false;
  ++holdGeneration;
}

void ClickableWidget::startHold() {
  // (Re)starts the 50 ms repetition from now, as restarting a running repeating timer does.
  holding = true;
  const unsigned generation = ++holdGeneration;
  timer_->callAfter(kHoldPeriodMs, this, [this, generation] { holdTick(generation); });
}

void ClickableWidget::holdTick(unsigned generation) {
  if (generation != holdGeneration || !holding) return;
  emit mouseHolding();
  if (generation != holdGeneration || !holding) return;
  timer_->callAfter(kHoldPeriodMs, this, [this, generation] { holdTick(generation); });
}

bool ClickableWidget::event(QEvent* e) {
  if (toolTipTextId != 0 && e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    QToolTip::showText(help->globalPos(), LanguageManager::instance().getText(toolTipTextId), nullptr, QRect(),
                       kToolTipMs);
    return true;
  }
  return QWidget::event(e);
}

void ClickableWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  pressed = true;
  // Each press has its own delay: whenever the button is down when one runs out the hold starts,
  // also after a leave or another press within the delay.
  timer_->callAfter(kHoldDelayMs, this, [this] {
    if (pressed) startHold();
  });
}

void ClickableWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  pressed = false;
  stopHold();
  emit mouseClicked();
}

void ClickableWidget::enterEvent(QEvent* e) {
  QWidget::enterEvent(e);
  if (!isEnabled()) return;
  hoverState = 0;
  update();
  emit mouseHovered();
}

void ClickableWidget::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  // Leaving stops the hold but the press stays until the release.
  stopHold();
  if (!isEnabled()) return;
  hoverState = 1;
  update();
  emit mouseLeft();
}

QByteArray ClickableWidget::readSvgFile(const QString& path) {
  initKitResources();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

QString ClickableWidget::colorHex(const QColor& color) {
  return QStringLiteral("#%1%2%3")
      .arg(color.red(), 2, 16, QLatin1Char('0'))
      .arg(color.green(), 2, 16, QLatin1Char('0'))
      .arg(color.blue(), 2, 16, QLatin1Char('0'))
      .toLower();
}

QByteArray ClickableWidget::recolorSvg(const QByteArray& svg, const QString& colorText) {
  QDomDocument doc;
  if (!doc.setContent(svg)) return QByteArray();
  QString text = doc.toString(1);
  const QString marker = QStringLiteral(" fill=");
  int pos = text.indexOf(marker);
  while (pos != -1) {
    const int open = text.indexOf(QLatin1Char('"'), pos);
    if (open == -1) break;
    const int close = text.indexOf(QLatin1Char('"'), open + 1);
    if (close == -1) break;
    text.remove(open + 1, close - open - 1);
    text.insert(open + 1, colorText);
    pos = text.indexOf(marker, pos + 1);
  }
  QDomDocument changed;
  if (!changed.setContent(text)) return QByteArray();
  return changed.toByteArray(1);
}

QByteArray ClickableWidget::tintedSvgData(const QString& path, const QColor& color) {
  const QByteArray bytes = readSvgFile(path);
  if (!color.isValid()) return bytes;
  const QByteArray tinted = recolorSvg(bytes, colorHex(color));
  return tinted.isEmpty() ? bytes : tinted;
}

QPixmap ClickableWidget::tintedSvg(const QString& path, const QSize& size, const QString& colorText) {
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  QByteArray bytes = readSvgFile(path);
  if (!colorText.isEmpty()) {
    const QByteArray tinted = recolorSvg(bytes, colorText);
    if (!tinted.isEmpty()) bytes = tinted;
  }
  QSvgRenderer renderer(bytes);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  return pixmap;
}

QString elideText(const QString& text, const QFont& font, int width, Qt::TextElideMode mode) {
  return QFontMetrics(font).elidedText(text, mode, width, 0);
}

QString plainToolTip(const QString& text) { return QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped()); }

QString groupText(const QString& text, int n) {
  if (text.isEmpty() || n <= 0) return text;
  QStringList pieces;
  for (int i = 0; i < text.size(); i += n) pieces << text.mid(i, n);
  return pieces.join(QLatin1Char('-'));
}

}  // namespace kestro_native
