// The test relay itself: its answers byte for byte, relaying between the two sides of a call,
// its scripting, the TCP framing, and the test_relay program over its real sockets.
#include "tests/support/relay/test_relay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "rora/network/yrtp_packet.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/net/local_servers.h"
#include "tests/support/pcap/pcap_file.h"

namespace testing_support {
namespace {

using Bytes = TestRelay::Bytes;
using Kind = TestRelay::Kind;

// Packs into a 1500-byte scratch buffer and trims it to the length serializeTo returns. A zero or
// negative return gives an empty vector, so a packet that cannot be written shows up as empty
// bytes and not as 1500 zeros.
Bytes serialize(const rora::YRTPPacketPtr& p) {
  Bytes b(1500);
  int n = p->serializeTo(b.data(), 1500);
  b.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return b;
}

// The partner id 99 and the text "session-text" are fixed here because InitAnswerBytes reads both
// back from the relay's record; change them together.
Bytes initRequest(bool caller, int callId, int user) {
  auto p = rora::YRTPPacket::create();
  p->setInitRequestOneToOne(caller, user, 99, callId, "session-text", 1, "", false);
  return serialize(p);
}

// Null when the bytes do not parse as a packet.
rora::YRTPPacketPtr parse(const UdpPeer::Datagram& d) {
  auto p = rora::YRTPPacket::create();
  if (!p->parseFrom(d.data.data(), d.data.size(), d.from)) return nullptr;
  return p;
}

// Inits a client on the relay and returns its token.
int32_t initClient(UdpPeer& peer, TestRelay& relay, bool caller, int callId) {
  // Two clients become partners by using the same callId with opposite `caller` values; the user
  // id (1 or 2) only follows the side.
  if (!peer.sendTo(relay.host(), relay.udpPort(), initRequest(caller, callId, caller ? 1 : 2))) return 0;
  UdpPeer::Datagram d;
  if (!peer.receive(d, 3000)) return 0;
  auto p = parse(d);
  // 0 stands for every failure: nothing sent, no answer within 3 s, bytes that do not parse, or a
  // refusal. The relay's tokens start at 0x1001, so the tests can check for a working client with
  // ASSERT_NE(token, 0).
  return p && p->result == 0 ? p->token : 0;
}

TEST(TestRelayTest, InitAnswerBytes) {
  TestRelay relay;
  ASSERT_TRUE(relay.ok());
  UdpPeer peer;
  ASSERT_TRUE(peer.sendTo("127.0.0.1", relay.udpPort(), initRequest(true, 3, 1)));
  UdpPeer::Datagram d;
  ASSERT_TRUE(peer.receive(d, 3000));
  // The address as the controller's reflexive candidate reads it: address and port joined by "|".
  const std::string seen = "127.0.0.1|" + std::to_string(peer.port());
  // After the header come the result (0), the call id (3), the token again and a 16-bit text
  // length, all low byte first. With a five-digit port the text is 9 + 1 + 5 = 15 characters, so
  // the high length byte is 0.
  Bytes expected = {2, 0x7E, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x01, 0x10, 0, 0, 11, 0, 1,  // header, token 0x1001
                    0, 0, 0, 0, 3, 0, 0, 0, 0x01, 0x10, 0, 0, static_cast<uint8_t>(seen.size()), 0};
  expected.insert(expected.end(), seen.begin(), seen.end());
  EXPECT_EQ(d.data, expected);
  auto p = parse(d);
  ASSERT_TRUE(p);
  // An exact token can be expected because this relay is new and the peer is its first client; a
  // second init before this one would change it.
  EXPECT_EQ(p->token, 0x1001);
  EXPECT_EQ(p->text2, seen);
  // Nothing waits here: the answer has already arrived, and the test counts on the relay recording
  // a request before it answers.
  auto got = relay.received(Kind::Init);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].callId, 3);
  EXPECT_EQ(got[0].partnerId, 99);
  EXPECT_EQ(got[0].text, "session-text");
}

