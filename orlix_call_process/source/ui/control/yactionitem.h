// One row of a setting menu: a 24 x 24 icon and a text (a localized text by id or a fixed text),
// highlighted under the mouse; a press emits mousePressItem(). GUI thread only.
#pragma once

#include <QIcon>
#include <QWidget>

#include <string>

class QHBoxLayout;
class QLabel;

namespace rora_call {

class YActionItem : public QWidget {
  Q_OBJECT
 public:
  explicit YActionItem(QWidget* parent = nullptr);
  // A row with the localized text `textId`; a `spacing` other than 0 comes before the icon.
  YActionItem(const QIcon& icon, int textId, QWidget* parent, int spacing);
  // A row with a fixed UTF-8 text, elided on the right to 250 pixels.
  YActionItem(const QIcon& icon, const std::string& text, QWidget* parent, int spacing);

  void setTextId(int id);
  // Switches the row to another localized text.
  void setChecked(int textId) { setTextId(textId); }
  // Shows the text of textId in the current language; a fixed-text row keeps its text.
  void retranslate();
  void setIcon(const QIcon& icon);
  void setDisabled(bool disabled);
  void setEnabled(bool enabled);
  // A bold grey row that cannot be pressed.
  void setAsHeader();
  // Emits mousePressItem() as if the row had been pressed.
  // Test seam: presses a menu row as a click would, for the menu tests.
  void trigger();

  // Read by tests: the row's text and its parts.
  int textId() const { return textId_; }
  QString text() const;
  QLabel* iconLabel() const { return iconLabel_; }
  QLabel* textLabel() const { return textLabel_; }
  QHBoxLayout* rowLayout() const { return layout_; }

 signals:
  void mousePressItem();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void addLabels(const QIcon& icon, int spacing);

  QHBoxLayout* layout_;
  QLabel* iconLabel_;
  QLabel* textLabel_;
  int textId_ = -1;
};

}  // namespace rora_call
