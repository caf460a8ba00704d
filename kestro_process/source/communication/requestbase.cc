#include "kestro_process/source/communication/requestbase.h"

#include <algorithm>
#include <chrono>

#include "kestro_process/source/kestro_common/kjson.h"
#include "kestro_process/source/kestro_common/klog.h"
#include "platform/rtc/time_utils.h"

namespace kestro_native {

namespace {
std::atomic<int> g_requestCounter{0};
}

RequestBase::RequestBase() : reqId_(nextRequestId()) {}

RequestBase::~RequestBase() { stopTimeout(); }

int RequestBase::nextRequestId() { return ++g_requestCounter; }

std::string RequestBase::toJson() const {
  Json::Value root(Json::objectValue);
  root["type"] = type();
  root["command"] = command();
  root["reqId"] = reqId_;
  Json::Value body = data();
  if (!body.isNull()) root["data"] = body;
  return jsonToString(root);
}

void RequestBase::startTimeout() { RequestTimeoutService::instance().schedule(reqId_, kTimeoutMs); }

void RequestBase::stopTimeout() { RequestTimeoutService::instance().cancel(reqId_); }

void RequestBase::onResponse(const Json::Value& answer) {
  std::lock_guard<std::mutex> lock(delivery_);
  answered_ = true;
  const Json::Value* found = jsonMember("data", answer);
  if (!found || found->isNull()) return;
  const Json::Value data = *found;
  response_.reset(createResponseParser(command()));
  if (response_) response_->parse(data);
  int err = 0;
  if (!getJsonInt("err", answer, err)) return;
  errorCode_ = err;
  if (err == 0) onSuccess(data);
  else onError(data);
}

void RequestBase::requestTimeout() {
  std::lock_guard<std::mutex> lock(delivery_);
  if (timedOut_ || answered_) return;
  timedOut_ = true;
  errorCode_ = kTimeoutError;
  onTimeout();
}

void APIRequest::setListener(ARequestListener* listener) {
  listener_ = listener;
  gate_ = listener ? listener->requestGate() : nullptr;
}

void APIRequest::tell(bool success) {
  if (!gate_) return;
  // Under the listener's gate: a listener that goes away meanwhile waits for this call to end,
  // and one already gone is not called.
  gate_->call([this, success] {
    if (success)
      listener_->onRequestSuccess(this);
    else
      listener_->onRequestError(this);
  });
}

void APIRequest::onSuccess(const Json::Value&) { tell(true); }

void APIRequest::onError(const Json::Value&) { tell(false); }

void APIRequest::onTimeout() { tell(false); }

Json::Value RequestParams::toData() const {
  Json::Value data;
  for (const auto& [key, value] : strings_) data[key] = value;
  for (const auto& [key, value] : ints_) data[key] = value;
  for (const auto& [key, value] : int64s_) data[key] = Json::Int64(value);
  for (const auto& [key, value] : bools_) data[key] = value;
  for (const auto& [key, value] : lists_) {
    Json::Value list;
    if (!rora_call::stringListToJson(value, list)) list = Json::Value();
    data[key] = list;
  }
  return data;
}

ApiRequestChat::ApiRequestChat(const std::string& roomId, const std::string& text,
                               int64_t clientMsgId, const std::vector<std::string>& toIds,
                               int actionId, ARequestListener* listener)
    : roomId_(roomId), text_(text), clientMsgId_(clientMsgId), actionId_(actionId),
      toIds_(toIds) {
  setListener(listener);
}

Json::Value ApiRequestChat::data() const {
  Json::Value data(Json::objectValue);
  data["roomId"] = roomId_;
  Json::Value msg(Json::objectValue);
  msg["msgType"] = 2;
  uint64_t id = clientMsgId_ == 0 ? static_cast<uint64_t>(wallClockMs())
                                  : static_cast<uint64_t>(clientMsgId_);
  msg["clientMsgId"] = Json::UInt64(id);
  Json::Value body(Json::objectValue);
  body["text"] = text_;
  msg["data"] = body;
  data["msg"] = msg;
  Json::Value ids;
  if (!rora_call::stringListToJson(toIds_, ids)) ids = Json::Value();
  data["toIds"] = ids;
  if (actionId_ >= 0) data["actionId"] = actionId_;
  return data;
}

ApiRequestChat* ApiRequestChat::clone() const {
  return new ApiRequestChat(roomId_, text_, clientMsgId_, toIds_, actionId_, listener());
}

RequestHostMute::RequestHostMute(int peerId, const std::string& roomId, int receiver,
                                 bool isMute, int subCmd)
    : peerId_(peerId), roomId_(roomId), receiver_(receiver), subCmd_(subCmd), isMute_(isMute) {}

Json::Value RequestHostMute::data() const {
  Json::Value data(Json::objectValue);
  data["peerId"] = peerId_;
  data["roomId"] = roomId_;
  data["receiver"] = receiver_;
  data["isMute"] = isMute_;
  data["subCmd"] = subCmd_;
  return data;
}

RequestHostMuteAll::RequestHostMuteAll(int peerId, const std::string& roomId, bool isMute,
                                       int subCmd, ARequestListener* listener)
    : peerId_(peerId), roomId_(roomId), subCmd_(subCmd), isMute_(isMute) {
  setListener(listener);
}

Json::Value RequestHostMuteAll::data() const {
  Json::Value data(Json::objectValue);
  data["peerId"] = peerId_;
  data["roomId"] = roomId_;
  data["isMute"] = isMute_;
  data["subCmd"] = subCmd_;
  return data;
}

const char* SignalRequestNotifyMeeting::stateText(int state) {
  switch (state) {
    case 1: return "inMeeting";
    case 2: return "reset";
    case 3: return "initMeeting";
    case 4: return "interrupt";
    default: return "free";
  }
}

Json::Value SignalRequestNotifyMeeting::data() const {
  Json::Value data(Json::objectValue);
  data["state"] = stateText(state_);
  data["roomId"] = roomId_;
  return data;
}

// ------------------------------------------------------------------ time-outs

RequestTimeoutService& RequestTimeoutService::instance() {
  static RequestTimeoutService service(
      [](int reqId) { PendingRequestTable::instance().timeOut(reqId); });
  return service;
}

RequestTimeoutService::RequestTimeoutService(Handler handler)
    : handler_(std::move(handler)), thread_([this] { run(); }) {}

RequestTimeoutService::~RequestTimeoutService() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void RequestTimeoutService::schedule(int reqId, int64_t delayMs) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto old = byRequest_.find(reqId);
    if (old != byRequest_.end()) {
      auto range = deadlines_.equal_range(old->second);
      for (auto it = range.first; it != range.second; ++it) {
        if (it->second == reqId) {
          deadlines_.erase(it);
          break;
        }
      }
    }
    int64_t deadline = rtc::TimeMillis() + delayMs;
    deadlines_.emplace(deadline, reqId);
    byRequest_[reqId] = deadline;
  }
  cv_.notify_all();
}