TEST(TestRelayTest, RefusalAndEchoAndDrop) {
  TestRelay relay;
  UdpPeer peer;
  // The refusal stays set for the rest of the test, but it applies to init requests only, so the
  // echoes below are still answered.
  relay.refuseInit(3);
  ASSERT_TRUE(peer.sendTo("127.0.0.1", relay.udpPort(), initRequest(true, 3, 1)));
  UdpPeer::Datagram d;
  ASSERT_TRUE(peer.receive(d, 3000));
  auto p = parse(d);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->result, 3);
  auto echo = rora::YRTPPacket::create();
  echo->setEchoRequest(7, "12345");
  Bytes e = serialize(echo);
  relay.dropNext(Kind::Echo, 1);
  ASSERT_TRUE(peer.sendTo("127.0.0.1", relay.udpPort(), e));
  // The 200 ms of silence is the dropped echo. dropNext was given 1, so the same bytes sent again
  // must come back.
  EXPECT_FALSE(peer.receive(d, 200));
  ASSERT_TRUE(peer.sendTo("127.0.0.1", relay.udpPort(), e));
  ASSERT_TRUE(peer.receive(d, 3000));
  EXPECT_EQ(d.data, e);
  // Counts are of what arrived, not of what was answered: the dropped echo is one of the two.
  EXPECT_EQ(relay.count(Kind::Echo), 2);
}

TEST(TestRelayTest, DelayAndReorder) {
  TestRelay relay;
  UdpPeer peer;
  relay.setDelay(Kind::Echo, 150);
  auto echo = rora::YRTPPacket::create();
  echo->setEchoRequest(1, "1");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(peer.sendTo("127.0.0.1", relay.udpPort(), serialize(echo)));
  UdpPeer::Datagram d;
  ASSERT_TRUE(peer.receive(d, 3000));
  // The bound is 10 ms below the scripted 150 ms to leave room for rounding. There is no upper
  // bound, so a slow machine does not fail the test.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(), 140);
  relay.setDelay(Kind::Echo, 0);
  // The delay is cleared first so that only the reordering decides the order. Echo 10 is held
  // until echo 11 has gone out, then follows it; a single echo would have nothing to release it.
  relay.setReorder(Kind::Echo, true);
  for (int seq : {10, 11}) {
    auto e = rora::YRTPPacket::create();
    e->setEchoRequest(seq, "1");
    ASSERT_TRUE(peer.sendTo("127.0.0.1", relay.udpPort(), serialize(e)));
  }
  ASSERT_TRUE(peer.receive(d, 3000));
  EXPECT_EQ(parse(d)->seq, 11);
  ASSERT_TRUE(peer.receive(d, 3000));
  EXPECT_EQ(parse(d)->seq, 10);
}

TEST(TestRelayTest, RelaysBetweenTheTwoSidesOfACall) {
  TestRelay relay;
  UdpPeer caller, callee, stranger;
  const int32_t callerToken = initClient(caller, relay, true, 5);
  const int32_t calleeToken = initClient(callee, relay, false, 5);
  ASSERT_NE(callerToken, 0);
  ASSERT_NE(calleeToken, 0);
  // The stranger is on call 6, so it shares the relay but not the call; its silence is checked
  // further down.
  ASSERT_NE(initClient(stranger, relay, true, 6), 0);
  auto notice = rora::YRTPPacket::create();
  // The explicit length 4 keeps the three zero bytes; without it the string would end after \x05.
  notice->setP2pRequest(1, callerToken, 7, 0, std::string("\x05\x00\x00\x00", 4));
  Bytes n = serialize(notice);
  ASSERT_TRUE(caller.sendTo("127.0.0.1", relay.udpPort(), n));
  UdpPeer::Datagram d;
  ASSERT_TRUE(callee.receive(d, 3000));
  EXPECT_EQ(d.data, n);
  // Audio RTP arrives in its received form, without the token.
  Bytes media = {3, 0, 0, 0, 0, 0x80, 0x11, 0x22};
  // The token sits low byte first in bytes 1 to 4, right after the type: 0x1002 would be written
  // as 02 10 00 00.
  for (int i = 0; i < 4; ++i) media[static_cast<size_t>(1 + i)] = static_cast<uint8_t>(calleeToken >> (8 * i));
  ASSERT_TRUE(callee.sendTo("127.0.0.1", relay.udpPort(), media));
  ASSERT_TRUE(caller.receive(d, 3000));
  // Eight bytes went in and four come out: type 3 has become 4, the four token bytes are gone, and
  // the payload 80 11 22 is untouched.
  EXPECT_EQ(d.data, (Bytes{4, 0x80, 0x11, 0x22}));
  // Checked after both relayed packets have reached their partners, so the wait covers the notice
  // as well as the audio.
  EXPECT_FALSE(stranger.receive(d, 200));
  // Answering relayed pings itself.
  relay.setAnswerRelayPings(true);
  auto ping = rora::YRTPPacket::create();
  ping->setP2pRequest(1, callerToken, 11, 42, "");
  ASSERT_TRUE(caller.sendTo("127.0.0.1", relay.udpPort(), serialize(ping)));
  // The answer comes to the caller itself, not the callee, and carries the ping's sequence number
  // 42 so that the sender can match the two.
  ASSERT_TRUE(caller.receive(d, 3000));
  auto pong = parse(d);
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->subCmd, 16);
  EXPECT_EQ(pong->seq, 42);
}

