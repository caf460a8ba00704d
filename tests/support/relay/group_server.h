// A scripted group relay server for group call tests, on the sockets of a TestRelay (one loopback
// host, UDP and TCP). A room is the set of members that sent init with the same session text.
//
// It answers what a group call controller sends:
//   echo (request, command 5)          returned unchanged (message type 1, second id and text kept)
//   meeting init (12/6) and keep-alive (51/0): room id, host, 3, loopback, session, video text;
//                                      answered as init and keep-alive
//   init (11 host, 12 partner; sub 4)  response: result 0, the member's user id as the 32-bit
//                                      value, a token, "ip|port" of the member as seen; or the
//                                      refusal code set by refuseInit
//   keep-alive (51/1)                  response result 0
//   change address (14/1)              response result 0; the member moves to the new source
//   end 3/2 from a host                the member named in id3 is removed: the room gets close 2
//   end 3/1 from a host                the meeting ends: every other member gets close 1
//   end (3)                            the member leaves: every other member gets a close with
//                                      reason 0 (and a room update when auto room updates are on)
//   relayed (32, sub 7 8 9 12 13)      to every other member of the room, the token rewritten
//   server time (33/15)                response result 0 and the 8-byte text (NTP seconds, fraction)
// and forwards media to every other member: audio/video RTP 3/13 become 4/14 without the token;
// RTCP 5/15 go on with the receiver's token.
//
// Scripting: drop the next N packets of a kind (or all), delay the answers of a kind, refuse the
// init, and send a room update or a close to a member on demand. Every packet is recorded.
// A meeting keep-alive carrying a token this server never gave (a client moving here from another
// server) is answered like a join, with the init answer 12/6 (or the refusal).
// Commands it does not know go to handlers a test (or a later server mode) registers.
//
//   testing_support::TestGroupServer server("127.0.0.1");
//   ... controller.parseServerList(server.serverListJson()) ...
//   server.waitForCount(TestGroupServer::Kind::Init, 1, 5000);
//   server.sendClose(7, 8, 98);   // tells member 7 that member 8 left
#pragma once

#include <sys/socket.h>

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
#include "tests/support/relay/layer_forwarding.h"
#include "tests/support/relay/test_relay.h"

namespace testing_support {

class TestGroupServer {
 public:
  using Bytes = std::vector<uint8_t>;
  enum class Kind { Echo, Init, KeepAlive, ChangeAddress, End, Relayed, ServerTime, Media, Other, Count };

  struct Packet {
    Kind kind = Kind::Other;
    bool tcp = false;
    sockaddr_storage from{};
    std::string fromHost;
    int fromPort = 0;
    uint8_t msgType = 0;
    uint8_t flag = 0;
    int32_t seq = 0;
    int32_t userId = 0;
    int32_t token = 0;
    uint16_t cmd = 0;
    uint8_t subCmd = 0;
    int32_t value = 0;  // end: the 32-bit body value; meeting init and keep-alive: the room id
    bool meeting = false;  // init 12/6 or keep-alive 51/0 in the meeting form
    bool host = false;     // meeting form: the host byte
    uint8_t clientByte = 0;  // meeting form: the byte after the host byte (3; a share's first init: 255)
    bool debugLoopback = false;
    std::string text1;  // init, keep-alive, change address: the session text
    std::string text2;  // echo: the send time; init, keep-alive: the flags; relayed, time: the body
    Bytes raw;
  };

  struct Member {
    int32_t userId = 0;
    int32_t token = 0;
    std::string room;  // the session text
    int32_t roomId = 0;  // the room id of its init
    bool host = false;
    int tcpIndex = -1;  // -1: UDP
    sockaddr_storage address{};
  };

  // What a handler for an unknown command gets: the packet and a way to answer its sender.
  using Reply = std::function<void(const Bytes& data)>;
  using Handler = std::function<void(const Packet& packet, const Reply& reply)>;

  explicit TestGroupServer(const std::string& host = "127.0.0.1", int udpPort = 0, int tcpPort = 0);
  ~TestGroupServer();
  TestGroupServer(const TestGroupServer&) = delete;
  TestGroupServer& operator=(const TestGroupServer&) = delete;