void RequestTimeoutService::cancel(int reqId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = byRequest_.find(reqId);
  if (found == byRequest_.end()) return;
  auto range = deadlines_.equal_range(found->second);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == reqId) {
      deadlines_.erase(it);
      break;
    }
  }
  byRequest_.erase(found);
}

void RequestTimeoutService::wake() { cv_.notify_all(); }

size_t RequestTimeoutService::scheduledCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return byRequest_.size();
}

void RequestTimeoutService::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    // The clock is read only while a time-out waits, and always under the lock: once nothing is
    // scheduled (and the lock was taken once since) a test's clock may go.
    if (deadlines_.empty()) {
      cv_.wait(lock);
      continue;
    }
    int64_t now = rtc::TimeMillis();
    if (deadlines_.begin()->first <= now) {
      int reqId = deadlines_.begin()->second;
      deadlines_.erase(deadlines_.begin());
      byRequest_.erase(reqId);
      lock.unlock();
      handler_(reqId);
      lock.lock();
      continue;
    }
    // Re-read the clock at least once a second; wake() and schedule() shorten the wait.
    const int64_t waitMs = std::min<int64_t>(1000, deadlines_.begin()->first - now);
    cv_.wait_for(lock, std::chrono::milliseconds(waitMs));
  }
}

// ------------------------------------------------------------------ pending table

