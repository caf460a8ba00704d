// The capture tool's own widget kit: scaled widget base, click recognition, selectable icon buttons, the
// function button row, the level slider and the icon cache.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QHBoxLayout;

// Initialises the kit's icon resources (static library).
void initCaptureWidgetResources();

class YWidget : public QWidget {
  Q_OBJECT
 public:
  explicit YWidget(QWidget* parent = nullptr) : QWidget(parent) {}
  void resizeScaled(int w, int h);
  void resizeScaled(const QSize& s) { resizeScaled(s.width(), s.height()); }
  void setFixedSizeScaled(int w, int h);
  void setFixedSizeScaled(const QSize& s) { setFixedSizeScaled(s.width(), s.height()); }
  void setFixedHeightScaled(int h);
};

class ClickableWidget : public YWidget {
  Q_OBJECT
 public:
  explicit ClickableWidget(QWidget* parent = nullptr);
  void setToolTipText(const QString& text) { tooltip_ = text; }
  void setToolTipFollowsMouse(bool on) { tooltipFollows_ = on; }
  bool takeClicked();
  bool hovered() const { return !mouseOutside_; }
  // The click rule: at most 8 px and 250 ms between press and release (a negative time also passes).
  static bool isClick(qint64 elapsedMs, const QPoint& press, const QPoint& release);

 signals:
  void mouseClicked();
  void mouseMoved();

 protected:
  bool event(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void enterEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void pressStep(QMouseEvent* e);
  void releaseStep(QMouseEvent* e);

 private:
  bool mouseOutside_ = true;
  qint64 pressTime_ = 0;
  QPoint pressPos_;
  bool clicked_ = false;
  bool tooltipFollows_ = false;
  std::optional<QString> tooltip_;
};

class SelectableWidget : public ClickableWidget {
  Q_OBJECT
 public:
  enum State { Normal = 0, Pressed = 1, Selected = 2, Disabled = 3 };
  explicit SelectableWidget(QWidget* parent = nullptr) : ClickableWidget(parent) {}
  // Read by tests: the widget's state (the widget and tool bar tests).
  int state() const { return state_; }

 public slots:
  virtual void select();
  virtual void unselect();
  virtual void disable();
  virtual void enable();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void paintSelectable(const QPixmap& normal, const QPixmap& active, const QBrush& normalBrush,
                       const QBrush& activeBrush, const QPixmap& disabled);
  int state_ = Normal;
  int stateBeforePress_ = Normal;
};

class ConcreteSelectableWidget : public SelectableWidget {
  Q_OBJECT
 public:
  ConcreteSelectableWidget(const QString& iconName, QWidget* parent, const QSize& size, const QSize& iconSize,
                           const QColor& normalBg, const QColor& activeBg, const QString& normalColor,
                           const QString& activeColor, const QString& disabledColor);
  explicit ConcreteSelectableWidget(QWidget* parent) : SelectableWidget(parent) {}
  void setIcon(const QString& iconName);

 protected:
  void paintEvent(QPaintEvent* e) override;
  QIcon icon_;
  QSize iconSize_;
  QSize size_;
  QColor normalBg_, activeBg_;
  QString colors_[3];
  int flags_ = 0;
};

// A clickable widget that shows itself pressed while the left button is down.
class PressableWidget : public ClickableWidget {
  Q_OBJECT
 public:
  using ClickableWidget::ClickableWidget;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  bool pressed_ = false;
};

// A pressable widget with an icon and two backgrounds, the active one while pressed or hovered.
class PressableIconWidget : public PressableWidget {
 public:
  PressableIconWidget(QWidget* parent, const QSize& size, const QColor& normalBg, const QColor& activeBg)
      : PressableWidget(parent), size_(size), normalBg_(normalBg), activeBg_(activeBg) {}

 protected:
  bool active() const { return pressed_ || hovered(); }
  const QColor& background() const { return active() ? activeBg_ : normalBg_; }
  QPixmap iconPixmap() const {
    return icon_.pixmap(iconSize_, active() ? QIcon::Active : QIcon::Normal, QIcon::On);
  }
  QIcon icon_;
  QSize iconSize_;
  QSize size_;
  QColor normalBg_, activeBg_;
};

class YButton : public PressableIconWidget {
  Q_OBJECT
 public:
  YButton(const QString& iconName, QWidget* parent, const QSize& size, const QSize& iconSize,
          const QColor& normalBg, const QColor& activeBg, const QString& normalColor, const QString& activeColor);

