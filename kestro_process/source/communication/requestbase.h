// Requests the meeting process sends to the chat client, the table of requests waiting for their
// answers with the time-out service, the listener interfaces and the registry of event listeners.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "kestro_process/source/communication/yparser.h"

namespace kestro_native {

class RequestBase;

// Guards the calls into one listener against its destruction: a call runs under the gate's lock
// while the gate is open; closing it waits for a call in progress on another thread (a call on
// the closing thread itself goes on) and refuses every later one. Shared by the listener and
// whoever may call it, so it outlives the listener.
class ListenerGate {
 public:
  template <typename Fn>
  void call(Fn&& fn) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (open_) fn();
  }
  void close() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    open_ = false;
  }
  // Returns once no call is in progress on another thread.
  void sync() { std::lock_guard<std::recursive_mutex> lock(mutex_); }

 private:
  std::recursive_mutex mutex_;
  bool open_ = true;
};

class ARequestListener {
 public:
  // A listener that goes away is never called again by the requests still waiting for an answer.
  virtual ~ARequestListener();
  virtual void onRequestSuccess(RequestBase* request) = 0;
  // An answer with a non-zero "err", or no answer within the time-out (error code -122).
  virtual void onRequestError(RequestBase* request) = 0;

  const std::shared_ptr<ListenerGate>& requestGate() const { return requestGate_; }

 protected:
  // Ends the calls from requests: waits for one in progress on another thread and refuses later
  // ones. A listener calls it first in its destructor, before its own members go; the base
  // destructor alone would run after them.
  void stopRequestCalls() { requestGate_->close(); }

 private:
  const std::shared_ptr<ListenerGate> requestGate_ = std::make_shared<ListenerGate>();
};

class ASignalListener {
 public:
  // Leaves every list of the registry (see SignalRegistry::removeListener).
  virtual ~ASignalListener();
  // `result` is the listener's own parser (it deletes it), or null for a command without one.
  virtual void onSignal(ParserBase* result, int command) = 0;

  const std::shared_ptr<ListenerGate>& signalGate() const { return signalGate_; }

 private:
  const std::shared_ptr<ListenerGate> signalGate_ = std::make_shared<ListenerGate>();
};

class RequestBase {
 public:
  static constexpr int kTimeoutMs = 15000;
  static constexpr int kTimeoutError = -122;
  // How long a timed-out server request still waits in the table for a late answer.
  static constexpr int kLateAnswerMs = 60000;

  RequestBase();
  virtual ~RequestBase();
  RequestBase(const RequestBase&) = delete;
  RequestBase& operator=(const RequestBase&) = delete;

  static int nextRequestId();

  virtual int command() const = 0;
  virtual std::string type() const = 0;
  virtual Json::Value data() const { return Json::Value(); }
  virtual bool isServerRequest() const { return false; }

  int requestId() const { return reqId_; }
  int errorCode() const { return errorCode_; }
  ParserBase* response() const { return response_.get(); }
  std::string toJson() const;

  void startTimeout();
  void stopTimeout();
  // Reads the whole "resServerRequest" message and tells the listener.
  void onResponse(const Json::Value& answer);
  // The time-out fired: error code -122, then onTimeout; once, and not after the answer was read.
  // An answer and a time-out on two threads reach the listener one after the other.
  void requestTimeout();
  bool timedOut() const { return timedOut_; }

 protected:
  virtual void onSuccess(const Json::Value& data) = 0;
  virtual void onError(const Json::Value& data) = 0;
  virtual void onTimeout() = 0;

 private:
  const int reqId_;
  // Held while the answer or the time-out is read and told.
  std::mutex delivery_;
  bool answered_ = false;
  int errorCode_ = 0;
  std::atomic<bool> timedOut_{false};
  std::unique_ptr<ParserBase> response_;
};

class APIRequest : public RequestBase {
 public:
  std::string type() const override { return "serverRequest"; }
  bool isServerRequest() const override { return true; }
  void setListener(ARequestListener* listener);
  ARequestListener* listener() const { return listener_; }

