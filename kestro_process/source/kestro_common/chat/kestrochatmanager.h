// The meeting's chat: sends the user's messages, takes in the others', keeps the shown list in
// time order with sender grouping, saves confirmed and received messages in the local store and
// fetches missed ones. State changes happen on the GUI thread; the listener operations only copy
// their data and post it there.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "kestro_process/source/communication/requestbase.h"
#include "kestro_process/source/kestro_common/chat/yitemmessagedata.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "kestro_process/source/kestro_process/yuieventcallback.h"

namespace kestro_native {

class KestroChatManager : public QObject, public ARequestListener, public ASignalListener {
  Q_OBJECT

 public:
  using Clock = std::function<int64_t()>;                              // monotonic ms
  using Scheduler = std::function<void(int64_t delayMs, SimpleFunc)>;  // runs later, GUI thread
  // Where toasts go; the meeting window's toast manager unless set.
  using ToastSink = std::function<void(const QString& text)>;
  static constexpr int64_t kFirstRetryDelayMs = 1000;
  static constexpr int64_t kMaxRetryDelayMs = 30000;
  // Missed-message pages asked for in one run, at most.
  static constexpr size_t kMaxOfflinePages = 200;

  static KestroChatManager& instance();
  // Clock and scheduler default to the steady clock and Qt single-shot timers.
  explicit KestroChatManager(Clock clock = Clock(), Scheduler scheduler = Scheduler());
  ~KestroChatManager() override;

  void setTransport(YUiEventCallback* transport) { transport_ = transport; }
  // A new model shows the messages already held (those that came before the panel existed).
  void setModel(ChatListModel* model);
  // Test seam: where the manager's toasts go (the toast queue unless set).
  void setToastSink(ToastSink sink) { toast_ = std::move(sink); }

  void loadLocalState();
  void sendMessage(const QString& text, const std::vector<std::string>& toIds);
  void changeChatSetting(int status);
  void saveChat();
  void getMessageOffline(const QString& scrollId);
  void reportLastAction();
  void clear();

  // The request interface's operations, under the interface's own names.
  void onRequestSuccess(RequestBase* request) override;
  void onRequestError(RequestBase* request) override;
  void onSignal(ParserBase* result, int command) override;

  // Test seam: the chat's items, its last action id and how many sends wait for their answers
  // (read by the chat tests and the recording test program).
  const std::vector<std::unique_ptr<YItemMessageData>>& items() const { return items_; }
  int actionIdChat() const { return actionIdChat_; }
  size_t pendingSends() const { return pendingClientIds_.size(); }

 signals:
  void actionNewMessage();
  void actionChangeConfigSendTo();
  void statusSaveChat(bool isSuccess, QString path);
  void signalScrollBottom();

 public slots:
  void onActionNetworkChange(bool isConnected);

 private:
  struct RetryState {
    int64_t firstSentAt = 0;  // monotonic
    int attempts = 0;
  };

  void addMessage(const YMessagePtr& message, bool own);
  // True when the record became a new item.
  bool addToModel(const YMessagePtr& message, bool own);
  void updateGrouping(int index);
  void addOfflineMessages(const std::vector<YMessagePtr>& messages);
  void setActionIdChat(int64_t actionId);
  void setChatPaging(int64_t actionId, const QString& scrollId);
  void writePagingRow(bool exists);
  bool pagingRowExists() const { return actionIdChat_ > 1 || !scrollIdChat_.isEmpty(); }
  void retryOrFail(std::shared_ptr<ApiRequestChat> copy);
  // Gives up the send of `clientMsgId` while it is still retried: the toast with `requestId` and
  // the item shown failed.
  void failSend(uint64_t clientMsgId, int requestId);
  // The page after a 2102 answer that says there are more.
  void nextOfflinePage(const QString& scrollId);
  void send(RequestBase* request);
  // True when the answered request was sent in this meeting; an answer to an earlier meeting's
  // request is logged (at most a line a second) and dropped.
  bool askedInThisMeeting(int requestId);
  void showToast(const QString& text);
  QString userId() const;
  std::string roomId() const;

  YUiEventCallback* transport_ = nullptr;
  bool messagesLoaded_ = false;
  bool stateLoaded_ = false;
  std::map<uint64_t, YItemMessageData*> pendingItems_;
  std::map<uint64_t, YItemMessageData*> itemsByMsgId_;
  std::vector<std::unique_ptr<YItemMessageData>> items_;
  ChatListModel* model_ = nullptr;
  int actionIdChat_ = 1;
  QString scrollIdChat_;
  std::mutex modelLock_;
  bool networkConnected_ = true;
  std::list<uint64_t> pendingClientIds_;
  std::map<uint64_t, RetryState> retries_;
  std::set<QString> pagedScrollIds_;  // asked for in the current paging run
  size_t offlinePagesAsked_ = 0;      // in the current paging run
  std::set<int> asked_;  // ids of the requests sent in this meeting
  uint64_t meeting_ = 0;  // bumped by clear(), so retries of an ended meeting do nothing
  Clock clock_;
  Scheduler scheduler_;
  ToastSink toast_;
};

}  // namespace kestro_native
