/*
 * Numbers the items and stores their UI state, passing changes to the virtual notifyChanged; the
 * setters store first, so listeners already read the new values.
 */
#include "kestro_process/source/ui/base/ylistboxdataitem.h"

#include <atomic>

#include "kestro_process/source/kestro_process/processglobals.h"

namespace kestro_native {

namespace {

qint64 takeItemId() {
  // Atomic, so items created on different threads still get distinct ids, starting at 0.
  static std::atomic<qint64> counter{0};
  return counter.fetch_add(1);
}

}  // namespace

NotifyBaseModel::NotifyBaseModel() : itemId_(takeItemId()) {}

void IUIStateProperty::setFocusState(bool focused, bool highlighted) {
  if (focused == focused_ && highlighted == focusHighlighted_) return;
  focused_ = focused;
  focusHighlighted_ = highlighted;
  notifyChanged(kStateFocusing);
}

void IUIStateProperty::setSelected(bool selected, bool force) {
  if (selected == selected_ && !force) return;
  selected_ = selected;
  notifyChanged(kStateSelection);
}

void IUIStateProperty::setRowVisible(bool visible, bool notify) {
  if (visible == rowVisible_) return;
  rowVisible_ = visible;
  // Without notify the change stays silent, and repeating the value later returns early above.
  if (notify) notifyChanged(QString());
}

void IUIStateProperty::setDisabled(bool disabled) {
  if (disabled == disabled_) return;
  disabled_ = disabled;
  notifyChanged(kStateDisable);
}

IUIStateProperty* BaseYListBoxDataItem::stateOf(QObject* object) {
  // qt_metacast yields the address of the IUIStateProperty base itself, so this cast from void*
  // needs no offset.
  return object ? static_cast<IUIStateProperty*>(object->qt_metacast("IUIStateProperty")) : nullptr;
}


}  // namespace kestro_native