// The capture: relayed media as the datagrams they carry, one port per kind, readable by tshark.
TEST(TestRelayTest, CaptureHoldsTheRelayedMediaForTshark) {
  TempDir dir;
  const std::string path = dir.file("relay.pcap");
  TestRelay relay;
  // Opened before any media is sent, since only what is relayed from then on is written.
  ASSERT_TRUE(relay.capture(path));
  relay.setRecording(false);
  UdpPeer caller, callee;
  const int32_t callerToken = initClient(caller, relay, true, 9);
  const int32_t calleeToken = initClient(callee, relay, false, 9);
  ASSERT_NE(callerToken, 0);
  ASSERT_NE(calleeToken, 0);
  auto withToken = [](uint8_t type, int32_t token, const Bytes& payload) {
    Bytes b = {type, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) b[static_cast<size_t>(1 + i)] = static_cast<uint8_t>(token >> (8 * i));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
  };
  // RTP version 2, payload type 111, sequence 7, timestamp 160, SSRC 0x01020304; then an RTCP
  // receiver report without blocks (type 201) from SSRC 0x0A0B0C0D.
  const Bytes rtp = {0x80, 111, 0, 7, 0, 0, 0, 160, 1, 2, 3, 4, 0xDE, 0xAD};
  // The RTCP length field counts 32-bit words less one: 1 means (1 + 1) * 4 = 8 bytes, the whole
  // packet.
  const Bytes rtcp = {0x80, 201, 0, 1, 0x0A, 0x0B, 0x0C, 0x0D};
  UdpPeer::Datagram d;
  // Each packet is received before the next is sent, which fixes the order of the capture: the
  // rows below expect the RTP first and the RTCP second.
  ASSERT_TRUE(caller.sendTo("127.0.0.1", relay.udpPort(), withToken(3, callerToken, rtp)));
  ASSERT_TRUE(callee.receive(d, 3000));
  ASSERT_TRUE(callee.sendTo("127.0.0.1", relay.udpPort(), withToken(15, calleeToken, rtcp)));
  ASSERT_TRUE(caller.receive(d, 3000));
  EXPECT_EQ(relay.relayedCount(), 2);
  // By type and side: the caller's audio RTP, the callee's video RTCP.
  EXPECT_EQ(relay.relayedCount(3, true), 1);
  EXPECT_EQ(relay.relayedCount(15, false), 1);
  EXPECT_EQ(relay.relayedCount(3, false), 0);
  EXPECT_EQ(relay.relayedCount(15, true), 0);
  EXPECT_EQ(relay.relayedRtpCount(), 1);
  EXPECT_TRUE(relay.received().empty()) << "not recording";
  // Switching recording off empties received() but leaves the counters running.
  EXPECT_EQ(relay.count(Kind::Media), 2);
  // The file must be closed before tshark opens it, or packets still buffered could be absent.
  ASSERT_TRUE(relay.stopCapture());
  ToolRun run;
  // tshark does not know these ports, so the two rules tell it to decode 5004 as RTP and 5007 as
  // RTCP.
  auto rows = tsharkFields(path, {"udp.port==5004,rtp", "udp.port==5007,rtcp"},
                           {"udp.srcport", "udp.dstport", "rtp.seq", "rtp.ssrc", "rtcp.pt", "_ws.malformed"}, &run);
  // 127 is the shell's code for a command that was not found. Only the tshark part is skipped; the
  // counter checks above have already run.
  if (run.exitCode == 127 || run.exitCode == -1) GTEST_SKIP() << "tshark is not installed";
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  ASSERT_EQ(rows.size(), 2u) << run.output;
  EXPECT_EQ(rows[0][0], "41000");
  EXPECT_EQ(rows[0][1], "5004");
  EXPECT_EQ(rows[0][2], "7");
  EXPECT_EQ(rows[0][3], "0x01020304");
  EXPECT_EQ(rows[1][0], "42000");
  EXPECT_EQ(rows[1][1], "5007");
  EXPECT_EQ(rows[1][4], "201");
  // The malformed marker is the last column and may be absent from a row altogether, so a short
  // row passes like an empty field.
  for (const auto& r : rows) EXPECT_TRUE(r.size() < 6 || r[5].empty()) << run.output;
}