 protected:
  void onSuccess(const Json::Value&) override;
  void onError(const Json::Value&) override;
  void onTimeout() override;

 private:
  void tell(bool success);

  ARequestListener* listener_ = nullptr;
  std::shared_ptr<ListenerGate> gate_;
};

class SignalRequest : public RequestBase {
 public:
  std::string type() const override { return "localRequest"; }

 protected:
  void onSuccess(const Json::Value&) override {}
  void onError(const Json::Value&) override {}
  void onTimeout() override {}
};

// Keyed parameters written as the request's "data": texts, ints, 64-bit ints, booleans, then
// lists, a key of a later table replacing the same key of an earlier one.
class RequestParams {
 public:
  void addString(const std::string& key, const std::string& value) { strings_[key] = value; }
  void addInt(const std::string& key, int value) { ints_[key] = value; }
  void addInt64(const std::string& key, int64_t value) { int64s_[key] = value; }
  void addBool(const std::string& key, bool value) { bools_[key] = value; }
  void addStringList(const std::string& key, const std::vector<std::string>& value) {
    lists_[key] = value;
  }
  // Null when no parameter was added.
  Json::Value toData() const;

 private:
  std::map<std::string, std::string> strings_;
  std::map<std::string, int> ints_;
  std::map<std::string, int64_t> int64s_;
  std::map<std::string, bool> bools_;
  std::map<std::string, std::vector<std::string>> lists_;
};

class ApiRequestBase : public APIRequest, public RequestParams {
 public:
  void setCommand(int command) { command_ = command; }
  int command() const override { return command_; }
  Json::Value data() const override { return toData(); }

 private:
  int command_ = 0;
};

class SignalRequestBase : public SignalRequest, public RequestParams {
 public:
  void setCommand(int command) { command_ = command; }
  int command() const override { return command_; }
  Json::Value data() const override { return toData(); }

 private:
  int command_ = 0;
};

class ApiRequestChat : public APIRequest {
 public:
  // clientMsgId 0 is written as the current time in ms; a negative actionId is left out.
  ApiRequestChat(const std::string& roomId, const std::string& text, int64_t clientMsgId,
                 const std::vector<std::string>& toIds, int actionId, ARequestListener* listener);
  int command() const override { return 552; }
  Json::Value data() const override;
  // A new request (new reqId) with the same contents and listener.
  ApiRequestChat* clone() const;

  int64_t clientMsgId() const { return clientMsgId_; }

 private:
  std::string roomId_;
  std::string text_;
  int64_t clientMsgId_ = -1;
  int actionId_ = 0;
  std::vector<std::string> toIds_;
};

class RequestHostMute : public APIRequest {
 public:
  RequestHostMute(int peerId, const std::string& roomId, int receiver, bool isMute, int subCmd);
  int command() const override { return 506; }
  Json::Value data() const override;

 private:
  int peerId_;
  std::string roomId_;
  int receiver_;
  int subCmd_;
  bool isMute_;
};

class RequestHostMuteAll : public APIRequest {
 public:
  RequestHostMuteAll(int peerId, const std::string& roomId, bool isMute, int subCmd,
                     ARequestListener* listener);
  int command() const override { return 509; }
  Json::Value data() const override;

 private:
  int peerId_;
  std::string roomId_;
  int subCmd_;
  bool isMute_;
};

class SignalRequestNotifyMeeting : public SignalRequest {
 public:
  SignalRequestNotifyMeeting(int state, const std::string& roomId)
      : state_(state), roomId_(roomId) {}
  int command() const override { return -2001; }
  Json::Value data() const override;
  static const char* stateText(int state);

 private:
  int state_;
  std::string roomId_;
};

// What the device-setting request needs of the device inventory: its JSON, built under the
// inventory's own lock.
class DeviceJsonSource {
 public:
  virtual ~DeviceJsonSource() = default;
  virtual Json::Value toJson() = 0;
};

