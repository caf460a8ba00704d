/*
 * Parses the JSON text of one message and branches on its "type". Answers to server requests,
 * answers to local requests and keep-alive messages are finished here, without the handler. For
 * other types createParser makes a new parser, which gets the handler, the command text and the
 * data. The network state sink is shared by every deserializer in the process, so it is guarded by
 * a mutex.
 */
#include "kestro_process/source/communication/ymessagedeseralizer.h"

#include <mutex>

#include "kestro_process/source/communication/requestbase.h"
#include "kestro_process/source/kestro_common/kjson.h"
#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"

namespace kestro_native {

namespace {

std::mutex g_sinkMutex;
YMessageDeserializer::NetworkStateSink g_networkSink;

std::string commandText(const Json::Value& message) {
  const Json::Value* v = jsonMember("command", message);
  // A missing or null command is not an error here: the parser receives empty text.
  if (!v || v->isNull()) return std::string();
  if (v->isBool()) return v->asBool() ? "true" : "false";
  if (v->isString() || v->isNumeric()) return v->asString();
  throw JsonConversionError("\"command\" is neither a text nor a number");
}

}  // namespace

void YMessageDeserializer::setNetworkStateSink(NetworkStateSink sink) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  g_networkSink = std::move(sink);
}

std::shared_ptr<YParserGeneric> YMessageDeserializer::createParser(const std::string& type) {
  if (type == "request") return std::make_shared<YParserRequest>();
  if (type == "response") return std::make_shared<YParserResponse>();
  if (type == "update") return std::make_shared<YParserUpdate>();
  if (type == "recvSignal") return std::make_shared<YParserRecvSignal>();
  return nullptr;
}

int YMessageDeserializer::parse(const std::string& text) {
  Json::Value message;
  if (!parseJson(text, message)) return kParseNotObject;
  std::string type;
  getJsonString("type", message, type);

  if (type == "resServerRequest") {
    // Stays -1 when the message has no readable id, so the check below drops it.
    int reqId = -1;
    getJsonInt("reqId", message, reqId);
    if (reqId < 1) return kParseOk;
    // Shared with a time-out that may be telling the listener now: the answer follows it.
    std::shared_ptr<RequestBase> request = PendingRequestTable::instance().take(reqId);
    // No request waits under this id any more, so the late or unknown answer is ignored and still
    // counts as handled.
    if (!request) return kParseOk;
    request->stopTimeout();
    request->onResponse(message);
    return kParseOk;
  }
  if (type == "resLocalRequest") {
    SignalRegistry::instance().dispatch(message);
    return kParseOk;
  }
  if (type == "resKeepConnect") {
    // A missing value counts as 1, the bad state. Values 0 and 1 give state 1; 2 and 5 both give
    // 2.
    int data = 1;
    getJsonInt("data", message, data);
    const int state = data > 1 ? 2 : 1;
    NetworkStateSink sink;
    {
      // Copied under the lock and called outside it, so a sink may itself call setNetworkStateSink
      // without deadlock. A state already posted still goes to the old sink.
      std::lock_guard<std::mutex> lock(g_sinkMutex);
      sink = g_networkSink;
    }
    if (sink) UIExecutor::runOnUiThread([sink, state] { sink(state); });
    return kParseOk;
  }

  std::shared_ptr<YParserGeneric> parser = createParser(type);
  if (!parser) {
    KLOG_ERROR_LIMITED("Undefined message");
    return kParseUndefinedType;
  }
  const std::string command = commandText(message);
  const Json::Value* data = jsonMember("data", message);
  // Absent data is passed on as a JSON null.
  return parser->parse(handler_, command, data ? *data : Json::Value());
}

}  // namespace kestro_native
