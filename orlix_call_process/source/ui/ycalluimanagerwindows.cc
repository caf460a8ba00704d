#include "orlix_call_process/source/ui/ycalluimanagerwindows.h"

#include "orlix_call_process/source/ui/1_1/v2/ycallmainwindow_v2.h"
#include "orlix_call_process/source/ui/1_1/v2/ycallmainwindowvideo_v2.h"
#include "orlix_call_process/source/ui/group/ycallgroupwindow.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace rora_call {

std::shared_ptr<YCallMainWindowInterface> makeDefaultMainWindow(RenderWidgetCallback* renderCallback,
                                                                YUiEventCallback* eventCallback) {
  return std::make_shared<YCallMainWindow_v2>(
      renderCallback, eventCallback, nullptr,
      [](RenderWidgetCallback* render, YUiEventCallback* events, QWidget* parent) {
        return std::make_shared<YCallMainWindowVideo_v2>(render, events, parent);
      });
}

std::shared_ptr<YCallGroupWindowInterface> makeDefaultGroupWindow(RenderWidgetCallback* renderCallback,
                                                                  YUiEventCallback* eventCallback) {
  return std::make_shared<YCallGroupWindow>(renderCallback, eventCallback, nullptr);
}

}  // namespace rora_call
