/*
 * Runs one meeting's chat: it lists and sends messages, re-sends failed ones, pages older ones
 * from the server and keeps a local copy through DbUtil. A sent message enters the list as pending
 * under its client id, and the answer's record later gives that same item its server id. Listener
 * operations copy what they need and post it to the UI thread, where the list, the retry table and
 * the paging state change. An answer counts only while its request id is in asked_, which clear()
 * empties when a meeting ends; loadLocalState can then load again.
 */
#include "kestro_process/source/kestro_common/chat/kestrochatmanager.h"

#include <QTimer>
#include <algorithm>
#include <chrono>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/kestro_common/config/servertimeoffset.h"
#include "kestro_process/source/kestro_common/config/yconfigapp.h"
#include "kestro_process/source/kestro_common/db/dbutil.h"
#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/kit/ytoast.h"

namespace kestro_native {

namespace {

constexpr int kNoMessageTextId = 201;  // "No message"

// Only a server id makes two records one message: records without one (a missing "msgId") are
// different messages, each shown, so that none of them is lost.
bool hasServerId(const YMessage& m) { return m.msgId != 0 && m.msgId != YMessage::kUnset; }

// The zero point of this clock is arbitrary, so its values serve only for differences such as the
// elapsed time in retryOrFail.
int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Two neighbours are in one group when the sender and the recipients (their count and the first)
// are the same.
bool startsGroup(const YItemMessageData& item, const YItemMessageData& before) {
  // With one sender, recipients {a, b} and {a, c} fall into the same group, since the counts and
  // the first ids agree. Two empty lists agree as well.
  if (item.senderId() != before.senderId()) return true;
  std::vector<std::string> a = item.toIds(), b = before.toIds();
  if (a.size() != b.size()) return true;
  return !a.empty() && a.front() != b.front();
}

}  // namespace

KestroChatManager& KestroChatManager::instance() {
  static KestroChatManager* manager = new KestroChatManager();
  return *manager;
}

KestroChatManager::KestroChatManager(Clock clock, Scheduler scheduler)
    : clock_(clock ? std::move(clock) : Clock(&steadyMs)),
      scheduler_(scheduler ? std::move(scheduler) : Scheduler([](int64_t delay, SimpleFunc f) {
        // The executor is the timer's context object, so Qt runs the callback in that object's
        // thread and drops it if the object is destroyed first.
        QTimer::singleShot(static_cast<int>(delay), UIExecutor::instance(), std::move(f));
      })) {
  SignalListenerRegistry::instance().addSignalListener(552, this);
  SignalListenerRegistry::instance().addSignalListener(515, this);
  DbUtil::instance();
  connect(SignalSender::instance(), &SignalSender::actionNetworkChanged, this,
          &KestroChatManager::onActionNetworkChange);
}

KestroChatManager::~KestroChatManager() {
  stopRequestCalls();
  SignalRegistry::instance().removeListener(552, this);
  SignalRegistry::instance().removeListener(515, this);
}

QString KestroChatManager::userId() const {
  return QString::fromStdString(MeetingUserCache::instance().myUserId());
}

std::string KestroChatManager::roomId() const { return YInfoCache::instance().roomIdText(); }

void KestroChatManager::send(RequestBase* request) {
  // Without a transport nobody takes the request over, so it is deleted here and its id never
  // enters asked_.
  if (!transport_) {
    delete request;
    return;
  }
  asked_.insert(request->requestId());  // before sending: the answer may come at once
  transport_->OnUiSendRequest(request);
}

bool KestroChatManager::askedInThisMeeting(int requestId) {
  // The id stays in the set after a match, so a second answer to the same request passes too,
  // until clear() empties the set.
  if (asked_.count(requestId)) return true;
  KLOG_ERROR_LIMITED("chat: answer to a request of an ended meeting dropped");
  return false;
}

void KestroChatManager::setModel(ChatListModel* model) {
  model_ = model;
  if (!model_) return;
  // The model is emptied first because the loop inserts the whole list from row 0. It receives raw
  // pointers, while items_ keeps ownership.
  model_->clearItems();
  std::lock_guard<std::mutex> lock(modelLock_);
  for (size_t row = 0; row < items_.size(); ++row)
    model_->insertItem(static_cast<int>(row), items_[row].get());
}

void KestroChatManager::showToast(const QString& text) {
  if (toast_) toast_(text);
  else YToastManager::instance()->showToast(text, 0);
}

// ------------------------------------------------------------------ sending

void KestroChatManager::sendMessage(const QString& text, const std::vector<std::string>& toIds) {
  const int64_t now = ServerTimeOffset::instance().now();
  auto record = std::make_shared<YMessage>();
  // The send time doubles as the client id, the key under which pendingItems_, pendingClientIds_
  // and retries_ know this message until it is answered.
  record->clientMsgId = static_cast<uint64_t>(now);
  record->time = static_cast<uint64_t>(now);
  record->message = text.toStdString();
  record->toIds = toIds;
  // State 0 keeps addMessage from saving the record, and server id 0 makes addToModel file it as
  // pending. What gets stored is the answer's record, which has state 4.
  record->sendState = 0;
  record->msgId = 0;
  record->roomId = roomId();
  MeetingUserCache& users = MeetingUserCache::instance();
  if (auto me = users.getUser(users.myUserId())) {
    record->fromId = me->id;
    record->senderAvatar = me->avatarUrl;
    record->senderName = me->name;
  }
  addMessage(record, true);
  emit signalScrollBottom();
  auto* request = new ApiRequestChat(record->roomId, record->message, now, toIds, actionIdChat_, this);
  pendingClientIds_.push_back(static_cast<uint64_t>(now));
  // The entry has to exist before the request goes out, because retryOrFail and failSend do
  // nothing for a client id without one. The count starts at 0 re-sends.
  retries_[static_cast<uint64_t>(now)] = RetryState{clock_(), 0};
  send(request);
}

// The retry time is counted on the monotonic clock from the first send (the client id is in
// server-corrected time, the local clock is not), and each re-send waits 1, 2, 4 ... 30 s, so a
// peer that keeps refusing does not get an immediate re-send loop for the whole retry time; the
// failure shows once the retry time has passed.
void KestroChatManager::retryOrFail(std::shared_ptr<ApiRequestChat> copy) {
  const uint64_t clientMsgId = static_cast<uint64_t>(copy->clientMsgId());
  auto state = retries_.find(clientMsgId);
  if (state == retries_.end()) return;  // answered, or its meeting ended
  const int64_t elapsed = clock_() - state->second.firstSentAt;
  if (elapsed > YConfigApp::instance().messageRetryTimeout) {
    failSend(clientMsgId, copy->requestId());
    return;
  }
  if (std::find(pendingClientIds_.begin(), pendingClientIds_.end(), clientMsgId) ==
      pendingClientIds_.end())
    return;
  // The old count is used for the shift, so the first re-send waits the plain first delay. The
  // shift stops at 5, which keeps it in range however long the retries last: 1 s becomes 32 s
  // there, and the cap cuts it to 30 s.
  const int attempts = state->second.attempts++;
  const int64_t delay =
      std::min<int64_t>(kMaxRetryDelayMs, kFirstRetryDelayMs << std::min(attempts, 5));
  const uint64_t meeting = meeting_;
  scheduler_(delay, [this, copy, clientMsgId, meeting] {
    // Both facts are tested again because they can change during the wait: another meeting number
    // means clear() ran, and a missing entry means the message was answered or has failed. The
    // transport gets its own clone, as the shared copy belongs to this callback.
    if (meeting != meeting_ || !retries_.count(clientMsgId)) return;
    send(copy->clone());
  });
}

void KestroChatManager::failSend(uint64_t clientMsgId, int requestId) {
  if (!retries_.erase(clientMsgId)) return;  // answered, failed already, or its meeting ended
  showToast(QStringLiteral("Send msg fail: ") + QString::number(requestId));
  // The item is marked but stays in pendingItems_, so a late record of this user with the same
  // client id still finds its row instead of adding a second one.
  auto item = pendingItems_.find(clientMsgId);
  if (item != pendingItems_.end()) item->second->setStatus(1);
}

// ------------------------------------------------------------------ the list

void KestroChatManager::addMessage(const YMessagePtr& message, bool own) {
  // A sent message passes here twice: with state 0 it is only shown, and with the answer's state 4
  // it is also saved. The result of addToModel is not used, so a record that matched an existing
  // row is saved as well.
  addToModel(message, own);
  if (message->sendState != 0) DbUtil::instance().saveMessages(userId(), message);
  if (!MeetingUserCache::instance().isMe(message->fromId))
    emit SignalSender::instance()->actionNewMessage();
}

// Returns true only if a new row was made. An own record is looked up by client id first and then,
// like the others, by server id; a match updates the existing item at most and never moves it.
bool KestroChatManager::addToModel(const YMessagePtr& message, bool own) {
  std::lock_guard<std::mutex> lock(modelLock_);
  YItemMessageData* item = nullptr;
  // Only this user's own records can confirm a pending send: another member's message whose
  // client id happens to equal one of ours is a message of its own.
  if (own) {
    auto pending = pendingItems_.find(message->clientMsgId);
    if (pending != pendingItems_.end()) item = pending->second;
  }
  const bool serverId = hasServerId(*message);
  if (!item && serverId) {
    auto known = itemsByMsgId_.find(message->msgId);
    if (known != itemsByMsgId_.end()) item = known->second;
  }
  if (item) {
    // The first server id moves an item from pendingItems_ to itemsByMsgId_. When the same record
    // comes again, its id is already known and nothing changes.
    if (serverId && !itemsByMsgId_.count(message->msgId)) {
      item->setMsgId(message->msgId);
      item->setSenderAvatar(message->senderAvatar);
      itemsByMsgId_[message->msgId] = item;
      pendingItems_.erase(message->clientMsgId);
    }
    return false;
  }
  auto created = std::make_unique<YItemMessageData>();
  created->setMessage(message);
  YItemMessageData* raw = created.get();
  // The list is kept in rising time, and a record goes before the first one that is not older.
  // With times 10, 20 and 30, a new 20 lands at row 1, ahead of the old 20.
  auto at = std::find_if(items_.begin(), items_.end(), [&](const auto& existing) {
    return existing->time() >= message->time;
  });
  // The row number is taken before the insertion, which may invalidate the iterator. For the same
  // reason raw was read before created gives up its object.
  const int row = static_cast<int>(at - items_.begin());
  items_.insert(at, std::move(created));
  // Grouping comes before the model insertion, so the model receives the item with its flags
  // already set.
  updateGrouping(row);
  if (model_) model_->insertItem(row, raw);
  if (serverId) itemsByMsgId_[message->msgId] = raw;
  else if (own) pendingItems_[message->clientMsgId] = raw;
  return true;
}

// Recomputes only the two borders that an insertion at i can change. The name and avatar belong to
// the first message of a group and the time to its last: for senders A, A, B, row 1 hides its
// name, row 0 hides its time, and row 1 shows its time because row 2 starts a group.
void KestroChatManager::updateGrouping(int i) {
  const int n = static_cast<int>(items_.size());
  if (i < 0 || i >= n) return;
  if (i > 0) {
    bool d = startsGroup(*items_[i], *items_[i - 1]);
    items_[i - 1]->setShowTime(d);
    items_[i]->setShowName(d);
    items_[i]->setShowAvatar(d);
  }
  if (i + 1 < n) {
    bool e = startsGroup(*items_[i + 1], *items_[i]);
    items_[i + 1]->setShowName(e);
    items_[i + 1]->setShowAvatar(e);
    items_[i]->setShowTime(e);
  }
}

void KestroChatManager::addOfflineMessages(const std::vector<YMessagePtr>& messages) {
  for (const YMessagePtr& m : messages) {
    if (!m) continue;
    const bool own = MeetingUserCache::instance().isMe(m->fromId);
    // Known messages are skipped before the save too, so a page that overlaps the list does not
    // write them again. An own message that is still pending is left for the answer to its send.
    if (hasServerId(*m) && itemsByMsgId_.count(m->msgId)) continue;
    if (own && pendingItems_.count(m->clientMsgId)) continue;
    addToModel(m, own);
    DbUtil::instance().saveMessages(userId(), m);
  }
}

// ------------------------------------------------------------------ paging state

void KestroChatManager::writePagingRow(bool exists) {
  const QString room = QString::fromStdString(roomId());
  if (exists) DbUtil::instance().updateInfoRoom(userId(), room, actionIdChat_, scrollIdChat_);
  else DbUtil::instance().insertInfoRoom(userId(), room, actionIdChat_, scrollIdChat_);
}

void KestroChatManager::setActionIdChat(int64_t actionId) {
  // The action id only rises: at 7, a 5 is ignored and a 9 is stored. The upper bound keeps the
  // cast to int in range.
  if (actionIdChat_ >= actionId || actionId > INT32_MAX) return;
  const bool exists = pagingRowExists();
  actionIdChat_ = static_cast<int>(actionId);
  writePagingRow(exists);
}

void KestroChatManager::setChatPaging(int64_t actionId, const QString& scrollId) {
  // The test runs before either field changes, as in setActionIdChat, and its result selects
  // update or insert in writePagingRow.
  const bool exists = pagingRowExists();
  bool changed = false;
  if (scrollId != scrollIdChat_) {
    scrollIdChat_ = scrollId;
    changed = true;
  }
  // The scroll id may take any new value, but the action id still only rises. Both changes share
  // one row write, and an answer that brings nothing new writes none.
  if (actionId > actionIdChat_ && actionId <= INT32_MAX) {
    actionIdChat_ = static_cast<int>(actionId);
    changed = true;
  }
  if (changed) writePagingRow(exists);
}

// ------------------------------------------------------------------ requests

void KestroChatManager::loadLocalState() {
  // Only the first call after the start or after clear() does the work; the flag is set at once,
  // so repeated calls cannot load or report twice.
  if (stateLoaded_) return;
  stateLoaded_ = true;
  const QString room = QString::fromStdString(roomId());
  // The load fills local copies, so the members keep their values if no row was loaded.
  int action = actionIdChat_;
  QString scroll = scrollIdChat_;
  if (DbUtil::instance().loadInfoRoom(userId(), room, action, scroll)) {
    actionIdChat_ = action;
    scrollIdChat_ = scroll;
  }
  if (!messagesLoaded_) {
    messagesLoaded_ = true;
    for (const YMessagePtr& m : DbUtil::instance().loadMessages(userId(), room))
      addToModel(m, MeetingUserCache::instance().isMe(m->fromId));
  }
  // This has to follow the load, because the report carries actionIdChat_, which is 1 after
  // clear() until the stored value replaces it.
  reportLastAction();
  emit signalScrollBottom();
}

void KestroChatManager::changeChatSetting(int status) {
  send(createRequestChangeChatSetting(roomId(), status, this));
}

void KestroChatManager::saveChat() {
  // Only messages with a server id count, so a chat that holds nothing but pending sends gets the
  // "No message" toast.
  if (itemsByMsgId_.empty()) {
    showToast(LanguageManager::instance().getText(kNoMessageTextId));
    return;
  }
  auto room = YInfoCache::instance().room();
  if (!room) return;
  send(createRequestSaveChat(room->id, room->name, room->startTime, this));
}

void KestroChatManager::getMessageOffline(const QString& scrollId) {
  // The first page counts toward the limit as well as those asked for by nextOfflinePage.
  ++offlinePagesAsked_;
  send(createRequestMessageOffline(roomId(), scrollId.toStdString(), this));
}

void KestroChatManager::nextOfflinePage(const QString& scrollId) {
  // The pages come from the server: paging goes on only with a scroll id not seen in this run and
  // for at most kMaxOfflinePages pages, so an answer that always says "more" cannot make the chat
  // ask for (and save) pages without end.
  if (scrollId.isEmpty() || pagedScrollIds_.count(scrollId)) {
    KLOG_ERROR_LIMITED("chat paging stopped on an empty or repeated scroll id");
    return;
  }
  if (offlinePagesAsked_ >= kMaxOfflinePages) {
    KLOG_ERROR_LIMITED("chat paging: page limit reached");
    return;
  }
  pagedScrollIds_.insert(scrollId);
  getMessageOffline(scrollId);
}

void KestroChatManager::reportLastAction() {
  send(createRequestChatAction(MeetingUserCache::instance().myPeerId(), roomId(), actionIdChat_,
                               this));
}

void KestroChatManager::onActionNetworkChange(bool isConnected) {
  // Only the step from disconnected to connected reports, because the signal can also repeat a
  // state this object already knows.
  if (isConnected && isConnected != networkConnected_) reportLastAction();
  networkConnected_ = isConnected;
}

void KestroChatManager::clear() {
  // The model goes first, since it holds raw pointers to the items destroyed just below.
  if (model_) model_->clearItems();
  {
    std::lock_guard<std::mutex> lock(modelLock_);
    items_.clear();
    itemsByMsgId_.clear();
    pendingItems_.clear();
  }
  messagesLoaded_ = false;
  stateLoaded_ = false;
  actionIdChat_ = 1;
  scrollIdChat_.clear();
  pendingClientIds_.clear();
  retries_.clear();
  pagedScrollIds_.clear();
  offlinePagesAsked_ = 0;
  asked_.clear();
  // Scheduled re-sends compare this number when their delay ends, so those of the old meeting do
  // nothing even though their timers still fire.
  ++meeting_;
  DbUtil::instance().close();
}

// ------------------------------------------------------------------ listener operations

void KestroChatManager::onRequestSuccess(RequestBase* request) {
  if (!request) return;
  ParserBase* response = request->response();
  const int id = request->requestId();
  switch (request->command()) {
    case 552: {
      auto* chat = dynamic_cast<ParserChat*>(response);
      if (!chat || !chat->message()) return;
      if (!chat->hasMessage()) {
        // An answer without "msg" holds an empty record (no sender, ids or time): shown, it would
        // be a blank message from nobody, stored for good, and this send would stay unconfirmed
        // with no failure shown. The send fails at once instead. It is not sent again: the
        // answer says the server took it, and each re-send could reach everyone once more.
        KLOG_ERROR_LIMITED("chat: answer to a sent message holds no message, the send failed");
        auto* sent = dynamic_cast<ApiRequestChat*>(request);
        if (!sent) return;
        const uint64_t clientMsgId = static_cast<uint64_t>(sent->clientMsgId());
        UIExecutor::runOnUiThread([this, id, clientMsgId] {
          if (askedInThisMeeting(id)) failSend(clientMsgId, id);
        });
        return;
      }
      YMessagePtr record = chat->message();
      UIExecutor::runOnUiThread([this, id, record] {
        if (!askedInThisMeeting(id)) return;
        auto it = std::find(pendingClientIds_.begin(), pendingClientIds_.end(), record->clientMsgId);
        if (it != pendingClientIds_.end()) pendingClientIds_.erase(it);
        // With the entry gone, a re-send that is already scheduled is not sent, and a late error
        // for this client id shows no failure.
        retries_.erase(record->clientMsgId);
        record->sendState = 4;
        addMessage(record, true);
        setActionIdChat(record->actionId);
      });
      return;
    }
    case 2103: {
      auto* saved = dynamic_cast<ParserSaveChat*>(response);
      if (!saved) return;
      QString path = QString::fromStdString(saved->text());
      UIExecutor::runOnUiThread([this, id, path] {
        if (askedInThisMeeting(id)) emit statusSaveChat(true, path);
      });
      return;
    }
    case 2102: {
      auto* page = dynamic_cast<ParserGetMessageOffline*>(response);
      if (!page) return;
      auto messages = page->messages();
      int maxAction = page->maxActionId();
      QString scroll = QString::fromStdString(page->scrollId());
      bool more = page->hasMore();
      UIExecutor::runOnUiThread([this, id, messages, maxAction, scroll, more] {
        if (!askedInThisMeeting(id)) return;
        setChatPaging(maxAction, scroll);
        addOfflineMessages(messages);
        if (more) nextOfflinePage(scroll);
      });
      return;
    }
    case 550: {
      auto* actions = dynamic_cast<ParserTranscript*>(response);
      if (!actions || actions->items().empty()) return;
      std::vector<YMessagePtr> messages;
      for (const Json::Value& entry : actions->items()) {
        ParserChat parser;
        parser.parseValue(entry);
        if (!parser.hasMessage()) {  // its record would be an empty message from nobody
          KLOG_ERROR_LIMITED("chat: catch-up entry without a message dropped");
          continue;
        }
        messages.push_back(parser.message());
      }
      // If all entries were dropped, nothing is posted to the UI thread.
      if (messages.empty()) return;
      UIExecutor::runOnUiThread([this, id, messages] {
        if (askedInThisMeeting(id)) addOfflineMessages(messages);
      });
      return;
    }
    default:
      return;  // 515: the room setting changes through the 515 signal
  }
}

void KestroChatManager::onRequestError(RequestBase* request) {
  if (!request) return;
  const int id = request->requestId();
  switch (request->command()) {
    case 552: {
      auto* chat = dynamic_cast<ApiRequestChat*>(request);
      if (!chat) return;
      // The lambda runs later and does not rely on the failed request still existing, so it keeps
      // a clone. That clone is the pattern for the next re-send.
      std::shared_ptr<ApiRequestChat> copy(chat->clone());
      UIExecutor::runOnUiThread([this, id, copy] {
        if (askedInThisMeeting(id)) retryOrFail(copy);
      });
      return;
    }
    case 550:
      if (request->errorCode() == -120)
        UIExecutor::runOnUiThread([this, id] {
          if (!askedInThisMeeting(id)) return;
          // Error -120 switches the catch-up to paging, which begins a new run with its own count
          // and seen ids. The starting scroll id is marked as seen, so an answer that names it
          // again ends the run.
          pagedScrollIds_.clear();
          offlinePagesAsked_ = 0;
          if (!scrollIdChat_.isEmpty()) pagedScrollIds_.insert(scrollIdChat_);
          getMessageOffline(scrollIdChat_);
        });
      return;
    case 2103:
      UIExecutor::runOnUiThread([this, id] {
        if (askedInThisMeeting(id)) emit statusSaveChat(false, QString());
      });
      return;
    default:
      return;
  }
}

void KestroChatManager::onSignal(ParserBase* result, int command) {
  // The result is owned from here on, so each return below frees it. The lambdas therefore capture
  // the record or a number, not the parser.
  std::unique_ptr<ParserBase> owned(result);
  if (command == 552) {
    auto* chat = dynamic_cast<ParserChat*>(owned.get());
    if (!chat || !chat->message()) return;
    if (!chat->hasMessage()) {  // its record would be an empty message from nobody
      KLOG_ERROR_LIMITED("chat: message signal without a message dropped");
      return;
    }
    YMessagePtr record = chat->message();
    UIExecutor::runOnUiThread([this, record] {
      if (record->fromId == MeetingUserCache::instance().myUserId()) return;  // own, come back
      // A message of another room (one that came after this meeting ended) is not this chat's;
      // one that names no room is kept.
      if (!record->roomId.empty() && record->roomId != roomId()) {
        KLOG_ERROR_LIMITED("chat: message of another room dropped");
        return;
      }
      record->sendState = 4;
      setActionIdChat(record->actionId);
      addMessage(record, false);
    });
  } else if (command == 515) {
    auto* setting = dynamic_cast<ParserHostChangeSetting*>(owned.get());
    if (!setting || setting->subCmd() != 2) return;
    const int status = setting->status2();
    UIExecutor::runOnUiThread([this, status] {
      // A status equal to the cached one is no change, so the windows are not signalled again.
      if (status == YInfoCache::instance().allowParticipantChat()) return;
      YInfoCache::instance().setAllowParticipantChat(status);
      emit actionChangeConfigSendTo();
    });
  }
}

}  // namespace kestro_native
