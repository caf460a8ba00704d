#include "capture_tool/screen_capture/app_context.h"

ApplicationContext* ApplicationContext::instance() {
  static ApplicationContext* context = new ApplicationContext();
  return context;
}
