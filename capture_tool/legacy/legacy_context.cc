#include "capture_tool/legacy/legacy_context.h"

LegacyContext* LegacyContext::instance() {
  static LegacyContext context;
  return &context;
}

void LegacyContext::setActionType(int type) {
  actionType_ = type;
  if (hooks_.functionRowVisible && hooks_.functionRowVisible() && hooks_.selectTool) hooks_.selectTool(type);
  if (hooks_.actionTypeChanged) hooks_.actionTypeChanged(type);
}

void LegacyContext::finishTextIfEditing() {
  if (hooks_.isEditingText && hooks_.isEditingText() && hooks_.finishText) hooks_.finishText();
}

void LegacyContext::reset() { *this = LegacyContext(); }
