// The peer's log settings and the routing of the kit's log lines to the application.
#include "platform/rtc/logging.h"
#include "rora/common/rtc_log.h"
#include "rora/conference/peer/peer.h"

namespace rora {

void Peer::SetLogLevel(int level) {
  if (level >= 2) level = 1;
  SetLogLevel(level, std::string(), std::string(), 0);
}

void Peer::SetLogLevel(int level, const std::string& folder, const std::string& prefix, int64_t maxFileSize) {
  configureEngineLog(level, folder, prefix, maxFileSize, true);
}

void Peer::setupAppLogger() {
  if (roraCfg_.appLog != 9 || appLogSink_) return;
  SetLogLevel(1, std::string(), std::string(), 0);
  rtc::LogMessage::SetMinSeverity(rtc::LS_INFO);
  appLogSink_ = std::make_unique<AppLogSink>(this);
  rtc::LogMessage::AddLogToStream(appLogSink_.get(), rtc::LS_INFO);
  RORA_LOG("_setupAppLogger: level=LS_INFO, _roraCfg.appLog=%d", roraCfg_.appLog);
}

void Peer::removeAppLogger() {
  if (!appLogSink_) return;
  rtc::LogMessage::RemoveLogToStream(appLogSink_.get());
  appLogSink_.reset();
}

}  // namespace rora
