// Packet capture files for outside dissectors: our datagrams written as IPv4/UDP over Ethernet in
// a classic pcap file, and tshark run over such a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

class PcapWriter {
 public:
  // Creates (or replaces) the file; ok() tells whether it could.
  explicit PcapWriter(const std::string& path);
  ~PcapWriter();
  PcapWriter(const PcapWriter&) = delete;
  PcapWriter& operator=(const PcapWriter&) = delete;

  bool ok() const { return file_ != nullptr; }
  // One datagram from 10.0.0.1:`sourcePort` to 10.0.0.2:`destinationPort` at `timeUs`.
  void addUdp(const std::vector<uint8_t>& payload, uint16_t sourcePort, uint16_t destinationPort, int64_t timeUs);
  // Flushes and closes; false when any write failed.
  bool close();
  // The first write's error (errno), 0 when none.
  int error() const { return error_; }

 private:
  void fail();

  FILE* file_ = nullptr;
  int error_ = 0;
};

struct ToolRun {
  int exitCode = -1;  // -1 when the tool could not be started
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs `tshark` with `arguments` (no shell); a missing tool gives exitCode 127 or -1.
ToolRun runTshark(const std::vector<std::string>& arguments);

// Splits tab-separated `-T fields` output into rows of fields.
std::vector<std::vector<std::string>> tsharkRows(const std::string& output);

// Runs tshark over `path` with `decodeAs` ("udp.port==5004,rtp" ...) and prints `fields`, every
// occurrence joined by ","; the rows of the output. `run` (may be null) receives the tool run.
std::vector<std::vector<std::string>> tsharkFields(const std::string& path, const std::vector<std::string>& decodeAs,
                                                   const std::vector<std::string>& fields, ToolRun* run = nullptr);

// The occurrences of one field of such a row.
std::vector<std::string> tsharkList(const std::string& field);

}  // namespace testing_support
