// Per-room state of the transcript and notes panel, and the small event bus through which the
// panel reaches the meeting manager. One instance per process; every operation takes the
// store's own lock, and listeners run after it is released.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kestro_process/source/kestro_common/data/signaldata.h"

namespace kestro_native {

class ARequestListener;

// The arguments of one event: the room id always, then a text or a number as the event needs.
struct MeetingEventArgs {
  std::string roomId;
  std::string text;  // event 2: scroll id; event 7: note text
  int value = 0;     // event 0: enable; event 3: action number
};

class MeetingValueStore {
 public:
  enum Event {
    kToggleTranscript = 0,
    kScrollList = 2,
    kChatAction = 3,
    kRoom15 = 4,
    kRoom17 = 6,
    kSaveNote = 7,
    kNote = 8,
    kRoom16 = 9,
  };
  using Listener = std::function<void(ARequestListener* sender, const MeetingEventArgs& args)>;

  static MeetingValueStore& instance();

  void setNote(const std::string& key, const std::string& text);
  // Test seam: the saved note a test reads back (the program only stores it).
  std::string getNote(const std::string& key);
  void setRecord(const std::string& key, const std::shared_ptr<YTranscriptMsgData>& record);
  // Sorted by the leading decimal digits of each record's ts as 64-bit milliseconds (0 without digits), stable.
  std::vector<std::shared_ptr<YTranscriptMsgData>> getRecords(const std::string& key);
  void setString(const std::string& key, const std::string& text);
  std::string getString(const std::string& key);
  void setInt(const std::string& key, int value);
  int getInt(const std::string& key);
  void setFlag(const std::string& key, bool value);
  bool getFlag(const std::string& key);  // true for a key never set
  void setTranscriptOn(bool on);
  bool transcriptOn();
  // Empties everything but the flags and the listeners.
  void clear();

  void addListener(const Listener& listener, int event);
  void notify(ARequestListener* sender, int event, const MeetingEventArgs& args);

  MeetingValueStore() = default;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> notes_;
  std::map<std::string, std::map<int, std::shared_ptr<YTranscriptMsgData>>> records_;
  std::map<std::string, std::string> strings_;
  std::map<std::string, int> ints_;
  std::map<std::string, bool> flags_;
  std::map<int, std::vector<Listener>> listeners_;
  bool transcriptOn_ = false;
};

}  // namespace kestro_native
