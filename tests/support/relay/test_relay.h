// A scripted YRTP relay server for call tests, on one loopback host (127.0.0.1 or ::1) over UDP
// and TCP (4-byte little-endian frame length that counts itself, then the packet).
//
// It answers what a call controller sends to a relay:
//   echo (request, command 5)        the datagram comes back unchanged
//   init (commands 11 caller, 12 callee)
//                                    response: result 0, the call id, a token, and the client's
//                                    address as "ip|port"; or the refusal code set by refuseInit
//   ping (2), change address (14), end call (3)
//                                    response with result 0 (change address also moves the
//                                    client to the new source address)
// and relays between the two sides of a call (the caller and callee that sent init with the
// same call id): relayed commands (command 32) unchanged, media turned into its received form
// (audio/video RTP 3/13 become 4/14 without the token; RTCP 5/15 and other data 7 as sent).
//
// A capture file (capture()) gets every relayed media packet as the UDP datagram it carries, the
// relay framing taken off, on one port per kind: audio RTP 5004, audio RTCP 5005, video RTP 5006,
// video RTCP 5007, other data 5008; from port 41000 for the caller's packets, 42000 for the callee's.
//
// Scripting, per kind of packet: drop the next N (or all), delay by some ms, hold each packet and
// send it after the next one (reorder); per side, a rate limit on its media. Every received packet
// is recorded for the test.
//
//   testing_support::TestRelay relay("127.0.0.1");
//   relay.dropNext(TestRelay::Kind::Init, 2);        // the first two init requests go unanswered
//   relay.setDelay(TestRelay::Kind::Echo, 50);
//   ... controller.addServersFromJson(relay.serverListJson()) ...
//   relay.waitForCount(TestRelay::Kind::EndCall, 1, 5000);
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pcap/pcap_file.h"

namespace testing_support {

class TestRelay {
 public:
  using Bytes = std::vector<uint8_t>;
  enum class Kind { Echo, Init, Ping, ChangeAddress, EndCall, Relayed, Media, Other, Count };

  struct Packet {
    Kind kind = Kind::Other;
    bool tcp = false;
    sockaddr_storage from{};
    int fromPort = 0;
    uint8_t msgType = 0;
    uint8_t flag = 0;
    int32_t seq = 0;
    int32_t userId = 0;
    int32_t token = 0;
    uint16_t cmd = 0;
    uint8_t subCmd = 0;
    int32_t callId = 0;      // init: the call id; end call: the 32-bit body value
    int32_t partnerId = 0;   // init
    std::string text;        // init, ping, change address: the session text; others: empty
    Bytes raw;
  };

  // Binds UDP and TCP on `host`; port 0 takes a free port.
  explicit TestRelay(const std::string& host = "127.0.0.1", int udpPort = 0, int tcpPort = 0);
  ~TestRelay();
  TestRelay(const TestRelay&) = delete;
  TestRelay& operator=(const TestRelay&) = delete;

  bool ok() const { return udpFd_ >= 0 && listenFd_ >= 0; }
  const std::string& host() const { return host_; }
  int udpPort() const { return udpPort_; }
  int tcpPort() const { return tcpPort_; }
  // "host:udpPort" (IPv6 without brackets, as the server records expect).
  std::string udpAddress() const;
  std::string tcpAddress() const;
  // One element of a make-call server list for this relay.
  std::string serverJson(int sent = 0, int recv = 0, int rtt = 0, int spTcp = 0) const;

  // ---- scripting (any thread)
  void dropNext(Kind kind, int count);  // count < 0: drop all of that kind from now on
  void setDelay(Kind kind, int ms);
  void setReorder(Kind kind, bool on);
  // One side's media (RTP and RTCP) leave the relay in order no faster than `kbps`, as through a
  // bottleneck; a packet that would wait longer than `queueMs` is dropped. 0 kbps: no limit.
  void setRateLimit(bool fromCaller, int kbps, int queueMs);
  void refuseInit(int resultCode);      // 0 answers again
  // Answer relayed pings (command 32, sub-command 11) with a pong (sub-command 16) itself
  // instead of relaying them.
  void setAnswerRelayPings(bool on);
  void clearScript();
  // Writes what is relayed from now on to a pcap file at `path`; false when it cannot be created.
  bool capture(const std::string& path);
  // Closes the capture file (also done by the destructor); false when a write failed, with the
  // first write's errno in `error` when given.
  bool stopCapture(int* error = nullptr);
  // Packets relayed so far.
  int relayedCount() const;
  // Media packets of one YRTP type (as sent: 3, 5, 7, 13, 15) relayed from the caller's or the
  // callee's side.
  int relayedCount(uint8_t msgType, bool fromCaller) const;
  // Audio and video RTP packets relayed both ways.
  int relayedRtpCount() const;
  // Off: packets are no longer kept for received() (a long-running relay); counts still grow.
  void setRecording(bool on);