class SignalRequestUpdateDevice : public SignalRequest {
 public:
  explicit SignalRequestUpdateDevice(std::shared_ptr<DeviceJsonSource> devices)
      : devices_(std::move(devices)) {}
  int command() const override { return -201997; }
  Json::Value data() const override { return devices_ ? devices_->toJson() : Json::Value(); }

 private:
  std::shared_ptr<DeviceJsonSource> devices_;
};

// Fires the answer time-outs of sent requests on one thread of its own. Deadlines are read from
// rtc::TimeMillis, so a test's fake clock drives them; wake() makes the thread look again.
class RequestTimeoutService {
 public:
  using Handler = std::function<void(int reqId)>;

  static RequestTimeoutService& instance();

  explicit RequestTimeoutService(Handler handler);
  ~RequestTimeoutService();

  void schedule(int reqId, int64_t delayMs);
  void cancel(int reqId);
  // Test seam: the thread looks at the deadlines again (a test's fake clock moved).
  void wake();
  // Test seam: how many time-outs wait (one per request in flight).
  size_t scheduledCount() const;

 private:
  void run();

  const Handler handler_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<int64_t, int> deadlines_;
  std::map<int, int64_t> byRequest_;
  bool stopping_ = false;
  std::thread thread_;
};

// Server requests waiting for their answers, by reqId. The table owns what it holds; a request
// taken out is shared with a time-out that may be telling its listener at that moment, and is
// released by whichever lets it go last.
class PendingRequestTable {
 public:
  static PendingRequestTable& instance();

  // False (nothing changes, the caller keeps the request) for a null request or a reqId already
  // held; otherwise the table owns the request, and its time-out starts while the table is still
  // locked: whoever may take the request out (an answer, a time-out, a close) finds it in the
  // table with its time-out set. The caller must not touch the request afterwards.
  bool addTimed(RequestBase* request);
  std::shared_ptr<RequestBase> take(int reqId);
  // Test seam: how many requests wait.
  size_t size() const;
  // The time-out of reqId fired: its listener hears error -122 and the request stays in the
  // table meanwhile and afterwards, so that an answer then or within kLateAnswerMs still reaches
  // the listener. The second firing (the late-answer wait is over) releases it without a word.
  void timeOut(int reqId);
  // reqId fails at once: the request leaves the table, its listener hears error -122 (unless a
  // time-out already told it) and it is released. A later answer finds nothing.
  void expire(int reqId);
  // Test seam: releases every waiting request unanswered (their listeners hear nothing), so that
  // each input of the fuzz target starts with none.
  void clear();
  // Every waiting request ends as a time-out would (listeners hear error -122), at once: no
  // answer can come any more.
  void expireAll();

 private:
  mutable std::mutex mutex_;
  std::map<int, std::shared_ptr<RequestBase>> requests_;
};

class SignalRegistry {
 public:
  static constexpr int kAllCommands = -1;

  static SignalRegistry& instance();

  void addListener(int command, ASignalListener* listener);
  void addSignalListener(int command, ASignalListener* listener) { addListener(command, listener); }
  void addListenerForAll(ASignalListener* listener) { addListener(kAllCommands, listener); }
  // Once it returns the listener is not called for `command` any more, and no call to it is in
  // progress on another thread: a listener may remove itself in its destructor and then go.
  void removeListener(int command, ASignalListener* listener);
  void removeListenerForAll(ASignalListener* listener) { removeListener(kAllCommands, listener); }
  // Removes the listener from every list, as removeListener does.
  void removeEverywhere(ASignalListener* listener);
  // The whole "resLocalRequest" message.
  void dispatch(const Json::Value& message);
  void notify(int command, const ParserBase* parser);

 private:
  struct Entry {
    ASignalListener* listener;
    std::shared_ptr<ListenerGate> gate;
  };
  bool holds(int key, const ListenerGate* gate);
  void deliver(int key, const Entry& entry, int command, const ParserBase* parser);

  std::mutex mutex_;
  std::map<int, std::vector<Entry>> listeners_;
};

// The name the caches and the chat use for the registry.
using SignalListenerRegistry = SignalRegistry;

