/*
 * Writes UDP payloads to a capture file inside made-up Ethernet and IPv4 frames, and reads
 * captures back by running tshark and splitting its text output. When writing, the first failure
 * is kept and shows in the result of close, so addUdp returns nothing. When reading, tsharkFields
 * builds the command line, runTshark runs it in a child process, tsharkRows cuts the output at
 * lines and tabs, and tsharkList cuts a cell with several values. A capture has to be closed
 * before tshark reads it, since stdio may still buffer its end.
 */
#include "tests/support/pcap/pcap_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace testing_support {
namespace {

void putLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void putLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void putBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Ones' complement sum of big-endian 16-bit words, with the carries added back in: 0x1FFFF folds
// to 0x10000 and then to 1. The checksum field has to be zero while this runs, so addUdp calls it
// after setting the other IP fields.
uint16_t ipChecksum(const uint8_t* header, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2) sum += static_cast<uint32_t>(header[i] << 8 | header[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

}  // namespace

PcapWriter::PcapWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
  if (!file_) return;
  uint8_t header[24] = {};
  putLe32(header, 0xA1B2C3D4);  // microsecond time stamps
  putLe16(header + 4, 2);
  putLe16(header + 6, 4);
  putLe32(header + 16, 65535);  // snap length
  putLe32(header + 20, 1);      // Ethernet
  if (std::fwrite(header, 1, sizeof(header), file_) != sizeof(header)) fail();
}

void PcapWriter::fail() {
  // Keeps the first error. EIO stands in where errno is 0, so a failure is never stored as 0,
  // which close takes as success.
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
}

PcapWriter::~PcapWriter() { close(); }

void PcapWriter::addUdp(const std::vector<uint8_t>& payload, uint16_t sourcePort, uint16_t destinationPort,
                        int64_t timeUs) {
  if (!file_) return;
  std::vector<uint8_t> frame(14 + 20 + 8 + payload.size(), 0);
  uint8_t* eth = frame.data();
  const uint8_t destinationMac[6] = {0x02, 0, 0, 0, 0, 2};
  const uint8_t sourceMac[6] = {0x02, 0, 0, 0, 0, 1};
  std::memcpy(eth, destinationMac, 6);
  std::memcpy(eth + 6, sourceMac, 6);
  putBe16(eth + 12, 0x0800);
  uint8_t* ip = eth + 14;
  ip[0] = 0x45;
  // The length field has 16 bits, which limits the payload to 65535 - 28 = 65507 bytes.
  putBe16(ip + 2, static_cast<uint16_t>(20 + 8 + payload.size()));
  ip[8] = 64;  // TTL
  ip[9] = 17;  // UDP
  const uint8_t source[4] = {10, 0, 0, 1};
  const uint8_t destination[4] = {10, 0, 0, 2};
  std::memcpy(ip + 12, source, 4);
  std::memcpy(ip + 16, destination, 4);
  putBe16(ip + 10, ipChecksum(ip, 20));
  uint8_t* udp = ip + 20;
  putBe16(udp, sourcePort);
  putBe16(udp + 2, destinationPort);
  putBe16(udp + 4, static_cast<uint16_t>(8 + payload.size()));  // checksum 0: none
  if (!payload.empty()) std::memcpy(udp + 8, payload.data(), payload.size());
  uint8_t record[16];
  putLe32(record, static_cast<uint32_t>(timeUs / 1000000));
  putLe32(record + 4, static_cast<uint32_t>(timeUs % 1000000));
  putLe32(record + 8, static_cast<uint32_t>(frame.size()));
  putLe32(record + 12, static_cast<uint32_t>(frame.size()));
  if (std::fwrite(record, 1, sizeof(record), file_) != sizeof(record) ||
      std::fwrite(frame.data(), 1, frame.size(), file_) != frame.size())
    fail();
}

bool PcapWriter::close() {
  // False for a file that never opened and for a second call, so the destructor's call after an
  // explicit close does nothing.
  if (!file_) return false;
  if (std::fclose(file_) != 0) fail();
  file_ = nullptr;
  return error_ == 0;
}

// exitCode is set only when the tool exits by itself. If pipe or fork fails, or a signal ends the
// tool, it keeps ToolRun's initial value. A tool that cannot be started gives 127.
ToolRun runTshark(const std::vector<std::string>& arguments) {
  ToolRun run;
  int out[2];
  int err[2];
  if (pipe(out) != 0) return run;
  if (pipe(err) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return run;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The parent closes its write ends as well, because its reads reach the end only when no
    // process holds one open.
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    std::vector<std::string> copy = arguments;
    copy.insert(copy.begin(), "tshark");
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execvp("tshark", argv.data());
    // _exit, not exit, so the child does not flush stdio buffers copied from the parent, such as
    // those of an open capture.
    _exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid > 0) {
    // Standard error stays small (a few notes), so reading the two in turn cannot block the tool.
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof(buffer))) > 0) run.output.append(buffer, static_cast<size_t>(n));
    while ((n = read(err[0], buffer, sizeof(buffer))) > 0) run.errors.append(buffer, static_cast<size_t>(n));
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  }
  ::close(out[0]);
  ::close(err[0]);
  return run;
}

std::vector<std::vector<std::string>> tsharkRows(const std::string& output) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
      const size_t tab = line.find('\t', start);
      // An empty field is kept, so columns stay in place: a line with two tabs gives three fields,
      // and an empty line gives one empty field.
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(fields);
  }
  return rows;
}

std::vector<std::vector<std::string>> tsharkFields(const std::string& path, const std::vector<std::string>& decodeAs,
                                                   const std::vector<std::string>& fields, ToolRun* run) {
  std::vector<std::string> args = {"-r", path, "-n"};
  for (const std::string& d : decodeAs) {
    args.push_back("-d");
    args.push_back(d);
  }
  for (const char* a : {"-T", "fields", "-E", "occurrence=a", "-E", "aggregator=,"}) args.push_back(a);
  for (const std::string& f : fields) {
    args.push_back("-e");
    args.push_back(f);
  }
  ToolRun result = runTshark(args);
  std::vector<std::vector<std::string>> rows = tsharkRows(result.output);
  if (run) *run = std::move(result);
  return rows;
}

std::vector<std::string> tsharkList(const std::string& field) {
  std::vector<std::string> out;
  if (field.empty()) return out;
  size_t start = 0;
  for (size_t comma; (comma = field.find(',', start)) != std::string::npos; start = comma + 1)
    out.push_back(field.substr(start, comma - start));
  // The rest after the last comma, empty or not: 1,,3 gives three entries with an empty one in the
  // middle. An empty cell has already returned with no entries.
  out.push_back(field.substr(start));
  return out;
}

}  // namespace testing_support
