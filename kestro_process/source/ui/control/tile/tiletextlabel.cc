/*
 * Paints the texts over a video tile from a kept background picture and a kept text layout. Each
 * label's paintEvent first offers itself to TileTextCache::paint, which refuses labels it cannot
 * reproduce before it has drawn anything. On a refusal the label paints its background through
 * paintUncached and leaves the rest to its base class. Style changes reach the cache through
 * changeEvent, and changes of text, font or geometry are found by comparison at the next paint.
 */
#include "kestro_process/source/ui/control/tile/tiletextlabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPicture>
#include <QStyle>
#include <QTextLine>
#include <QTextOption>

#include <cmath>

namespace kestro_native {

namespace {

// A line width no text reaches: lines break only at the text's own line breaks.
constexpr qreal kUnboundedLineWidth = 0x01000000;

}  // namespace

// Returns at once while every input equals the last one. The dpi is among them because a font
// sized in points gets other pixel sizes at another dpi.
bool TileTextCache::layOut(const QString& text, const QFont& font, const QRect& rect, int flags, int dpi) {
  if (valid_ && text == text_ && font == font_ && rect == rect_ && flags == flags_ && dpi == dpi_) return true;
  valid_ = false;
  // The painter's text formatting: carriage returns become spaces, newlines line breaks.
  QString prepared = text;
  for (QChar& c : prepared) {
    if (c == QLatin1Char('\r'))
      c = QLatin1Char(' ');
    else if (c == QLatin1Char('\n'))
      c = QChar::LineSeparator;
  }
  auto layout = std::make_unique<QTextLayout>(prepared, font);
  QTextOption option;
  option.setTextDirection(Qt::LeftToRight);
  option.setAlignment(Qt::AlignLeft);
  layout->setTextOption(option);
  // Keeps the shaped glyphs after the layout ends, so drawing does not shape the text again.
  layout->setCacheEnabled(true);
  const QFontMetricsF metrics(font);
  const qreal leading = metrics.leading();
  // Starts one leading below zero, so the first line lands at 0 and leading counts only between
  // lines. With ascent 13, descent 4 and leading 1, the lines start at 0 and 18.
  qreal height = -leading;
  qreal width = 0;
  layout->beginLayout();
  for (;;) {
    QTextLine line = layout->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(kUnboundedLineWidth);
    height += leading;
    height = std::ceil(height);  // lines on whole pixels
    line.setPosition(QPointF(0., height));
    height += line.ascent() + line.descent();
    width = std::max(width, line.naturalTextWidth());
    // Lines that would start below the rectangle are not laid out; the one crossing its bottom
    // edge is kept and clipped.
    if (height >= rect.height()) break;
  }
  layout->endLayout();
  // For text 17 high in a rectangle of 30, the offset is 13 at the bottom, 6.5 in the centre and 0
  // at the top. It turns negative when the text is taller than the rectangle.
  yOffset_ = 0;
  if (flags & Qt::AlignBottom)
    yOffset_ = rect.height() - height;
  else if (flags & Qt::AlignVCenter)
    yOffset_ = (rect.height() - height) / 2;
  const QRectF r(rect);
  // Clipping is needed only when the text sticks out of the rectangle, so paint can skip it
  // otherwise.
  clip_ = !r.contains(QRectF(r.x(), r.y() + yOffset_, width, height));
  layout_ = std::move(layout);
  text_ = text;
  font_ = font;
  rect_ = rect;
  flags_ = flags;
  dpi_ = dpi;
  valid_ = true;
  ++layouts_;
  return true;
}

bool TileTextCache::paint(QLabel* label) {
  const QString text = label->text();
  // Left-to-right plain text, enabled, without a frame, mnemonics, wrapping, selection, tabs,
  // decorations or length variants, aligned left: other labels paint as QLabel.
  if (!label->isEnabled() || label->textFormat() != Qt::PlainText || label->wordWrap() || label->buddy() ||
      (label->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)) ||
      label->frameShape() != QFrame::NoFrame)
    return false;
  // A QLabel holds one content: setting a pixmap, picture or movie clears its text and the other
  // way round, so only a label without text can hold one.
  if (text.isEmpty() &&
      (!label->pixmap(Qt::ReturnByValue).isNull() || !label->picture(Qt::ReturnByValue).isNull() || label->movie()))
    return false;
  // The text's own checks, once per text.
  if (!checkedValid_ || text != checkedText_) {
    checkedPlain_ =
        !text.isRightToLeft() && !text.contains(QLatin1Char('\t')) && !text.contains(QChar(ushort(0x9c)));
    checkedText_ = text;
    checkedValid_ = true;
  }
  if (!checkedPlain_) return false;
  const QFont& widgetFont = label->font();
  if (widgetFont.underline() || widgetFont.strikeOut() || widgetFont.overline()) return false;
  // An alignment without a horizontal part counts as left here, so such labels are covered too.
  const int align = QStyle::visualAlignment(Qt::LeftToRight, label->alignment());
  if (align & (Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify)) return false;

