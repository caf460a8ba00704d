// A coloured tooltip bubble with an arrow and a close cross that shows on hover, placed at a point.
#pragma once

#include <QColor>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QPushButton>

class QGraphicsScene;
class QToolButton;

class ProxyButton : public QPushButton {
  Q_OBJECT
 public:
  using QPushButton::QPushButton;

 signals:
  void hover();
  void unHover();

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

class Triangle : public QGraphicsItem {
 public:
  Triangle(QColor color, int arrowSide) : _arrowSide(arrowSide), _color(color) {}
  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  int _arrowSide;
  QColor _color;
};

class Tip : public QGraphicsView {
  Q_OBJECT
 public:
  // `anchor` is in global coordinates; arrow side 1 puts the arrow at the bottom, pointing down.
  Tip(QWidget* parent, int textId, QPoint anchor, QColor color, int arrowSide);

  // Read by tests: the placement and the parts of the bubble.
  QRect anchor() const { return _anchor; }
  int textWidth() const { return _textWidth; }
  ProxyButton* bubble() const { return _bubble; }
  QToolButton* closeButton() const { return _closeButton; }
  Triangle* triangle() const { return _triangle; }

 signals:
  void onTipClicked();
  void onExitClicked();

 public slots:
  void moveWind(QPoint point);
  void hoverIn();
  void hoverOut();
  void updateLanguage();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void layOut(const QStringList& lines);
  void showText();

  int _arrowSide;
  QRect _anchor;
  int _textWidth = 0;
  QColor _color;
  int _textId;
  QToolButton* _closeButton;
  ProxyButton* _bubble;
  Triangle* _triangle;
  QGraphicsScene* _scene;
};
