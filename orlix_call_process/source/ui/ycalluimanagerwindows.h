// The windows the UI manager creates by default.
#pragma once

#include <memory>

#include "orlix_call_process/source/ui/ycallgroupwindowinterface.h"
#include "orlix_call_process/source/ui/ycallmainwindowinterface.h"
#include "orlix_call_process/source/ycall/yuieventcallback.h"

namespace rora_call {

std::shared_ptr<YCallMainWindowInterface> makeDefaultMainWindow(RenderWidgetCallback* renderCallback,
                                                                YUiEventCallback* eventCallback);
std::shared_ptr<YCallGroupWindowInterface> makeDefaultGroupWindow(RenderWidgetCallback* renderCallback,
                                                                  YUiEventCallback* eventCallback);

}  // namespace rora_call
