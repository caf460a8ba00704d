// Drawing actions of the single-screen capture: the base and the text action.
#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

class QPainter;

class YAction {
 public:
  YAction() = default;
  virtual ~YAction() = default;
  virtual void draw(QPainter* painter) = 0;
  virtual void drawAt(QPainter* painter, int dx, int dy) = 0;
  virtual void moveBy(int dx, int dy) = 0;
  virtual bool contains(const QPoint& p) const = 0;
  virtual QString toString() const = 0;
  virtual YAction* clone() const = 0;
  virtual bool isProvisional() const { return false; }
  virtual QRect boundingRect() const = 0;
  virtual bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

 private:
  bool enabled_ = true;
};

// Box colour behind a text of `color`.
QColor textBackgroundColor(const QColor& color);

class ActText : public YAction {
 public:
  ActText(const QString& text, const QFont& font, const QRect& rect, const QColor& color, int leftMargin,
          int topMargin, int rightMargin, int bottomMargin);

  void draw(QPainter* painter) override { drawAt(painter, 0, 0); }
  void drawAt(QPainter* painter, int dx, int dy) override;
  void moveBy(int dx, int dy) override { rect_.translate(dx, dy); }
  bool contains(const QPoint& p) const override { return rect_.contains(p); }
  QString toString() const override;
  YAction* clone() const override;
  QRect boundingRect() const override { return rect_; }

  void setText(const QString& text);
  void setColor(const QColor& color) { color_ = color; }
  void setFontSize(int points);
  const QString& text() const { return text_; }
  const QColor& color() const { return color_; }
  int fontSize() const { return font_.pointSize(); }

 private:
  QString text_;
  QRect rect_;
  int leftMargin_;
  int rightMargin_;
  int topMargin_;
  int bottomMargin_;
  QColor color_;
  QFont font_;
};
