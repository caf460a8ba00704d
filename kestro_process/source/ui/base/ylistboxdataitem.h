// The bases of every list item: a process-wide 64-bit id with a change signal, the item's UI
// state (focus, selection, row visibility, disabled) announced by state tokens, and the row kind.
#pragma once

#include <QObject>
#include <QString>

namespace kestro_native {

class NotifyBaseModel : public QObject {
  Q_OBJECT

 public:
  NotifyBaseModel();
  qint64 itemId() const { return itemId_; }

 signals:
  void onNotifyChanged(NotifyBaseModel* sender, QString propertyChanged);

 private:
  const qint64 itemId_;
};

class IUIStateProperty {
 public:
  virtual ~IUIStateProperty() = default;
  virtual void notifyChanged(const QString& token) = 0;
  // "$Focusing" when either value changed.
  virtual void setFocusState(bool focused, bool highlighted);
  // "$Selection" when the value changed, or always with `force`.
  virtual void setSelected(bool selected, bool force);
  // The empty token (measure and lay the row out again) when the value changed and `notify`.
  // Test seam: only the list kit's tests hide rows (no program list does); kept with the hidden-row
  // handling they test.
  virtual void setRowVisible(bool visible, bool notify);
  // "$Disable" when the value changed.
  // Test seam: only the list kit's tests disable rows (no program list does); kept with the
  // disabled-row handling they test.
  virtual void setDisabled(bool disabled);

  bool isFocused() const { return focused_; }
  bool isFocusHighlighted() const { return focusHighlighted_; }
  bool isSelected() const { return selected_; }
  bool isDisabled() const { return disabled_; }
  bool isRowVisible() const { return rowVisible_; }
  // A row may take the focus only while it is focusable and shown.
  bool canTakeFocus() const { return focusable_ && rowVisible_; }

 private:
  bool focusable_ = true;
  bool focused_ = false;
  bool focusHighlighted_ = true;
  bool selected_ = false;
  bool disabled_ = false;
  bool rowVisible_ = true;
};

}  // namespace kestro_native

Q_DECLARE_INTERFACE(kestro_native::IUIStateProperty, "IUIStateProperty")

namespace kestro_native {

class BaseYListBoxDataItem : public NotifyBaseModel, public IUIStateProperty {
  Q_OBJECT
  Q_INTERFACES(kestro_native::IUIStateProperty)

 public:
  enum RowKind { kHeadRow = 0, kRegularRow = 1, kTailRow = 2 };

  BaseYListBoxDataItem() = default;

  void notifyChanged(const QString& token) override { emit onNotifyChanged(this, token); }
  virtual bool isValidItem() const { return true; }

  int rowKind() const { return rowKind_; }
  // Test seam: only the list kit's tests make head and tail rows; kept with the edge-row handling they test.
  void setRowKind(int kind) { rowKind_ = kind; }

  // Test seam: the state part of any list object, or null, for a test that reads it.
  static IUIStateProperty* stateOf(QObject* object);

 private:
  int rowKind_ = kRegularRow;
};

}  // namespace kestro_native
