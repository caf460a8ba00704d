#include "orlix_call_process/source/ui/control/tip.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

static void initTipResources() { Q_INIT_RESOURCE(callicons); }

void ProxyButton::enterEvent(QEvent* event) {
  emit hover();
  QWidget::enterEvent(event);
}

void ProxyButton::leaveEvent(QEvent* event) {
  emit unHover();
  QWidget::leaveEvent(event);
}

QRectF Triangle::boundingRect() const {
  return _arrowSide == 1 ? QRectF(-13, -15, 26, 15) : QRectF(-13, 0, 26, 15);
}

void Triangle::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  painter->setPen(_color);
  painter->setBrush(QBrush(_color, Qt::SolidPattern));
  if (_arrowSide == 1) {
    painter->drawPolygon(QPolygon({QPoint(0, 0), QPoint(-13, -15), QPoint(13, -15)}));
  } else if (_arrowSide == 0) {
    painter->drawPolygon(QPolygon({QPoint(0, 0), QPoint(-13, 15), QPoint(13, 15)}));
  }
}

Tip::Tip(QWidget* parent, int textId, QPoint anchor, QColor color, int arrowSide)
    : QGraphicsView(parent), _arrowSide(arrowSide), _color(color), _textId(textId) {
  initTipResources();
  _anchor = QRect(mapFromGlobal(anchor), QSize(0, 0));
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setFrameShape(QFrame::NoFrame);
  setStyleSheet("background-color: rgba(0, 0, 0, 0)");
  setRenderHint(QPainter::Antialiasing);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  _bubble = new ProxyButton;
  _bubble->setAttribute(Qt::WA_TranslucentBackground);
  _bubble->setCursor(Qt::PointingHandCursor);
  _bubble->setStyleSheet(QString("background-color: rgba(%1, %2, %3, %4);")
                             .arg(color.red())
                             .arg(color.green())
                             .arg(color.blue())
                             .arg(color.alpha()) +
                         "color: rgb(255,255,255); border-radius:10px;");
  connect(_bubble, &ProxyButton::hover, this, &Tip::hoverIn);
  connect(_bubble, &ProxyButton::unHover, this, &Tip::hoverOut);

  _scene = new QGraphicsScene(this);
  setScene(_scene);
  _triangle = new Triangle(color, arrowSide);

  _closeButton = new QToolButton(_bubble);
  _closeButton->setStyleSheet("background-color:rgba(0,0,0,0);");
  _closeButton->setIcon(QIcon(":/icon/resources/offical/x@3x.png"));
  _closeButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
  showText();
}

void Tip::showText() {
  const QString text = QString::fromStdWString(rora_call::LocalizedTextTable::text(_textId));
  layOut(text.split('\n'));
}

void Tip::layOut(const QStringList& lines) {
  QFont font("Segoe UI");
  font.setPixelSize(15);
  const QFontMetrics metrics(font);
  int tw = 0;
  int lh = 0;
  for (const QString& line : lines) {
    const QRect box = metrics.boundingRect(line);
    tw = std::max(tw, box.width());
    lh = std::max(lh, box.height());
  }
  _anchor.setSize(QSize(tw, lh));
  _textWidth = tw;

  _bubble->setFont(font);
  _bubble->setText(lines.join("\n"));
  _bubble->setFixedSize(tw + 50, lines.size() * lh + 20);
  const int bubbleHeight = _bubble->height();
  _scene->setSceneRect(-1, -1, tw + 51, bubbleHeight + 21);
  setFixedSize(tw + 51, bubbleHeight + 21);

  if (_triangle->scene() != _scene) _scene->addItem(_triangle);
  QGraphicsProxyWidget* proxy = _bubble->graphicsProxyWidget();
  if (!proxy) {
    proxy = _scene->addWidget(_bubble);
    proxy->setFlag(QGraphicsItem::ItemIgnoresTransformations);
  }

  if (_arrowSide == 1) {
    _triangle->setPos(width() - 20, bubbleHeight + 10);
    proxy->setPos(0, 0);
    _closeButton->setGeometry(width() - 25, 4, 20, 20);
    move(_anchor.x() - tw, _anchor.y() - bubbleHeight - 20);
  } else {
    _triangle->setPos(13, 0);
    proxy->setPos(0, 6);
    _closeButton->setGeometry(tw + 25, 10, 20, 20);
    move(_anchor.topLeft());
  }
  show();
}

void Tip::moveWind(QPoint point) {
  _anchor.moveTopLeft(point);
  if (_arrowSide == 1) {
    move(point.x() - _textWidth, point.y() - _bubble->height() - 15);
  } else {
    move(point);
  }
}

void Tip::hoverIn() { _closeButton->setToolButtonStyle(Qt::ToolButtonIconOnly); }

void Tip::hoverOut() { _closeButton->setToolButtonStyle(Qt::ToolButtonTextOnly); }

void Tip::updateLanguage() { showText(); }

void Tip::mousePressEvent(QMouseEvent* event) {
  const QPointF at = mapToScene(event->pos());
  const QPointF bubbleAt = _bubble->graphicsProxyWidget() ? _bubble->graphicsProxyWidget()->pos() : QPointF();
  const QRectF bubbleRect(bubbleAt, _bubble->size());
  const QRectF closeRect = QRectF(_closeButton->geometry()).translated(bubbleAt);
  if (closeRect.contains(at)) {
    emit onExitClicked();
  } else if (bubbleRect.contains(at)) {
    emit onTipClicked();
  }
}
