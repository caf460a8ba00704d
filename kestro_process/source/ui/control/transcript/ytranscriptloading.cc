// The transcript and notes panel's data side: turning the live transcript on and off, the
// requests for the action id, pages of earlier lines and the note, their retries, and the rows
// built from the lines kept in the meeting value store.
#include <cstdlib>

#include <QDateTime>
#include <QMetaObject>

#include "kestro_process/source/communication/yparser.h"
#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/config/yconfigapp.h"
#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/meetingvaluestore.h"
#include "kestro_process/source/ui/control/transcript/ytranscriptlist.h"
#include "kestro_process/source/ui/control/transcript/ytranscriptpanel.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/ytoast.h"

namespace kestro_native {

namespace {

// retry() picks the wait by the number of retries already made for a command: 5 s, then 10 s, then
// 30 s. Its limit of n > 2 matches the three entries, so a change to one needs a change to the
// other.
constexpr int kRetryDelaysMs[] = {5000, 10000, 30000};
// handleFailed starts an automatic retry for this error code alone; other failures go straight to
// their fallback.
constexpr int kTimeout = -122;

// A line's date comes from the seconds in the first ten characters of its ts (fewer when it is
// shorter), so a stamp in milliseconds or finer gives the same day.
int64_t lineSeconds(const std::string& ts) { return std::strtoll(ts.substr(0, 10).c_str(), nullptr, 10); }

}  // namespace

// Without a room nothing is sent, so callers that need no other room data can call this before
// setMeetingInfo has given one.
void YTranscriptPanel::notify(int event, const std::string& text, int value) {
  if (!room_) return;
  MeetingEventArgs args;
  args.roomId = room_->id;
  args.text = text;
  args.value = value;
  MeetingValueStore::instance().notify(this, event, args);
}

// A command that was never retried has no entry and counts as 0. The lookup uses find because
// operator[] would insert an entry and can't be used in a const method.
int YTranscriptPanel::retryCount(int command) const {
  auto it = retryCounts_.find(command);
  return it == retryCounts_.end() ? 0 : it->second;
}

// ------------------------------------------------------------------ on and off

void YTranscriptPanel::setTranscriptOn(bool on) {
  // Remembered so that retryLast repeats the switch if the user presses the retry button after
  // this step.
  lastCommand_ = 553;
  const bool changed = transcriptOn_ != on;
  transcriptOn_ = on;
  MeetingValueStore::instance().setTranscriptOn(on);
  // The toggle goes out just when the state really changes, so asking for the same state twice
  // sends one request. The stored state above is updated either way.
  if (YConfigApp::instance().transcriptEnable == 1 && changed) notify(MeetingValueStore::kToggleTranscript, {}, on ? 1 : 0);
  if (!on) return;
  showState(DisplayState::loading);
  requestNote();
  // No request can go out without a room, so no answer would ever end the loading state set above;
  // the list or the intro is shown at once.
  if (!room_) {
    updateDisplayState();
    return;
  }
  // This is the flag that a page answer and signal -13017 write for the room; the request is sent
  // while it is false.
  if (!MeetingValueStore::instance().getFlag(room_->id)) notify(MeetingValueStore::kRoom16);
}

// ------------------------------------------------------------------ listener operations (link thread)

void YTranscriptPanel::post(Answer answer, void (YTranscriptPanel::*handler)(const Answer&)) {
  // Only copies cross threads: the request object and its record stay with the link.
  QMetaObject::invokeMethod(this, [this, answer, handler] { (this->*handler)(answer); }, Qt::QueuedConnection);
}

// The record is cloned because the handler runs later on the GUI thread, when the request and its
// response may be gone. A missing response leaves the record null, and handleDone then drops the
// answer at its cast.
void YTranscriptPanel::onRequestSuccess(RequestBase* request) {
  if (!request) return;
  Answer a;
  a.command = request->command();
  a.errorCode = request->errorCode();
  if (ParserBase* r = request->response()) a.record.reset(r->clone());
  post(std::move(a), &YTranscriptPanel::handleDone);
}

// No record is copied here: handleFailed decides by the command and the error code alone.
void YTranscriptPanel::onRequestError(RequestBase* request) {
  if (!request) return;
  Answer a;
  a.command = request->command();
  a.errorCode = request->errorCode();
  post(std::move(a), &YTranscriptPanel::handleFailed);
}

// Takes ownership of result before the command is looked at, so the record is also freed when the
// default branch returns early. A caller must not delete it or use it afterwards.
void YTranscriptPanel::onSignal(ParserBase* result, int command) {
  std::shared_ptr<ParserBase> owned(result);
  switch (command) {
    case 553:
    case -13014:
    case -13015:
    case -13016:
    case -13017: break;
    default: return;
  }
  Answer a;
  a.command = command;
  a.record = std::move(owned);
  post(std::move(a), &YTranscriptPanel::handleSignal);
}

// ------------------------------------------------------------------ answers (GUI thread)

void YTranscriptPanel::handleDone(const Answer& a) {
  // The cast gives null both for an absent record and for one of another type, so the cases below
  // can use the record without further checks.
  auto* record = dynamic_cast<const ParserTranscript*>(a.record.get());
  if (!record) return;
  MeetingValueStore& store = MeetingValueStore::instance();
  switch (a.command) {
    case 553:
      // Start of the chain of requests: a successful switch-on asks for the action id, and that
      // answer may in turn ask for a page of lines.
      if (record->enable() == 1) requestActionId();
      break;
    case 550:
      if (!room_) break;
      store.setInt(room_->id, record->actionId());
      // An id below 1 leads straight to a page request. The empty argument makes requestPage fall
      // back to the scroll id kept for the room.
      if (record->actionId() < 1) requestPage(std::string());
      break;
    case 2100:
      if (!room_) break;
      // The scroll id and the flag are stored before the rows are rebuilt, because rebuilding
      // moves the view and checkLoadMore reads both values when the visible range changes.
      store.setString(room_->id, record->scrollId());
      store.setFlag(room_->id, record->hasMore());
      storeLines(*record);
      rebuildRows();
      break;
    default: break;
  }
}

void YTranscriptPanel::handleFailed(const Answer& a) {
  // The && order matters: retry() both schedules a request and raises the count, so it must run
  // for timeouts only. It runs before the switch, which means that a timeout of 550 is retried too
  // although its case never reads the result.
  const bool retried = a.errorCode == kTimeout && retry(a.command);
  switch (a.command) {
    case 553:
      if (!retried) showState(DisplayState::error);
      break;
    case 550:
      // Code -120 asks for a page whatever is stored. Other errors do so if the stored action id
      // is 0, and a timeout is left to the retry made above.
      if (a.errorCode == -120) requestPage(std::string());
      else if (a.errorCode != kTimeout && room_ && MeetingValueStore::instance().getInt(room_->id) == 0)
        requestPage(std::string());
      break;
    case 2100:
      if (!retried) updateDisplayState();
      break;
    default: break;
  }
}

// Schedules the command again and returns true, or returns false once three retries were made.
// Counts 0, 1 and 2 wait 5, 10 and 30 s; at count 3 the count goes back to 0 and nothing is
// scheduled, so the next call starts again at 5 s.
bool YTranscriptPanel::retry(int command) {
  const int n = retryCount(command);
  if (n > 2) {
    retryCounts_[command] = 0;
    return false;
  }
  timer_->callAfter(kRetryDelaysMs[n], this, [this, command] {
    switch (command) {
      case 550: requestActionId(); break;
      case 553:
        // transcriptOn_ is read when the timer fires, so a switch made during the wait is
        // respected and the state sent is the current one.
        notify(MeetingValueStore::kToggleTranscript, {}, transcriptOn_ ? 1 : 0);
        if (transcriptOn_) {
          showState(DisplayState::loading);
          requestNote();
          if (room_ && !MeetingValueStore::instance().getFlag(room_->id)) notify(MeetingValueStore::kRoom16);
        }
        break;
      // The scroll id is also read at firing time, so the retry continues from the latest page
      // stored for the room.
      case 2100: requestPage(room_ ? MeetingValueStore::instance().getString(room_->id) : std::string()); break;
      default: break;
    }
  });
  // Raised when the retry is scheduled, not when it fires, so the following failure finds the next
  // delay.
  retryCounts_[command] = n + 1;
  return true;
}

// The button goes through the same counter as the automatic retries, so a press waits for the
// delay that is due: at count 1 the request leaves after 10 s.
void YTranscriptPanel::retryLast() {
  emit onRetry();
  showState(DisplayState::loading);
  if (lastCommand_ <= 0) return;
  if (retry(lastCommand_)) return;
  // The command's retries were used up (its count starts again now) and nothing was sent: the
  // loading state would stay for good, so the failure is shown again and a press retries anew.
  if (lastCommand_ == 553)
    showState(DisplayState::error);
  else
    updateDisplayState();
}

void YTranscriptPanel::requestActionId() {
  lastCommand_ = 550;
  notify(MeetingValueStore::kChatAction, {}, room_ ? MeetingValueStore::instance().getInt(room_->id) : 0);
  // Ends the loading state if no answer comes; if rows have arrived by then, the list is shown
  // rather than the intro.
  timer_->callAfter(kActionFallbackMs, this, [this] { updateDisplayState(); });
}

// An empty scrollId means "continue from the stored one". The command is remembered before the
// room check, so retryLast knows of it even if nothing was sent.
void YTranscriptPanel::requestPage(std::string scrollId) {
  lastCommand_ = 2100;
  if (!room_) return;
  if (scrollId.empty()) scrollId = MeetingValueStore::instance().getString(room_->id);
  notify(MeetingValueStore::kScrollList, scrollId);
}

void YTranscriptPanel::checkLoadMore(int minRow, int) {
  // Asks for earlier lines when the first row comes into view, once per arrival: top rows 3, 0, 0
  // give one request, at the first 0. The comparison with lastTopRow_ stops repeated range signals
  // from asking for the same page again.
  if (minRow < 1 && minRow != lastTopRow_ && room_ && MeetingValueStore::instance().getFlag(room_->id)) {
    const std::string scroll = MeetingValueStore::instance().getString(room_->id);
    if (!scroll.empty()) requestPage(scroll);
  }
  lastTopRow_ = minRow;
}

void YTranscriptPanel::handleSignal(const Answer& a) {
  MeetingValueStore& store = MeetingValueStore::instance();
  // The note comes in a record of another type, so it is handled before the cast to
  // ParserTranscript, which would drop it.
  if (a.command == -13014) {
    if (auto* note = dynamic_cast<const ParserNote*>(a.record.get()))
      restoreNote(QString::fromStdString(note->text()));
    return;
  }
  auto* record = dynamic_cast<const ParserTranscript*>(a.record.get());
  if (!record) return;
  switch (a.command) {
    case 553: {
      // For the host this signal changes nothing here; the rest adapts other participants' panels
      // to it.
      if (isHost_) return;
      const bool enabled = record->enable() == 1;
      if (room_) room_->hasTranscript = enabled;
      setIntroText();
      YToastManager* toasts = toasts_ ? toasts_ : YToastManager::instance();
      if (enabled) {
        if (mode_ != YTranscriptPanel_NS::Closed) {
          requestActionId();
          // Adds the transcript and keeps the note: mode 1 becomes 3. A closed panel is not
          // opened; its user just gets the toast.
          setViewMode(static_cast<YTranscriptPanel_NS::ViewMode>(mode_ | 2));
        }
        toasts->showToast(LanguageManager::instance().getText(139), 0);
      } else {
        if (mode_ != YTranscriptPanel_NS::Closed) {
          // Flipping bit 2 removes the transcript if it is shown: 3 becomes 1, and 2 becomes 0,
          // which closes the panel. In mode 1 the flip would add it (3), so the mode is put back
          // and nothing changes.
          int m = mode_ ^ 2;
          if (m == 3) m = mode_;
          setViewMode(static_cast<YTranscriptPanel_NS::ViewMode>(m));
        }
        toasts->showToast(LanguageManager::instance().getText(140), 0);
      }
      break;
    }
    case -13015:
      if (room_) store.setInt(room_->id, record->actionId());
      break;
    case -13016:
      if (!room_) return;
      storeLines(*record);
      rebuildRows();
      break;
    case -13017:
      // The type is checked first, so an answer that holds something other than a boolean leaves
      // the stored flag alone.
      if (room_ && record->resp().isBool()) store.setFlag(room_->id, record->resp().asBool());
      break;
    default: break;
  }
}

void YTranscriptPanel::notifyEvent4() { notify(MeetingValueStore::kRoom15); }
void YTranscriptPanel::notifyEvent6() { notify(MeetingValueStore::kRoom17); }

// ------------------------------------------------------------------ rows

void YTranscriptPanel::storeLines(const ParserTranscript& record) {
  if (!room_) return;
  for (const Json::Value& object : record.items()) {
    // The try block is inside the loop, so one malformed line is logged and dropped while the rest
    // of the page is still stored.
    try {
      YTextFromVoiceData line(object);
      if (line.msg) MeetingValueStore::instance().setRecord(room_->id, line.msg);
    } catch (const std::exception& e) {
      KLOG_ERROR_LIMITED("transcript line dropped: %s", e.what());
    }
  }
}

// The model holds plain pointers into rows_, so it must be emptied before the items are destroyed.
void YTranscriptPanel::clearRows() {
  if (model_) model_->clearItems();
  rows_.clear();
}

// Builds the rows anew from the store instead of appending, so that a page of earlier lines lands
// in the store's order.
void YTranscriptPanel::rebuildRows() {
  clearRows();
  const auto lines = room_ ? MeetingValueStore::instance().getRecords(room_->id)
                           : std::vector<std::shared_ptr<YTranscriptMsgData>>();
  if (lines.empty()) {
    updateDisplayState();
    return;
  }
  // 0 means "no line yet"; without it the first row would be compared with the last line of the
  // previous build.
  lastLineDay_ = 0;
  for (const auto& line : lines) addTranscript(line);
}

void YTranscriptPanel::addTranscript(std::shared_ptr<YTranscriptMsgData> line) {
  if (!line) return;
  const QDateTime when = QDateTime::fromSecsSinceEpoch(lineSeconds(line->ts)).toLocalTime();
  const int day = when.date().day();
  if (lastLineDay_ != 0 && lastLineDay_ != day) {
    const QString sep = QStringLiteral("%1/%2/%3")
                            .arg(lastLineDate_.tm_mday)
                            .arg(lastLineDate_.tm_mon + 1)
                            .arg(lastLineDate_.tm_year + 1900);
    addRow(std::make_unique<YTranscriptItemData>(sep));
  }
  lastLineDay_ = day;
  lastLineDate_ = std::tm{};
  lastLineDate_.tm_sec = when.time().second();
  lastLineDate_.tm_min = when.time().minute();
  lastLineDate_.tm_hour = when.time().hour();
  lastLineDate_.tm_mday = day;
  lastLineDate_.tm_mon = when.date().month() - 1;
  lastLineDate_.tm_year = when.date().year() - 1900;
  // Qt counts Monday as 1 to Sunday as 7, while tm wants Sunday as 0: 7 % 7 gives 0 and the other
  // days keep their number. Month and year are shifted likewise, so March 2024 is stored as 2 and
  // 124, and the label adds 1 and 1900 back.
  lastLineDate_.tm_wday = when.date().dayOfWeek() % 7;
  lastLineDate_.tm_yday = when.date().dayOfYear() - 1;

  QString name = QString::fromStdString(line->dName);
  QString picture = QString::fromStdString(line->avatar);
  // A cached user's name and picture win over those sent with the line, which serve when the user
  // is not in the cache.
  if (auto user = MeetingUserCache::instance().getUser(line->userFrom)) {
    name = QString::fromStdString(user->name);
    picture = QString::fromStdString(user->avatarUrl);
  }
  auto item = std::make_unique<YTranscriptItemData>(name, picture, QString::fromStdString(line->text));
  item->setTime(line->ts);
  addRow(std::move(item));
}

void YTranscriptPanel::addRow(std::unique_ptr<YTranscriptItemData> item) {
  // The model is made with the first row. Its onAddItem signal then switches the panel to the
  // list, so addTranscript need not touch the display state.
  if (!model_) {
    model_ = new YTranscriptModel(this);
    list_->setItemModel(model_);
    connect(model_, &AbstractItemModel::onAddItem, this, [this] { updateDisplayState(); });
  }
  // rows_ keeps the item alive and the model gets the bare pointer. The vector may move its
  // unique_ptrs when it grows, but the items stay where they are.
  rows_.push_back(std::move(item));
  model_->addItem(rows_.back().get());
  list_->onRejectLayoutViewport(false);
  list_->scrollToNewest();
}

void YTranscriptPanel::updateDisplayState() {
  showState(model_ && model_->rowCount() > 0 ? DisplayState::list : DisplayState::intro);
}

// The four views share one place in the layout; each state makes one visible and hides the other
// three.
void YTranscriptPanel::showState(DisplayState state) {
  display_ = state;
  loadingFrame_->setVisible(state == DisplayState::loading);
  errorFrame_->setVisible(state == DisplayState::error);
  introFrame_->setVisible(state == DisplayState::intro);
  list_->setVisible(state == DisplayState::list);
}

}  // namespace kestro_native