PendingRequestTable& PendingRequestTable::instance() {
  // Never destroyed: requests still waiting at exit would stop their time-outs in a service that
  // may be gone by then.
  static PendingRequestTable* table = new PendingRequestTable();
  return *table;
}

bool PendingRequestTable::addTimed(RequestBase* request) {
  if (!request) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto entry = requests_.emplace(request->requestId(), nullptr);
  if (!entry.second) return false;
  entry.first->second.reset(request);
  // The time-out service never waits for this table while holding its own lock.
  request->startTimeout();
  return true;
}

std::shared_ptr<RequestBase> PendingRequestTable::take(int reqId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = requests_.find(reqId);
  if (found == requests_.end()) return nullptr;
  std::shared_ptr<RequestBase> request = std::move(found->second);
  requests_.erase(found);
  return request;
}

size_t PendingRequestTable::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

void PendingRequestTable::timeOut(int reqId) {
  std::shared_ptr<RequestBase> request;  // released after the lock
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = requests_.find(reqId);
    if (found == requests_.end()) return;
    if (found->second->timedOut()) {  // no late answer came: released
      request = std::move(found->second);
      requests_.erase(found);
      return;
    }
    request = found->second;
    // Started while the request is in the table: an answer that takes it out, also during the
    // telling below, cancels the wait.
    RequestTimeoutService::instance().schedule(reqId, RequestBase::kLateAnswerMs);
  }
  KLOG(kLogMain, "request %d (command %d) timed out", reqId, request->command());
  // Still in the table: an answer arriving meanwhile is taken and told once this call is over.
  request->requestTimeout();
}

void PendingRequestTable::expire(int reqId) {
  std::shared_ptr<RequestBase> request(take(reqId));
  if (!request) return;
  KLOG(kLogMain, "request %d (command %d) timed out", reqId, request->command());
  request->requestTimeout();  // nothing when a time-out already told it
}

ARequestListener::~ARequestListener() { stopRequestCalls(); }

void PendingRequestTable::clear() {
  std::map<int, std::shared_ptr<RequestBase>> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(requests_);
  }
  // Released outside the lock: a request's destructor stops its time-out, which may wait on
  // a time-out that is about to expire into this table.
}

void PendingRequestTable::expireAll() {
  std::map<int, std::shared_ptr<RequestBase>> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(requests_);
  }
  for (auto& entry : taken) {
    KLOG(kLogMain, "request %d (command %d) ends unanswered", entry.first, entry.second->command());
    entry.second->requestTimeout();  // told once already when it timed out
  }
}

// ------------------------------------------------------------------ signal registry

SignalRegistry& SignalRegistry::instance() {
  // Never destroyed: listeners that are statics of their own leave it at exit.
  static SignalRegistry* registry = new SignalRegistry();
  return *registry;
}

ASignalListener::~ASignalListener() { SignalRegistry::instance().removeEverywhere(this); }

void SignalRegistry::addListener(int command, ASignalListener* listener) {
  if (!listener) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto& list = listeners_[command];
  auto same = [listener](const Entry& e) { return e.listener == listener; };
  if (std::find_if(list.begin(), list.end(), same) == list.end()) list.push_back({listener, listener->signalGate()});
}

void SignalRegistry::removeListener(int command, ASignalListener* listener) {
  std::shared_ptr<ListenerGate> gate;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = listeners_.find(command);
    if (found == listeners_.end()) return;
    auto& list = found->second;
    for (auto it = list.begin(); it != list.end();) {
      if (it->listener == listener) {
        gate = it->gate;
        it = list.erase(it);
      } else {
        ++it;
      }
    }
    if (list.empty()) listeners_.erase(found);
  }
  // A call already under way on another thread ends first; later ones find the entry gone.
  if (gate) gate->sync();
}

