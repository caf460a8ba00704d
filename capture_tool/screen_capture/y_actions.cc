#include "capture_tool/screen_capture/y_actions.h"

#include <QDebug>
#include <QFontMetrics>
#include <QPainter>

#include "capture_tool/common/tool_utils.h"

QColor textBackgroundColor(const QColor& color) {
  if (color.rgb() == qRgb(0, 255, 0)) return QColor(187, 187, 187, 160);
  return QColor(255, 255, 204, 160);
}

ActText::ActText(const QString& text, const QFont& font, const QRect& rect, const QColor& color, int leftMargin,
                 int topMargin, int rightMargin, int bottomMargin)
    : text_(text),
      rect_(rect),
      leftMargin_(leftMargin),
      rightMargin_(rightMargin),
      topMargin_(topMargin),
      bottomMargin_(bottomMargin),
      color_(color),
      font_(font) {
  qDebug() << "ActText::ActText - color: " << color << " | fontSize: " << font.pointSize();
}

void ActText::drawAt(QPainter* painter, int dx, int dy) {
  const QStringList lines = splitLines(text_);
  const QFontMetrics metrics(font_);
  const int h = metrics.height();
  const int x = rect_.left() + 3 + leftMargin_ + dx;
  int y = rect_.top() + h + dy;
  painter->setPen(color_);
  QFont font = painter->font();
  font.setPointSize(font_.pointSize());
  painter->setFont(font);
  const QRect box = rect_.translated(dx, dy).adjusted(0, -(h / 4), 8, h / 4);
  painter->fillRect(box, textBackgroundColor(color_));
  for (const QString& line : lines) {
    painter->drawText(QPoint(x, y), line);
    y += h;
  }
}

QString ActText::toString() const {
  QString out;
  QDebug(&out).nospace() << "ActText: boundingRect = " << rect_ << " | fontSizePoints = " << font_.pointSize()
                         << " | fontColor: " << color_;
  return out;
}

YAction* ActText::clone() const {
  return new ActText(text_, font_, rect_, color_, leftMargin_, topMargin_, rightMargin_, bottomMargin_);
}

void ActText::setText(const QString& text) {
  text_ = text;
  rect_.setSize(textBlockSize(text_, font_));
}

void ActText::setFontSize(int points) {
  font_.setPointSizeF(points);
  rect_.setSize(textBlockSize(text_, font_));
}