// ---- request catalogue: each builder returns a new request for YMessageTransfer::sendRequest.
RequestBase* createSignalRequestNotifyMeeting(int state, const std::string& roomId);
RequestBase* createSignalRequestAfterSignal();
RequestBase* createSignalRequestInit();
RequestBase* createSignalRequestConfigApp();
RequestBase* createSignalRequestUploadLogString(const std::string& log, const std::string& roomId,
                                                int ownerId, const std::string& appUserId);
RequestBase* createSignalRequestUploadLogFile(int ownerId, const std::string& roomId,
                                              const std::string& appUserId, int64_t joinTime,
                                              int duration, const std::string& fileName);
RequestBase* createSignalRequestUpdateDevice(std::shared_ptr<DeviceJsonSource> devices);
RequestBase* createSignalRequestData(const std::string& roomId, const std::string& data);
RequestBase* createSignalRequestNote(const std::string& roomId);
RequestBase* createSignalRequestRoom15(const std::string& roomId);
RequestBase* createSignalRequestRoom16(const std::string& roomId);
RequestBase* createSignalRequestRoom17(const std::string& roomId);

RequestBase* createRequestJoinMeeting(int peerId, const std::string& roomId,
                                      const std::string& name, const std::string& avatar,
                                      int audio, int video, bool isOwner);
RequestBase* createRequestUpdateMuteState(int peerId, const std::string& roomId, bool isMute,
                                          int subCmd);
RequestBase* createRequestHostMute(int peerId, const std::string& roomId, int receiver,
                                   bool isMute, int subCmd);
RequestBase* createRequestKickPartner(int peerId, const std::string& roomId, int receiver,
                                      bool ban, ARequestListener* listener);
RequestBase* createRequestHostMuteAll(int peerId, const std::string& roomId, bool isMute,
                                      int subCmd, ARequestListener* listener);
RequestBase* createRequestShareScreen(int peerId, const std::string& roomId, int subCmd,
                                      int status);
RequestBase* createRequestRaiseHand(const std::string& roomId, bool enable,
                                    ARequestListener* listener);
RequestBase* createRequestRoomUser(const std::string& roomId, const std::string& userId,
                                   ARequestListener* listener);
RequestBase* createRequestBanShareScreen(const std::string& roomId, int receiver, bool ban,
                                         ARequestListener* listener);
RequestBase* createRequestChangeSetting(const std::string& roomId, bool on,
                                        ARequestListener* listener);
RequestBase* createRequestChangeChatSetting(const std::string& roomId, int status,
                                            ARequestListener* listener);
RequestBase* createRequestUserShare(int peerId, const std::string& roomId, int status,
                                    ARequestListener* listener);
RequestBase* createRequestChatAction(int peerId, const std::string& roomId, int actionId,
                                     ARequestListener* listener);
RequestBase* createRequestToggleTranscript(int peerId, const std::string& roomId, int enable,
                                           ARequestListener* listener);
RequestBase* createRequestInvite(int peerId, const std::string& roomId,
                                 const std::vector<std::string>& noisedIds);
RequestBase* createRequestRoomInfo(const std::string& roomId, int peerId,
                                   ARequestListener* listener);
RequestBase* createRequestLockMeeting(const std::string& roomId, bool status);
RequestBase* createRequestEndMeeting(int peerId, const std::string& roomId);
RequestBase* createRequestLeaveMeeting(int peerId, const std::string& roomId, int srcLeave);
RequestBase* createRequestRoomUsers(const std::string& id, const std::string& scrollId,
                                    ARequestListener* listener);
RequestBase* createRequestWithToken(const std::string& id, const std::string& token,
                                    ARequestListener* listener);
RequestBase* createRequestScrollList(int peerId, const std::string& roomId,
                                     const std::string& scrollId, ARequestListener* listener);
RequestBase* createRequestMessageOffline(const std::string& roomId, const std::string& scrollId,
                                         ARequestListener* listener);
RequestBase* createRequestSaveChat(const std::string& id, const std::string& name,
                                   int64_t startTime, ARequestListener* listener);

}  // namespace kestro_native