void SignalRegistry::removeEverywhere(ASignalListener* listener) {
  std::vector<int> commands;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [command, list] : listeners_)
      for (const Entry& e : list)
        if (e.listener == listener) commands.push_back(command);
  }
  for (int command : commands) removeListener(command, listener);
}

bool SignalRegistry::holds(int key, const ListenerGate* gate) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = listeners_.find(key);
  if (found == listeners_.end()) return false;
  for (const Entry& e : found->second)
    if (e.gate.get() == gate) return true;
  return false;
}

void SignalRegistry::dispatch(const Json::Value& message) {
  int command = 0;
  if (!getJsonInt("command", message, command)) return;
  std::unique_ptr<ParserBase> parser(createResponseParser(command));
  if (parser) {
    const Json::Value* data = jsonMember("data", message);
    if (data && !data->isNull()) parser->parse(*data);
  }
  notify(command, parser.get());
}

void SignalRegistry::deliver(int key, const Entry& entry, int command, const ParserBase* parser) {
  // Under the listener's gate, and only while it is still on the list: a listener removed after
  // the lists were copied is not called, and its removal waits for a call already under way.
  entry.gate->call([&] {
    if (holds(key, entry.gate.get())) entry.listener->onSignal(parser ? parser->clone() : nullptr, command);
  });
}

void SignalRegistry::notify(int command, const ParserBase* parser) {
  std::vector<Entry> forAll;
  std::vector<Entry> forCommand;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto all = listeners_.find(kAllCommands);
    if (all != listeners_.end()) forAll = all->second;
    auto own = listeners_.find(command);
    if (own != listeners_.end() && command != kAllCommands) forCommand = own->second;
  }
  for (const Entry& entry : forAll) deliver(kAllCommands, entry, command, parser);
  for (const Entry& entry : forCommand) deliver(command, entry, command, parser);
}

// ------------------------------------------------------------------ catalogue

namespace {

SignalRequestBase* localRequest(int command) {
  auto* request = new SignalRequestBase();
  request->setCommand(command);
  return request;
}

ApiRequestBase* serverRequest(int command, ARequestListener* listener = nullptr) {
  auto* request = new ApiRequestBase();
  request->setCommand(command);
  request->setListener(listener);
  return request;
}

RequestBase* roomOnly(int command, const std::string& roomId) {
  SignalRequestBase* request = localRequest(command);
  request->addString("roomId", roomId);
  return request;
}

}  // namespace

RequestBase* createSignalRequestNotifyMeeting(int state, const std::string& roomId) {
  return new SignalRequestNotifyMeeting(state, roomId);
}
RequestBase* createSignalRequestAfterSignal() { return localRequest(-13011); }
RequestBase* createSignalRequestInit() { return localRequest(-1301); }
RequestBase* createSignalRequestConfigApp() { return localRequest(-13071); }

RequestBase* createSignalRequestUploadLogString(const std::string& log, const std::string& roomId,
                                                int ownerId, const std::string& appUserId) {
  SignalRequestBase* r = localRequest(-13012);
  r->addString("log", log);
  r->addString("room_id", roomId);
  r->addInt("owner_id", ownerId);
  r->addString("app_user_id", appUserId);
  return r;
}

RequestBase* createSignalRequestUploadLogFile(int ownerId, const std::string& roomId,
                                              const std::string& appUserId, int64_t joinTime,
                                              int duration, const std::string& fileName) {
  SignalRequestBase* r = localRequest(-13013);
  r->addString("roomId", roomId);
  r->addInt("ownerId", ownerId);
  r->addString("appUserId", appUserId);
  r->addInt64("joinTime", joinTime);
  r->addInt("duration", duration);
  r->addInt("logType", 10);
  r->addString("fileName", fileName);
  return r;
}

RequestBase* createSignalRequestUpdateDevice(std::shared_ptr<DeviceJsonSource> devices) {
  return new SignalRequestUpdateDevice(std::move(devices));
}

