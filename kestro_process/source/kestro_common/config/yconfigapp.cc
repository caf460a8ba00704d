#include "kestro_process/source/kestro_common/config/yconfigapp.h"

#include <memory>

#include "kestro_process/source/kestro_common/kjson.h"
#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"

namespace kestro_native {

YConfigApp& YConfigApp::instance() {
  static YConfigApp config;
  return config;
}

YConfigApp::YConfigApp() { SignalListenerRegistry::instance().addSignalListener(-13071, this); }

YConfigApp::~YConfigApp() { SignalRegistry::instance().removeListener(-13071, this); }

void YConfigApp::onSignal(ParserBase* result, int command) {
  std::unique_ptr<ParserBase> owned(result);
  if (command != -13071) return;
  auto* parser = dynamic_cast<ParserConfigApp*>(owned.get());
  if (!parser) return;
  const std::string text = parser->text();
  owned.reset();
  UIExecutor::runOnUiThread([this, text] { apply(text); });
}

void YConfigApp::apply(const std::string& text) {
  Json::Value root;
  if (text.empty() || !parseJson(text, root)) return;
  KLOG(kLogFlow, "config app received");
  const Json::Value* feature = jsonMember("feature", root);
  if (!feature || !feature->isObject()) return;
  auto group = [&](const char* name) -> const Json::Value* {
    const Json::Value* g = jsonMember(name, *feature);
    return g && g->isObject() ? g : nullptr;
  };
  if (const Json::Value* common = group("common")) {
    getJsonInt("max_room_name_length", *common, maxRoomNameLength);
    int seconds = 0;
    if (getJsonInt("time_show_raise_hand", *common, seconds)) {
      // The value becomes a timer in ms: 0 or less would drop every raised hand at once and a
      // value past 2147483 s would overflow.
      if (seconds < kMinTimeShowRaiseHand || seconds > kMaxTimeShowRaiseHand) {
        KLOG_ERROR_LIMITED("time_show_raise_hand %d s refused (%d..%d s), %d s used", seconds,
                           kMinTimeShowRaiseHand, kMaxTimeShowRaiseHand, kDefaultTimeShowRaiseHand);
        seconds = kDefaultTimeShowRaiseHand;
      }
      timeShowRaiseHand = seconds;
    }
  }
  if (const Json::Value* meeting = group("meeting")) getJsonInt("host_force_login", *meeting, hostForceLogin);
  if (const Json::Value* transcript = group("transcript")) getJsonInt("enable", *transcript, transcriptEnable);
  if (const Json::Value* chat = group("chat")) {
    int seconds = 0;
    if (getJsonInt("message_retry_timeout", *chat, seconds))
      messageRetryTimeout = static_cast<int64_t>(seconds < 0 ? 0 : seconds) * 1000;
  }
}

}  // namespace kestro_native