  // Every refusal has to come before this painter: after a false result the caller paints the
  // whole label itself.
  QPainter painter(label);
  picture_.paint(label, &painter);
  // A label without a frame shape draws no frame.
  if (text.isEmpty()) return true;
  QRect rect = label->contentsRect();
  const int margin = label->margin();
  rect.adjust(margin, margin, -margin, -margin);
  const int indent = label->indent();
  // A negative indent means automatic, which is 0 for a label without a frame, so only positive
  // values move the edges.
  if (indent > 0) {
    if (align & Qt::AlignLeft) rect.setLeft(rect.left() + indent);
    if (align & Qt::AlignTop) rect.setTop(rect.top() + indent);
    if (align & Qt::AlignBottom) rect.setBottom(rect.bottom() - indent);
  }
  const int flags = align | Qt::TextForceLeftToRight;
  // The painter's font is used, being the one already resolved for this label as a paint device.
  layOut(text, painter.font(), rect, flags, label->logicalDpiY());

  const QPen saved = painter.pen();
  // The colour is read on each paint and is not part of the layout, so a palette change needs no
  // new layout.
  painter.setPen(QPen(label->palette().brush(label->foregroundRole()), saved.widthF()));
  if (clip_) painter.setClipRect(QRectF(rect), Qt::IntersectClip);
  for (int i = 0; i < layout_->lineCount(); ++i)
    layout_->lineAt(i).draw(&painter, QPointF(rect.x(), rect.y() + yOffset_));
  return true;
}

void TileTextCache::changed(QEvent* event) {
  if (event->type() == QEvent::StyleChange) picture_.invalidate();
}

// The painter ends on return, before the base class opens its own: a widget takes only one active
// painter at a time.
void TileTextCache::paintUncached(QLabel* label) {
  QPainter painter(label);
  WidgetPicture::paintBackground(label, &painter);
}

TileNameLabel::TileNameLabel(QWidget* parent) : YTextLabel(parent) { setAttribute(Qt::WA_NoSystemBackground); }

TileStatsLabel::TileStatsLabel(QWidget* parent) : QLabel(parent) { setAttribute(Qt::WA_NoSystemBackground); }

void TileNameLabel::paintEvent(QPaintEvent* event) {
  if (cache_.paint(this)) return;
  TileTextCache::paintUncached(this);
  YTextLabel::paintEvent(event);
}

void TileNameLabel::changeEvent(QEvent* event) {
  cache_.changed(event);
  YTextLabel::changeEvent(event);
}

void TileStatsLabel::paintEvent(QPaintEvent* event) {
  if (cache_.paint(this)) return;
  TileTextCache::paintUncached(this);
  QLabel::paintEvent(event);
}

void TileStatsLabel::changeEvent(QEvent* event) {
  cache_.changed(event);
  QLabel::changeEvent(event);
}

}  // namespace kestro_native