  // ---- other servers on the relay's sockets
  // Queues bytes for a client (UDP when tcpIndex < 0) to leave after delayMs.
  using SendFn = std::function<void(int tcpIndex, const sockaddr_storage& to, Bytes data, int delayMs)>;
  // Takes every received datagram or TCP frame before the relay's own handling; true when it
  // handled it. It runs on the relay's thread and sends through `send` only.
  using PacketHook = std::function<bool(const uint8_t* data, size_t length, int tcpIndex,
                                        const sockaddr_storage& from, const SendFn& send)>;
  void setPacketHook(PacketHook hook);
  void sendLater(int tcpIndex, const sockaddr_storage& to, Bytes data, int delayMs);
  // Connections accepted from now on carry segments of at most `mss` bytes and get a receive
  // buffer of `receiveBytes` (a relay behind a narrow link rather than loopback's 64 KB segments
  // and megabytes of buffer): a client's socket holds some 100 KB, not megabytes, once the relay
  // stops reading.
  bool limitTcpBuffers(int mss, int receiveBytes);
  // Reads nothing from TCP connection `tcpIndex` for `ms` (a relay that stops taking a client's
  // stream: its window closes and the client's data waits in the client's socket); sending to it
  // goes on. False for an unknown connection.
  bool pauseTcpReading(int tcpIndex, int ms);

  // ---- what arrived
  std::vector<Packet> received() const;
  std::vector<Packet> received(Kind kind) const;
  int count(Kind kind) const;
  bool waitForCount(Kind kind, int n, int timeoutMs) const;
  void clearReceived();
  // Sends raw bytes from the relay's UDP socket (for packets a relay would not make itself).
  bool sendUdp(const sockaddr_storage& to, const Bytes& data);

  // ---- wire helpers
  static Bytes initResponse(const Packet& request, int32_t result, int32_t token, const std::string& text);
  static Bytes simpleResponse(const Packet& request, int32_t result);
  // Reads a packet that a client sends; false for bytes that are not one.
  static bool decode(const uint8_t* data, size_t length, Packet& out);
  // Follows a UDP member whose NAT mapping moved: a packet with its token from another UDP
  // address becomes the address it is sent to. A member on TCP stays there.
  static void followUdpSender(int& tcpIndex, sockaddr_storage& address, int fromTcpIndex,
                              const sockaddr_storage& from);

 private:
  struct Client {
    int tcpIndex = -1;  // -1: UDP
    sockaddr_storage address{};
    int32_t token = 0;
    int32_t callId = 0;
    bool caller = false;
  };
  struct Connection {
    int fd = -1;
    Bytes buffer;
    std::chrono::steady_clock::time_point pausedUntil{};
  };
  struct Outgoing {
    std::chrono::steady_clock::time_point due;
    int tcpIndex;
    sockaddr_storage to;
    Bytes data;
  };
  struct Script {
    int drop = 0;
    int delayMs = 0;
    bool reorder = false;
  };
  struct RateLimit {
    int kbps = 0;
    int queueMs = 0;
    std::chrono::steady_clock::time_point free{};  // when the link has sent what it holds
  };

  void loop();
  void wake();
  void onPacket(const uint8_t* data, size_t length, int tcpIndex, const sockaddr_storage& from);
  void reply(const Packet& p, int tcpIndex, const sockaddr_storage& to, Bytes data,
             std::chrono::steady_clock::duration extra = {});
  void sendNow(int tcpIndex, const sockaddr_storage& to, const Bytes& data);
  Client* partnerOf(int32_t token);
  Client* clientByToken(int32_t token);
  void readTcp(size_t index);

  std::string host_;
  int family_ = 0;
  int udpFd_ = -1;
  int listenFd_ = -1;
  int udpPort_ = 0;
  int tcpPort_ = 0;
  int wakeRead_ = -1, wakeWrite_ = -1;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  Script scripts_[static_cast<int>(Kind::Count)];
  RateLimit rateLimits_[2];  // the callee's, the caller's
  int refuseCode_ = 0;
  bool answerRelayPings_ = false;
  std::vector<Packet> received_;
  bool recording_ = true;
  int counts_[static_cast<int>(Kind::Count)] = {};
  int relayed_ = 0;
  std::map<std::pair<uint8_t, bool>, int> relayedByType_;
  std::unique_ptr<PcapWriter> pcap_;
  std::vector<Connection> connections_;
  std::vector<Client> clients_;
  std::vector<Outgoing> outgoing_;
  std::map<int, std::unique_ptr<Outgoing>> held_;  // reorder: one held packet per kind
  int32_t nextToken_ = 0x1001;
  PacketHook hook_;
  std::thread thread_;
};

}  // namespace testing_support