  bool ok() const { return relay_.ok(); }
  const std::string& host() const { return relay_.host(); }
  int udpPort() const { return relay_.udpPort(); }
  int tcpPort() const { return relay_.tcpPort(); }
  std::string udpAddress() const { return relay_.udpAddress(); }
  // One element of a group call's "servers" list; spTcp 1 adds the TCP relay on the TCP port.
  std::string serverJson(int spTcp = 0) const;

  // ---- scripting (any thread)
  void dropNext(Kind kind, int count);  // count < 0: drop all of that kind from now on
  void setDelay(Kind kind, int ms);
  // Drops every n-th audio RTP packet of each member (a steady loss on its path); 0 drops none.
  void loseAudioRtpEvery(int n);
  // The same for video RTP.
  void loseVideoRtpEvery(int n);
  // Keeps this server's answers to requests of `kind` (media and other sends go on) until
  // releaseAnswers sends them: a member's first media then overtakes its init answer.
  void holdAnswers(Kind kind);
  void releaseAnswers(Kind kind);
  void refuseInit(int resultCode);      // 0 answers again
  // Room updates to every member after each join and leave (on by default).
  void setAutoRoomUpdates(bool on);
  void setServerTime(uint32_t seconds, uint32_t fraction);
  void setHandler(uint16_t cmd, Handler handler);
  // Requests over UDP that name `userId` in their header (init, keep-alive, end) go unanswered
  // from now on: that member joins over the TCP side once its engine tries it.
  void refuseUdpOf(int32_t userId);
  // TestRelay::limitTcpBuffers for the members that connect from now on.
  bool limitTcpBuffers(int mss, int receiveBytes) { return relay_.limitTcpBuffers(mss, receiveBytes); }
  // Reads nothing from member `userId`'s TCP connection for `ms` (TestRelay::pauseTcpReading);
  // false when the member is not on TCP.
  bool pauseTcpReading(int32_t userId, int ms);
  // From now on media goes through a LayerForwarding (layer_forwarding.h) instead of to every
  // member whole: `srtpKey` is the members' SRTP key (empty for media in the clear).
  void forwardLayers(const std::string& srtpKey);
  // With forwardLayers: the spatial layer of `senderId`'s video that member `userId` gets (-1: none
  // yet or not forwarding), and the server's estimate of that member's link in kbit/s (0: none).
  int forwardedLayer(int32_t userId, int32_t senderId) const;
  double linkEstimateKbps(int32_t userId) const;
  // With forwardLayers: the highest spatial layer member `userId` sent in the last 1.5 s (-1: none).
  int sentLayer(int32_t userId);
  void clearScript();
  // Sends to member `userId` the list of its room, or the given ids; false for an unknown member.
  bool sendRoomUpdate(int32_t userId);
  bool sendRoomUpdate(int32_t userId, const std::vector<uint32_t>& ids, int32_t result = 0);
  // Tells member `userId` that `partnerId` left (reason 0, 98), that the host ended the meeting
  // (1) or that `partnerId` was removed (2).
  bool sendClose(int32_t userId, int32_t partnerId, uint8_t reason);
  bool sendToMember(int32_t userId, const Bytes& data);

  // ---- what arrived
  std::vector<Packet> received() const;
  std::vector<Packet> received(Kind kind) const;
  int count(Kind kind) const;
  bool waitForCount(Kind kind, int n, int timeoutMs) const;
  // End requests (command 3) that named `userId` in their header with `subCmd` (0: a leave, 1: the
  // host's end for all, 2: a host's removal of that member); kept while recording is off.
  int endRequests(int32_t userId, uint8_t subCmd) const;
  // Of those with sub-command 0 or 1, the ones a member sent for itself: with its own token and the
  // room id of its init.
  int ownEndRequests(int32_t userId, uint8_t subCmd) const;
  void clearReceived();
  // Off: packets are no longer kept for received() (a long-running server); counts still grow.
  void setRecording(bool on);
  // Writes every media packet that arrives from now on (without its 5-byte YRTP header) to a pcap
  // file: UDP from port 41000 + the member's place in the server's list to 5004 (audio RTP), 5005
  // (audio RTCP), 5006 (video RTP) or 5007 (video RTCP); false when it cannot be created.
  bool capture(const std::string& path);
  // Closes the capture file (also done by the destructor); false when a write failed, with the
  // first write's errno in `error` when given.
  bool stopCapture(int* error = nullptr);
  // Media packets forwarded to other members so far (one per receiving member).
  int forwardedCount() const;
  std::vector<Member> members() const;
  bool findMember(int32_t userId, Member& out) const;

