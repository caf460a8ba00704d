#include "kestro_process/source/kestro_process/uiexecutor.h"

namespace kestro_native {

namespace {
UIExecutor* g_executor = nullptr;
}

UIExecutor* UIExecutor::instance() {
  if (!g_executor) {
    auto* executor = new UIExecutor();
    qRegisterMetaType<SimpleFunc>("SimpleFunc");
    connect(executor, &UIExecutor::invokeSignal, executor, &UIExecutor::invokeHandler,
            Qt::AutoConnection);
    g_executor = executor;
  }
  return g_executor;
}

void UIExecutor::runOnUiThread(const SimpleFunc& func) {
  if (!func) return;
  emit instance()->invokeSignal(func);
}

void UIExecutor::invokeHandler(SimpleFunc func) { func(); }

}  // namespace kestro_native