 public slots:
  void onMouseClick();

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// An icon button with a text label beside the icon.
class YButtonWithIcon : public PressableIconWidget {
  Q_OBJECT
 public:
  YButtonWithIcon(const QString& iconName, QWidget* parent, const QSize& size, const QString& text,
                  const QColor& normalBg, const QColor& activeBg, const QString& normalColor,
                  const QString& activeColor);
  void setFont(const QFont& font) { font_ = font; update(); }
  void setTextColor(const QColor& color) { textColor_ = color; update(); }
  // Read by tests: the label (SubMenuTest).
  QString text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QString text_;
  QFont font_;
  QColor textColor_ = Qt::black;
  const int verticalPadding_ = 8, leftPadding_ = 8, spacing_ = 4;
};

class YPushButton : public ConcreteSelectableWidget {
  Q_OBJECT
 public:
  using ConcreteSelectableWidget::ConcreteSelectableWidget;
  void setSelectable(bool on) { selectable_ = on; }

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  bool selectable_ = true;
};

class YPushButtonColorToolbar : public YPushButton {
  Q_OBJECT
 public:
  YPushButtonColorToolbar(const QColor& color, int level, const QSize& discSize, const QSize& size,
                          const QColor& disabledColor, QWidget* parent);
  void setColor(const QColor& color);
  void setLevel(int level);
  // Size factor of the dot in the disc for a pen level.
  static double dotFactor(int level);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QColor color_;
  int level_;
  QColor disabledColor_;
  QSize discSize_;
};

class YColorButton : public ClickableWidget {
  Q_OBJECT
 public:
  YColorButton(const QColor& color, QWidget* parent) : ClickableWidget(parent), color_(color) {}
  void setInset(int inset) { inset_ = inset; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QColor color_;
  int inset_ = 0;
};

namespace FunctionButtonsGroup {
enum FunctionButtonType { Exit = 0, Forward = 1, Send2Me = 2, Save = 3, Copy = 4, Done = 5 };
}
Q_DECLARE_METATYPE(FunctionButtonsGroup::FunctionButtonType)

class HorizontalFunctionButtonsGroup : public YWidget {
  Q_OBJECT
 public:
  HorizontalFunctionButtonsGroup(const QList<FunctionButtonsGroup::FunctionButtonType>& kinds, QWidget* parent);
  ~HorizontalFunctionButtonsGroup() override;
  QRect placeBeside(const QRect& selection, const QSize& screen);
  // Read by tests: the row's buttons (FunctionButtonsTest, the capture tests press them).
  YButton* button(int kind) const { return buttons_[kind]; }

 signals:
  void mouseMovedOnButtonEvent();
  void clickedEvent(FunctionButtonsGroup::FunctionButtonType btnType);

 private:
  QHBoxLayout* layout_;
  YButton* buttons_[6] = {};
};

class YSliderv2 : public YWidget {
  Q_OBJECT
 public:
  YSliderv2(const QString& handleImage, int spare, int levelCount, int level, int width, int height,
            int handleDiameter, int margin, const QColor& dotColor, QWidget* parent);
  void setColor(const QColor& color);
  void setTooltips(const QStringList& texts);
  // Read by tests: the level and the track's geometry (SliderTest).
  int level() const { return level_; }
  int trackLeft() const { return trackLeft_; }
  int trackRight() const { return trackRight_; }
  double levelX(int i) const { return levelX_.value(i); }
  // Nearest level to the handle (a tap moves to the nearest other level).
  int nearestLevel(bool moving) const;

 signals:
  void levelChanged(int level);
  void levelOnMoving(int level);
  void mouseMoved();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  int trackLeft_, trackRight_, trackLength_;
  QPixmap handleImage_;
  int handleDiameter_, handleRadius_, maxDotRadius_, minDotRadius_ = 2;
  int margin_, spare_;
  int levelCount_, level_;
  double step_;
  QList<double> levelX_;
  int handleX_ = 0;
  bool dragging_ = false;
  qint64 pressTime_ = 0, releaseTime_ = 0;
  QPoint pressPos_, releasePos_;
  QColor dotColor_;
  QStringList tooltips_;
};


class IconCache {
 public:
  static IconCache* instance();
  QIcon icon(const QString& path, const QSize& size, const QString& normal, const QString& active,
             const QString& disabled);
  QIcon icon(const QString& path, const QSize& size, const QColor& normal, const QColor& active,
             const QColor& disabled);
  static QString key(const QString& path, const QSize& size, const QString& normal, const QString& active,
                     const QString& disabled);
  // Read by tests: how many icons were rendered (IconCacheTest).
  int size() const { return icons_.size(); }

 private:
  IconCache() = default;
  QMap<QString, QIcon> icons_;
};