// A client whose NAT mapping moved: the packets from its RTP socket that carry its token move it
// to their source; RTCP (which may leave from a socket of its own), echoes and strangers' tokens
// do not.
TEST(TestRelayTest, AClientSeenFromANewAddressIsFollowed) {
  auto withToken = [](uint8_t type, int32_t token) {
    Bytes b = {type, 0, 0, 0, 0, 0x80, 0x11, 0x22};
    for (int i = 0; i < 4; ++i) b[static_cast<size_t>(1 + i)] = static_cast<uint8_t>(token >> (8 * i));
    return b;
  };
  struct Case {
    const char* name;
    // Built from the token at run time, because the token is known only once the caller's init has
    // been answered.
    std::function<Bytes(int32_t callerToken)> fromNewSocket;
    bool follows;
  };
  const Case cases[] = {
      {"audio RTP", [&](int32_t t) { return withToken(3, t); }, true},
      {"video RTP", [&](int32_t t) { return withToken(13, t); }, true},
      {"YRTP ping",
       [](int32_t t) {
         auto p = rora::YRTPPacket::create();
         p->setPingRequest(1, t, "session-text");
         return serialize(p);
       },
       true},
      {"relayed notice",
       [](int32_t t) {
         auto p = rora::YRTPPacket::create();
         p->setP2pRequest(1, t, 7, 0, std::string("\x05\x00\x00\x00", 4));
         return serialize(p);
       },
       true},
      {"audio RTCP", [&](int32_t t) { return withToken(5, t); }, false},
      {"unknown token", [&](int32_t t) { return withToken(3, t + 100); }, false},
      {"echo", [](int32_t) {
         auto p = rora::YRTPPacket::create();
         p->setEchoRequest(3, "1");
         return serialize(p);
       },
       false},
  };
  // Each case gets its own relay and sockets, so an address moved in one case cannot carry over to
  // the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRelay relay;
    UdpPeer caller, callee, moved;
    const int32_t callerToken = initClient(caller, relay, true, 5);
    const int32_t calleeToken = initClient(callee, relay, false, 5);
    ASSERT_NE(callerToken, 0);
    ASSERT_NE(calleeToken, 0);
    ASSERT_TRUE(moved.sendTo("127.0.0.1", relay.udpPort(), c.fromNewSocket(callerToken)));
    // One socket, one queue: the relay reads the moved packet before the callee's audio.
    UdpPeer::Datagram d;
    ASSERT_TRUE(callee.sendTo("127.0.0.1", relay.udpPort(), withToken(3, calleeToken)));
    UdpPeer& expected = c.follows ? moved : caller;
    UdpPeer& other = c.follows ? caller : moved;
    // Packets are compared by content because other answers may arrive too: in the ping case the
    // moved socket first gets the ping's response, and in the echo case its own echo. Only the
    // relayed audio tells which address the relay holds for the caller.
    bool audio = false;
    while (!audio && expected.receive(d, 3000)) audio = d.data == Bytes({4, 0x80, 0x11, 0x22});
    EXPECT_TRUE(audio);
    while (other.receive(d, 200)) EXPECT_NE(d.data, Bytes({4, 0x80, 0x11, 0x22})) << "relayed to the other socket";
  }
}

TEST(TestRelayTest, GarbageIsIgnored) {
  TestRelay relay;
  UdpPeer peer;
  // Sent from the same socket ahead of a valid init, so the answer to that init also shows that
  // the relay kept serving after the three stray bytes.
  ASSERT_TRUE(peer.sendTo("127.0.0.1", relay.udpPort(), Bytes{1, 2, 3}));
  ASSERT_TRUE(peer.sendTo("127.0.0.1", relay.udpPort(), initRequest(true, 3, 1)));
  UdpPeer::Datagram d;
  ASSERT_TRUE(peer.receive(d, 3000));
  EXPECT_EQ(relay.count(Kind::Init), 1);
}

