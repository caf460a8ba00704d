// The group call statistics file: one JSON array per line, the first element being the record
// type. Texts are escaped so every line stays JSON.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/rtc/critical_section.h"

namespace rora {
namespace groupcall {

// One participant, for the member line.
struct ClientInfo {
  int role = 1;  // 1 = host
  std::string version;
  std::string address = "0.0.0.0";
  // Test seam: two member-line values the group writes as 0; the tests give them values to check their
  // places.
  int reserved1 = 0;
  // Test seam: see reserved1.
  int reserved2 = 0;
  int userId = 0;
  std::string os = "Unknown OS";
  std::string device;
  int networkType = -1;
};

// Replies to the echo probes of one server: loss ratio = (sent - received) / sent, average =
// sum / received (0 when there is nothing to divide by).
struct EchoRecord {
  int id = 0;
  int sent = 0;
  int received = 0;
  int sum = 0;
  double lossRatio() const;
  int average() const;
};

class CallStatLog {
 public:
  CallStatLog() = default;
  ~CallStatLog();
  CallStatLog(const CallStatLog&) = delete;
  CallStatLog& operator=(const CallStatLog&) = delete;

  // Truncates `path`; an open file is closed first.
  bool open(const std::string& path);
  bool close();
  bool isEnabled() const;

  // The bytes of `line` as they are; the count written, -1 without a file or with an empty line.
  int write(const std::string& line);

  // Line writers: -1 when no file is open, else the result of write.
  int writeUInt(int callTimeSec, int code, uint32_t value);                   // type 2
  int writeInt(int callTimeSec, int code, int32_t value);                     // type 2
  int writeString(int callTimeSec, int code, const std::string& text);        // type 2
  int writeMember(const ClientInfo& member);                                  // type 4
  int writeOwnLine(const std::string& line);                                  // type 5
  int writePartnersLine(const std::string& line);                             // type 6
  int writeFloat(const EchoRecord& echo);                                     // type 7
  int writeFragment(int callTimeSec, const std::string& json);                // type 11, as it is
  int writeInts(int tick, int cpuSystem, int cpuProcess);                     // type 10

 private:
  bool hasFile() const;
  bool closeLocked();

  mutable rtc::CriticalSection lock_;
  FILE* file_ = nullptr;
  bool enabled_ = false;
};

}  // namespace groupcall
}  // namespace rora