RequestBase* createSignalRequestData(const std::string& roomId, const std::string& data) {
  SignalRequestBase* r = localRequest(-101);
  r->addString("roomId", roomId);
  r->addString("data", data);
  return r;
}

RequestBase* createSignalRequestNote(const std::string& roomId) { return roomOnly(-13014, roomId); }
RequestBase* createSignalRequestRoom15(const std::string& roomId) { return roomOnly(-13015, roomId); }
RequestBase* createSignalRequestRoom16(const std::string& roomId) { return roomOnly(-13016, roomId); }
RequestBase* createSignalRequestRoom17(const std::string& roomId) { return roomOnly(-13017, roomId); }

RequestBase* createRequestJoinMeeting(int peerId, const std::string& roomId,
                                      const std::string& name, const std::string& avatar,
                                      int audio, int video, bool isOwner) {
  ApiRequestBase* r = serverRequest(502);
  r->addInt("peerId", peerId);
  r->addString("roomId", roomId);
  r->addString("name", name);
  r->addString("avatar", avatar);
  r->addInt("audio", audio);
  r->addInt("video", video);
  r->addBool("isOwner", isOwner);
  return r;
}

RequestBase* createRequestUpdateMuteState(int peerId, const std::string& roomId, bool isMute,
                                          int subCmd) {
  ApiRequestBase* r = serverRequest(503);
  r->addInt("peerId", peerId);
  r->addString("roomId", roomId);
  r->addBool("isMute", isMute);
  r->addInt("subCmd", subCmd);
  return r;
}

RequestBase* createRequestHostMute(int peerId, const std::string& roomId, int receiver,
                                   bool isMute, int subCmd) {
  return new RequestHostMute(peerId, roomId, receiver, isMute, subCmd);
}

RequestBase* createRequestKickPartner(int peerId, const std::string& roomId, int receiver,
                                      bool ban, ARequestListener* listener) {
  ApiRequestBase* r = serverRequest(508, listener);
  r->addInt("peerId", peerId);
  r->addString("roomId", roomId);
  r->addInt("receiver", receiver);
  r->addInt("ban", ban ? 1 : 0);
  return r;
}

RequestBase* createRequestHostMuteAll(int peerId, const std::string& roomId, bool isMute,
                                      int subCmd, ARequestListener* listener) {
  return new RequestHostMuteAll(peerId, roomId, isMute, subCmd, listener);
}

RequestBase* createRequestShareScreen(int peerId, const std::string& roomId, int subCmd,
                                      int status) {
  ApiRequestBase* r = serverRequest(510);
  r->addInt("peerId", peerId);
  r->addString("roomId", roomId);
  r->addInt("status", status);
  r->addInt("subCmd", subCmd);
  return r;
}

RequestBase* createRequestRaiseHand(const std::string& roomId, bool enable,
                                    ARequestListener* listener) {
  ApiRequestBase* r = serverRequest(511, listener);
  r->addString("roomId", roomId);
  r->addInt("enable", enable ? 1 : 0);
  return r;
}

RequestBase* createRequestRoomUser(const std::string& roomId, const std::string& userId,
                                   ARequestListener* listener) {
  ApiRequestBase* r = serverRequest(513, listener);
  r->addString("roomId", roomId);
  r->addString("userId", userId);
  return r;
}

RequestBase* createRequestBanShareScreen(const std::string& roomId, int receiver, bool ban,
                                         ARequestListener* listener) {
  ApiRequestBase* r = serverRequest(514, listener);
  r->addString("roomId", roomId);
  r->addInt("ban", ban ? 1 : 0);
  r->addInt("receiver", receiver);
  return r;
}

RequestBase* createRequestChangeSetting(const std::string& roomId, bool on,
                                        ARequestListener* listener) {
  ApiRequestBase* r = serverRequest(515, listener);
  r->addString("roomId", roomId);
  r->addInt("status", on ? 2 : 0);
  r->addInt("subCmd", 1);
  return r;
}