// The program: ready line, IPv4 and IPv6 on the same ports, TCP framing, ends when stdin closes.
TEST(TestRelayProgramTest, ServesBothFamiliesAndEndsWithItsInput) {
  // UDP gets a concrete port, which the ready line must repeat; TCP is given 0, so its port can be
  // learned only from that line.
  const int udp = freeUdpPort();
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    // The child must drop its copy of the write end: while it held one, its standard input would
    // never reach end of file and it would not stop.
    close(toChild[1]);
    close(fromChild[0]);
    const std::string port = std::to_string(udp);
    execl(TEST_RELAY_PROGRAM, TEST_RELAY_PROGRAM, "--udp", port.c_str(), "--tcp", "0", static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process.
    _exit(127);
  }
  close(toChild[0]);
  // With the parent's write end closed, fgets returns null if the child dies early; otherwise it
  // would block for good.
  close(fromChild[1]);
  FILE* out = fdopen(fromChild[0], "r");
  char line[128] = {0};
  // The program prints this line after binding its sockets, so reading it first keeps the packets
  // below from arriving too early.
  ASSERT_NE(fgets(line, sizeof(line), out), nullptr);
  int readyUdp = 0, readyTcp = 0;
  ASSERT_EQ(sscanf(line, "test_relay ready udp=%d tcp=%d", &readyUdp, &readyTcp), 2) << line;
  EXPECT_EQ(readyUdp, udp);
  auto echo = rora::YRTPPacket::create();
  echo->setEchoRequest(1, "99");
  Bytes e = serialize(echo);
  for (const char* host : {"127.0.0.1", "::1"}) {
    UdpPeer peer(host);
    if (!peer.ok()) continue;  // a host without IPv6 loopback
    ASSERT_TRUE(peer.sendTo(host, udp, e));
    UdpPeer::Datagram d;
    ASSERT_TRUE(peer.receive(d, 3000)) << host;
    EXPECT_EQ(d.data, e);
  }
  // A framed init over TCP.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(readyTcp));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  Bytes init = initRequest(false, 8, 2);
  // The length counts its own four bytes. Only the low byte is filled in, so the request has to
  // stay below 252 bytes.
  Bytes frame = {static_cast<uint8_t>(init.size() + 4), 0, 0, 0};
  frame.insert(frame.end(), init.begin(), init.end());
  ASSERT_EQ(send(fd, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
  uint8_t head[4];
  ASSERT_EQ(recv(fd, head, 4, MSG_WAITALL), 4);
  // Two length bytes are enough for this short answer. A frame length of 52 would leave a body of
  // 48 bytes.
  const uint32_t size = head[0] | (head[1] << 8);
  Bytes body(size - 4);
  ASSERT_EQ(recv(fd, body.data(), body.size(), MSG_WAITALL), static_cast<ssize_t>(body.size()));
  auto p = rora::YRTPPacket::create();
  ASSERT_TRUE(p->parse(body.data(), body.size()));
  EXPECT_EQ(p->cmd, 12);
  EXPECT_EQ(p->result, 0);
  close(fd);
  // This was the last write end of the child's standard input, so its read returns 0 and its loop
  // ends.
  close(toChild[1]);
  int status = 0;
  bool ended = false;
  // Polls for up to 500 * 10 ms = 5 s, so a child that does not stop fails the test and does not
  // hang it.
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) usleep(10000);
  }
  // A child that is still running is killed and reaped before the assertion below, so no process
  // is left behind.
  if (!ended) kill(pid, SIGKILL), waitpid(pid, &status, 0);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Its last line: what it relayed, all media and the RTP among them.
  ASSERT_NE(fgets(line, sizeof(line), out), nullptr);
  // The pipe keeps this line after the child has exited. The echoes and the init were answered by
  // the relay itself, not relayed, so both numbers are 0.
  EXPECT_STREQ(line, "test_relay relayed=0 rtp=0\n");
  fclose(out);
}

// A pcap file the program cannot write whole (/dev/full: every write fails) makes it exit 1 and say
// why, in either mode; the same relay with a writable file exits 0.
TEST(TestRelayProgramTest, ACaptureThatCannotBeWrittenWholeIsAFailedExitWithTheReason) {
  struct Case {
    bool group;
    const char* pcap;
    int exitCode;
    const char* reason;
  };
  TempDir dir;
  // Kept in a variable because the cases below hold only a pointer to its characters.
  const std::string fine = dir.file("fine.pcap");
  const Case cases[] = {
      {false, "/dev/full", 1, "test_relay: writing /dev/full failed: No space left on device"},
      {true, "/dev/full", 1, "test_relay: writing /dev/full failed: No space left on device"},
      {false, fine.c_str(), 0, ""},
      {true, fine.c_str(), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.group ? "group " : "relay ") + c.pcap);
    RelayProcess relay;
    ASSERT_TRUE(relay.start(TEST_RELAY_PROGRAM, 0, 0, c.pcap, c.group)) << relay.error();
    EXPECT_EQ(relay.stop(), c.exitCode);
    EXPECT_NE(relay.error().find(c.reason), std::string::npos) << relay.error();
    // The program prints its totals after closing the capture and before returning the exit code,
    // so a failed capture does not suppress them.
    EXPECT_GE(relay.relayed(), 0) << "the last line still comes";
  }
}

}  // namespace
}  // namespace testing_support
