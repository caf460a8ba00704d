// A vertical list of rows (YActionItem, separators) on a rounded white panel: the options menus of
// the call windows and the device menus of the setting widgets. It sizes itself from its rows, can
// keep itself at the bottom right of its parent and hides on a press outside it. GUI thread only.
#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace rora_call {

class YMenuSetting : public QWidget {
  Q_OBJECT
 public:
  // With a parent that has mousePressSignal(QPoint) / updateLanguageSignal(), the menu follows them.
  explicit YMenuSetting(QWidget* parent);
  ~YMenuSetting() override;

  // Appends a row (a null row only recomputes the height).
  void addItem(QWidget* row);
  void addSeparator();
  void clearItems();
  // The enabled row `index` gets `icon`, every other enabled row none; returns the enabled rows' count.
  int setCheckedIcon(int index, const QIcon& icon);
  // The enabled row `index`, or null.
  QWidget* itemAt(int index) const;
  // The owner's toggle button, checked again when the menu goes away.
  void setAnchorButton(QAbstractButton* button) { anchorButton = button; }
  void setItemHeight(int height) { itemHeight = height; }
  void setExtraHeight(int height) { extraHeight = height; }
  // For a menu inside another widget: no placement, no margins.
  void setEmbedded();

  // Read by tests: the rows' layout, the placement state and the row counts.
  QVBoxLayout* rowsLayout() const { return itemLayout; }
  bool isPositioning() const { return positioning; }
  int rowCount() const { return itemCount; }
  int enabledRowCount() const { return enabledItems.size(); }

 public slots:
  // A press in the parent, in the parent's coordinates.
  void checkMousePress(QPoint pos);
  void updateLanguage();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void updateHeight();
  void placeInParent();

  QVBoxLayout* itemLayout;
  QWidget* background;
  QPointer<QAbstractButton> anchorButton;
  bool positioning = true;
  int itemHeight = 40;
  int itemCount = 0;
  int separatorCount = 0;
  int extraHeight = 12;
  QList<QPointer<QWidget>> enabledItems;
};

}  // namespace rora_call