RequestBase* createRequestChangeChatSetting(const std::string& roomId, int status,
                                            ARequestListener* listener) {
  ApiRequestBase* r = serverRequest(515, listener);
  r->addString("roomId", roomId);
  r->addInt("status", status);
  r->addInt("subCmd", 2);
  return r;
}

RequestBase* createRequestUserShare(int peerId, const std::string& roomId, int status,
                                    ARequestListener* listener) {
  ApiRequestBase* r = serverRequest(516, listener);
  r->addInt("peerId", peerId);
  r->addString("roomId", roomId);
  r->addInt("status", status);
  return r;
}

RequestBase* createRequestChatAction(int peerId, const std::string& roomId, int actionId,
                                     ARequestListener* listener) {
  ApiRequestBase* r = serverRequest(550, listener);
  r->addInt("peerId", peerId);
  r->addString("roomId", roomId);
  r->addInt("actionId", actionId);
  return r;
}

RequestBase* createRequestToggleTranscript(int peerId, const std::string& roomId, int enable,
                                           ARequestListener* listener) {
  ApiRequestBase* r = serverRequest(553, listener);
  r->addInt("peerId", peerId);
  r->addString("roomId", roomId);
  r->addInt("enable", enable);
  return r;
}

RequestBase* createRequestInvite(int peerId, const std::string& roomId,
                                 const std::vector<std::string>& noisedIds) {
  ApiRequestBase* r = serverRequest(2054);
  r->addInt("peerId", peerId);
  r->addString("roomId", roomId);
  r->addStringList("noisedId", noisedIds);
  return r;
}

RequestBase* createRequestRoomInfo(const std::string& roomId, int peerId,
                                   ARequestListener* listener) {
  ApiRequestBase* r = serverRequest(2065, listener);
  r->addString("roomId", roomId);
  r->addInt("peerId", peerId);
  return r;
}

RequestBase* createRequestLockMeeting(const std::string& roomId, bool status) {
  ApiRequestBase* r = serverRequest(2066);
  r->addString("roomId", roomId);
  r->addBool("status", status);
  return r;
}

RequestBase* createRequestEndMeeting(int peerId, const std::string& roomId) {
  ApiRequestBase* r = serverRequest(2068);
  r->addString("roomId", roomId);
  r->addInt("peerId", peerId);
  return r;
}

RequestBase* createRequestLeaveMeeting(int peerId, const std::string& roomId, int srcLeave) {
  ApiRequestBase* r = serverRequest(2069);
  r->addString("roomId", roomId);
  r->addInt("peerId", peerId);
  r->addInt("srcLeave", srcLeave);
  return r;
}

RequestBase* createRequestRoomUsers(const std::string& id, const std::string& scrollId,
                                    ARequestListener* listener) {
  ApiRequestBase* r = serverRequest(2071, listener);
  r->addString("id", id);
  r->addString("scrollId", scrollId);
  return r;
}

RequestBase* createRequestWithToken(const std::string& id, const std::string& token,
                                    ARequestListener* listener) {
  ApiRequestBase* r = serverRequest(2072, listener);
  r->addString("id", id);
  r->addString("token", token);
  return r;
}

RequestBase* createRequestScrollList(int peerId, const std::string& roomId,
                                     const std::string& scrollId, ARequestListener* listener) {
  ApiRequestBase* r = serverRequest(2100, listener);
  r->addInt("peerId", peerId);
  r->addString("roomId", roomId);
  r->addString("scrollId", scrollId);
  return r;
}

RequestBase* createRequestMessageOffline(const std::string& roomId, const std::string& scrollId,
                                         ARequestListener* listener) {
  ApiRequestBase* r = serverRequest(2102, listener);
  r->addString("roomId", roomId);
  r->addString("scrollId", scrollId);
  return r;
}

RequestBase* createRequestSaveChat(const std::string& id, const std::string& name,
                                   int64_t startTime, ARequestListener* listener) {
  ApiRequestBase* r = serverRequest(2103, listener);
  r->addString("id", id);
  r->addString("name", name);
  r->addInt64("startTime", startTime);
  return r;
}

}  // namespace kestro_native
