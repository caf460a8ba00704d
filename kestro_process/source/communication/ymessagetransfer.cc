#include "kestro_process/source/communication/ymessagetransfer.h"

#include <cstdio>
#include <vector>

#include "kestro_process/source/kestro_common/kjson.h"
#include "kestro_process/source/kestro_common/klog.h"
#include "orlix_call_process/yipc/yipclog.h"
#include "platform/rtc/time_utils.h"

namespace kestro_native {

namespace {

void ipcLogToConsole(int level, const char* source, int line, const char* format,
                     va_list args) {
  std::string text = rora_call::formatStringV(format, args);
  rora_call::callLogConsole(level, source, line, "%s", text.c_str());
}

}  // namespace

YMessageTransfer::YMessageTransfer(const std::string& pipePair, YIncomingMsgHandler* handler)
    : handler_(handler), deserializer_(std::make_shared<YMessageDeserializer>(handler)) {
  rora_call::PipeCipherSettings settings;
  std::string error;
  if (!rora_call::loadPipeCipherSettings(settings, error)) {
    fprintf(stderr, "Pipe link not started: %s\n", error.c_str());
    KLOG(kLogError, "Pipe link not started: %s", error.c_str());
    crypto_ = std::make_shared<rora_call::YCrytoMessage>(std::string(), std::string());
    return;
  }
  init(pipePair, settings, rora_call::YIpcClientFifo::Options());
}

YMessageTransfer::YMessageTransfer(const std::string& pipePair, YIncomingMsgHandler* handler,
                                   const rora_call::PipeCipherSettings& settings,
                                   const rora_call::YIpcClientFifo::Options& options)
    : handler_(handler), deserializer_(std::make_shared<YMessageDeserializer>(handler)) {
  init(pipePair, settings, options);
}

void YMessageTransfer::init(const std::string& pipePair,
                            const rora_call::PipeCipherSettings& settings,
                            const rora_call::YIpcClientFifo::Options& options) {
  rora_call::setIpcLogSink(&ipcLogToConsole);
  crypto_ = std::make_shared<rora_call::YCrytoMessage>(settings.key, settings.iv);
  if (!crypto_->isValid()) {
    KLOG(kLogError, "Pipe link not started: the key and the IV must be 16 bytes each");
    return;
  }
  // Built last, so no read reaches onReceive before the other members exist.
  auto client = std::make_shared<rora_call::YIpcClientFifo>(pipePair, this, options);
  std::lock_guard<std::mutex> lock(clientMutex_);
  ipcClient_ = std::move(client);
  KLOG(kLogFlow, "construct");
}

YMessageTransfer::~YMessageTransfer() {
  KLOG(kLogFlow, "destruct");
  close();
}

bool YMessageTransfer::isOpen() const {
  std::lock_guard<std::mutex> lock(clientMutex_);
  return ipcClient_ != nullptr;
}

bool YMessageTransfer::isReady() {
  std::lock_guard<std::mutex> lock(clientMutex_);
  return ipcClient_ && ipcClient_->getState() == 0;
}

// No answer can come once the pipes are closed: the waiting server requests fail as their time-out
// would, now, and later ones fail at once without being sent.
void YMessageTransfer::close() {
  std::shared_ptr<rora_call::YIpcClientFifo> client;
  {
    std::lock_guard<std::mutex> lock(clientMutex_);
    client.swap(ipcClient_);
  }
  if (!client) return;
  client.reset();  // stops both pipe threads first
  PendingRequestTable::instance().expireAll();
}

int YMessageTransfer::sendNativeReady() { return sendEncryptMesage(kNativeReady); }

int YMessageTransfer::sendRequest(RequestBase* request) {
  if (!request) return 0;
  if (!isOpen()) {
    KLOG(kLogError, "request %d not sent: the link is closed", request->requestId());
    std::unique_ptr<RequestBase> failed(request);
    if (failed->isServerRequest()) failed->requestTimeout();
    return -1;
  }
  // Built and read first: once the request is in the table the receive thread may answer it, and
  // a close on another thread may end it, and either releases it.
  const std::string text = request->toJson();
  const int id = request->requestId();
  const bool pending = request->isServerRequest();
  std::unique_ptr<RequestBase> local;
  if (pending) {
    if (!PendingRequestTable::instance().addTimed(request)) {
      KLOG(kLogError, "request %d already pending, not sent", id);
      delete request;
      return -1;
    }
  } else {
    local.reset(request);
  }
  const int rc = sendEncryptMesage(text);
  // Closed after the check above: the close may have expired the table before this request was in
  // it, so it fails now rather than at its time-out.
  if (rc < 0 && pending && !isOpen()) PendingRequestTable::instance().expire(id);
  return rc;
}

int YMessageTransfer::sendEncryptMesage(const std::string& text) {
  KLOG(kLogFlow, "sendEncryptMesage");
  if (!isOpen()) return -1;
  std::string frame = crypto_->encrypt(text) + "$";
  std::lock_guard<std::mutex> lock(clientMutex_);
  if (!ipcClient_) return -1;
  return ipcClient_->send(std::move(frame));
}

void YMessageTransfer::onReceive(const std::string& text) {
  std::vector<std::string> messages;
  frameReader_.feed(text, messages);
  for (const std::string& hex : messages) handleMessage(hex);
}

void YMessageTransfer::onClosed() {
  KLOG(kLogMain, "the chat client closed the link");
  if (handler_) handler_->OnLinkClosed();
}

void YMessageTransfer::handleMessage(const std::string& hex) {
  std::string plain;
  if (!crypto_->decrypt(hex, plain)) {
    KLOG_ERROR_LIMITED("message dropped: bad cipher text (%zu hexadecimal digits)", hex.size());
    return;
  }
  KLOG(kLogFlow, "decryptMessage");
  int result = 0;
  try {
    result = deserializer_->parse(plain);
  } catch (const JsonConversionError&) {
    // The exception's text quotes the message; only the fact is logged.
    KLOG_ERROR_LIMITED("message dropped: a number or flag given as text could not be read");
    return;
  } catch (const std::exception& e) {
    KLOG_ERROR_LIMITED("message dropped: handling failed: %s", e.what());
    return;
  }
  if (result == 0) return;
  uint64_t unlogged = 0;
  if (parseFailureLogs_[result].note(rtc::TimeMillis(), unlogged))
    KLOG(kLogError, "Failed to parse msg, err=%d%s", result, rora::RefusalLog::unloggedSuffix(unlogged).c_str());
}

}  // namespace kestro_native
