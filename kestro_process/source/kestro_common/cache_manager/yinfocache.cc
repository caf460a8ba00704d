/*
 * Holds the network state and room settings, and decides whether a reconnection calls for fresh
 * room data. Signals and answers are reduced to plain values and posted to the UI thread, where
 * applyNetworkChange and applyRoomSetting use them. State 2 counts as connected, and a change of
 * state is announced through SignalSender.
 */
#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"

#include <cstdlib>

#include "kestro_process/source/communication/ymessagedeseralizer.h"
#include "kestro_process/source/kestro_common/kjson.h"
#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"

namespace kestro_native {

namespace {
const int64_t kBackOffMs[] = {2000, 5000, 10000};
}

YInfoCache& YInfoCache::instance() {
  // The object is never deleted, so the pointer captured by the network sink stays valid.
  static YInfoCache* cache = [] {
    auto* c = new YInfoCache();
    YMessageDeserializer::setNetworkStateSink([c](int state) { c->setNetworkState(state); });
    return c;
  }();
  return *cache;
}

YInfoCache::YInfoCache(Clock clock) : clock_(clock ? std::move(clock) : Clock(&wallClockMs)) {
  SignalListenerRegistry::instance().addSignalListener(-20071, this);
}

YInfoCache::~YInfoCache() {
  stopRequestCalls();
  SignalRegistry::instance().removeListener(-20071, this);
}

void YInfoCache::setNetworkState(int state) {
  if (state == networkState_) return;
  networkState_ = state;
  emit SignalSender::instance()->actionNetworkChanged(state == 2);
}

void YInfoCache::resetFlags() {
  shareScreenBanned_ = false;
  shareScreenFlag_ = false;
}

int64_t YInfoCache::getTimeCheckNetwork() {
  const int64_t now = clock_();
  // Checks at most 20 s apart raise the counter and a longer gap resets it, so quick repeats yield
  // 2000, 5000, then 10000 ms.
  if (std::llabs(now - lastCheckAt_) <= kQuickReconnectMs) ++quickReconnects_;
  else quickReconnects_ = 0;
  lastCheckAt_ = now;
  int index = quickReconnects_ < 2 ? quickReconnects_ : 2;
  KLOG(kLogMain, "getTimeCheckNetwork:");
  return kBackOffMs[index];
}

void YInfoCache::applyNetworkChange(int status) {
  const int cur = networkState_;
  if ((status == 1 && cur == 2) || (status == 0 && cur != 2)) return;
  if (status != cur) {
    networkState_ = status;
    emit SignalSender::instance()->actionNetworkChanged(status == 2);
  }
  const int64_t now = clock_();
  if (status == 0) {
    lostAt_ = now;
    return;
  }
  if (status != 2) return;
  const int64_t delay = getTimeCheckNetwork();
  // The refresh needs an outage at least as long as the delay. Back after 3 s on a first check,
  // 3000 >= 2000 asks for it; a second 4 s outage soon after meets 5000 and does not.
  if (now - lostAt_ >= delay && roomInfoRequester_) roomInfoRequester_->OnUiRequestRoomInfo(this);
  lostAt_ = 0;
}

void YInfoCache::applyRoomSetting(const std::string& text) {
  Json::Value setting;
  if (!parseJson(text, setting)) return;
  int value = 0;
  // The flag changes only when the number was read: 2 sets it, another value clears it.
  if (getJsonInt("shareScreenConfig", setting, value)) shareScreenFlag_ = value == 2;
  getJsonInt("allowParticipantChat", setting, allowParticipantChat_);
}

void YInfoCache::onRequestSuccess(RequestBase* request) {
  if (!request || request->command() != 2065) return;
  auto* parser = dynamic_cast<ParserRoomInfo*>(request->response());
  if (!parser || parser->setting().empty()) return;
  const std::string text = parser->setting();
  UIExecutor::runOnUiThread([this, text] { applyRoomSetting(text); });
}

void YInfoCache::onSignal(ParserBase* result, int command) {
  // Ownership is taken before the command test, so early returns free the result too.
  std::unique_ptr<ParserBase> owned(result);
  if (command != -20071 || !owned) return;
  auto* change = dynamic_cast<ParserNetworkChange*>(owned.get());
  if (!change) return;
  const int status = change->status();
  UIExecutor::runOnUiThread([this, status] { applyNetworkChange(status); });
}

}  // namespace kestro_native
