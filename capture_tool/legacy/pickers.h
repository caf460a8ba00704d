// Pickers of the legacy vertical tool bar: the shape picker and the pen colour / size picker. Each picker is an
// invisible placeholder; its main button and popup are children of the picker's parent and follow its moves.
#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include "capture_tool/widgets/widgets.h"

class QHBoxLayout;
class QTimer;
class QVBoxLayout;

void initLegacyToolbarResources();

// Palette of the option picker (red, green, blue, black) and its icons, in the same order.
QList<QColor> legacyPalette();
QList<QString> legacyPaletteIcons();

class SelectedComboButton : public SelectableWidget {
  Q_OBJECT
 public:
  SelectedComboButton(const QString& iconName, int side, int iconSide, QWidget* parent);
  void setIcon(const QString& iconName);
  // Read by tests: the icon shown (EditToolsBarTest, ComboButtonsTest).
  QString iconName() const { return iconName_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QString iconName_;
  QIcon icon_;
  QSize iconSize_;
  QSize size_;
};

class ExpandingButtonsGroup : public YWidget {
  Q_OBJECT
 public:
  ExpandingButtonsGroup(const QList<QString>& icons, const QSize& buttonSize, const QSize& iconSize,
                        QWidget* parent);
  ~ExpandingButtonsGroup() override;
  void showFor(int ms);
  void hideWidget();
  // Read by tests: the buttons and the hide timer (ComboButtonsTest).
  YButton* button(int i) const { return buttons_.value(i); }
  QTimer* timer() const { return timer_; }

 signals:
  void selected(int index);
  void mouseMoved();

 private:
  QList<QString> icons_;
  QSize iconSize_, buttonSize_;
  QList<YButton*> buttons_;
  QHBoxLayout* layout_;
  QTimer* timer_;
};

class ComboButtons : public QWidget {
  Q_OBJECT
 public:
  ComboButtons(const QList<QString>& icons, int buttonSide, int iconSide, int index, QWidget* parent);
  ~ComboButtons() override;
  void selectIndex(int index);
  void hideAll();
  void showMain();
  void deselect();
  void setBounds(const QSize& size) { bounds_ = size; }
  void setToolTipText(const QString& text);
  // Read by tests: the choice and the picker's parts (ComboButtonsTest, OptionsComboBoxTest, EditToolsBarTest).
  int currentIndex() const { return index_; }
  SelectedComboButton* mainButton() const { return main_; }
  ExpandingButtonsGroup* popup() const { return popup_; }

 signals:
  void buttonSelected(int index);
  void currentToolSelected(int index);
  void mouseMoved();

 protected:
  // Called by Qt when the buttons move.
  void moveEvent(QMoveEvent* e) override;

 private:
  QList<QString> icons_;
  int index_;
  QSize bounds_{131072, 131072};
  QPointer<SelectedComboButton> main_;
  QPointer<ExpandingButtonsGroup> popup_;
};

class SelectedComboColorButon : public ClickableWidget {
  Q_OBJECT
 public:
  SelectedComboColorButon(const QColor& color, int side, int iconSide, const QColor& normalBg, const QColor& hoverBg,
                          int level, int levelCount, QWidget* parent);
  void setColor(const QColor& color);
  void setLevel(int level);
  // Read by tests: the colour and level shown (OptionsComboBoxTest, SwatchTest).
  QColor color() const { return color_; }
  int level() const { return level_; }
  QPixmap makeSwatch(const QColor& color, const QColor& background) const;
  // Diameter of the inner disc of the swatch.
  int innerDiameter() const;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QColor color_;
  QSize iconSize_;
  QSize size_;
  QColor normalBg_, hoverBg_;
  int level_;
  int levelCount_;
};

class ColorButton : public ClickableWidget {
  Q_OBJECT
 public:
  ColorButton(const QString& iconFile, const QSize& size, const QSize& iconSize, const QColor& normalBg,
              const QColor& hoverBg, QWidget* parent);

 public slots:
  void onMouseClick() {}

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  QPixmap icon_;
  QSize iconSize_;
  QSize size_;
  QColor normalBg_, hoverBg_;
  bool pressed_ = false;
};

class ExpandingOptionsGroup : public YWidget {
  Q_OBJECT
 public:
  ExpandingOptionsGroup(const QList<QString>& icons, const QList<QColor>& colors, int levelCount, int level,
                        int buttonSide, int iconSide, QWidget* parent);
  ~ExpandingOptionsGroup() override;
  void showFor(int ms);
  void hideWidget();
  void setColor(const QColor& color);
  // Read by tests: the colour buttons and the slider (OptionsComboBoxTest).
  ColorButton* colorButton(int i) const { return buttons_.value(i); }
  YSliderv2* slider() const { return slider_; }

 signals:
  void colorSelected(QColor color);
  void levelSelected(int level);
  void mouseMoved();

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QList<QColor> colors_;
  QList<ColorButton*> buttons_;
  YSliderv2* slider_;
  QVBoxLayout* layout_;
  QHBoxLayout* row_;
};

class OptionsComboBox : public QWidget {
  Q_OBJECT
 public:
  OptionsComboBox(const QList<QString>& icons, const QList<QColor>& colors, int side, int iconSide, int colorIndex,
                  int levelCount, int level, int boundWidth, QWidget* parent);
  ~OptionsComboBox() override;
  void collapse();
  void hideAll();
  void showMain();
  void setToolTipText(const QString& text);
  // Read by tests: the picker's parts (ComboButtonsTest, OptionsComboBoxTest, EditToolsBarTest).
  SelectedComboColorButon* mainButton() const { return main_; }
  ExpandingOptionsGroup* popup() const { return popup_; }

 signals:
  void colorSelected(QColor color);
  void levelSelected(int level);
  void optionClicked();
  void mouseMoved();

 protected:
  void moveEvent(QMoveEvent* e) override;

 private:
  QList<QColor> colors_;
  int boundWidth_;
  QPointer<SelectedComboColorButon> main_;
  QPointer<ExpandingOptionsGroup> popup_;
};

// x of a picker's popup: 4 px right of the main button, or 4 px left of the picker when it would pass the bound
// (`leftAtBound`: a popup ending exactly at the bound also goes left).
int popupX(int pickerX, int mainWidth, int popupWidth, int bound, bool leftAtBound);