  // ---- wire forms of what the server sends
  static Bytes responseHeader(int32_t userId, int32_t token, uint16_t cmd, uint8_t subCmd, int32_t seq = 0,
                              uint8_t flag = 1);
  static Bytes initAnswer(const Packet& request, int32_t result, int32_t value, int32_t token, const std::string& text);
  static Bytes resultAnswer(const Packet& request, int32_t result);
  static Bytes roomUpdate(int32_t userId, int32_t token, const std::vector<uint32_t>& ids, int32_t result = 0);
  static Bytes close(int32_t partnerId, int32_t token, uint8_t reason);
  static Bytes serverTime(int32_t userId, int32_t token, uint32_t seconds, uint32_t fraction);
  // Reads a packet a client sends; false for bytes that are not one.
  static bool decode(const uint8_t* data, size_t length, Packet& out);
  // The voice bit of the audio-level header extension (id 2) of a member's audio RTP (1 voice,
  // 0 not); -1 for any other packet or one without the extension.
  static int voiceFlag(const Packet& p);

 private:
  struct Script {
    int drop = 0;
    int delayMs = 0;
    bool hold = false;
  };
  struct Held {
    Kind kind;
    int tcpIndex;
    sockaddr_storage to;
    Bytes data;
  };
  bool onPacket(const uint8_t* data, size_t length, int tcpIndex, const sockaddr_storage& from,
                const TestRelay::SendFn& send);
  Member* memberByToken(int32_t token);
  void followMemberLocked(Member& m, const Packet& p, int tcpIndex, const sockaddr_storage& from);
  Member* memberById(int32_t userId);
  std::vector<uint32_t> roomIds(const std::string& room) const;
  void roomUpdatesLocked(const std::string& room, const TestRelay::SendFn& send);

  void sendOutsLocked(std::vector<LayerForwarding::Out>& outs, const TestRelay::SendFn& send, int delayMs);
  void tickLoop();

  TestRelay relay_;
  mutable std::mutex mutex_;
  std::unique_ptr<LayerForwarding> forwarding_;
  std::thread ticker_;
  bool stopTicker_ = false;
  std::condition_variable tickerWake_;
  mutable std::condition_variable changed_;
  Script scripts_[static_cast<int>(Kind::Count)];
  std::vector<Held> held_;
  int refuseCode_ = 0;
  int audioLossEvery_ = 0;
  std::map<int32_t, int64_t> audioRtpSeen_;  // by the sender's token
  int videoLossEvery_ = 0;
  std::map<int32_t, int64_t> videoRtpSeen_;
  bool autoRoomUpdates_ = true;
  uint32_t ntpSeconds_ = 0xE0000000u;
  uint32_t ntpFraction_ = 0x80000000u;
  std::map<uint16_t, Handler> handlers_;
  std::vector<int32_t> udpRefused_;
  std::vector<Packet> received_;
  bool recording_ = true;
  int counts_[static_cast<int>(Kind::Count)] = {};
  std::map<std::pair<int32_t, uint8_t>, int> endRequests_;
  std::map<std::pair<int32_t, uint8_t>, int> ownEndRequests_;
  std::unique_ptr<PcapWriter> pcap_;
  int forwarded_ = 0;
  std::vector<Member> members_;
  int32_t nextToken_ = 0x2001;
};

}  // namespace testing_support
