// The test group server: its answers byte for byte, the room (updates, closes, forwarding to
// every other member), its scripting, and the test_relay program with --group.
#include "tests/support/relay/group_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "rora/network/byte_io.h"
#include "rora/network/yrtp_packet.h"
#include "tests/support/net/local_servers.h"

namespace testing_support {
namespace {

using GroupKind = TestGroupServer::Kind;

Bytes serializePacket(const rora::YRTPPacketPtr& p) {
  Bytes b(1500);
  int n = p->serializeTo(b.data(), 1500);
  b.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return b;
}

Bytes groupInit(int32_t user, const std::string& room, bool host) {
  auto p = rora::YRTPPacket::create();
  p->setInitRequest(user, 77, host, room, 0, std::string("\x00\x03\x01\x01", 4));
  return serializePacket(p);
}

rora::YRTPPacketPtr parsePacket(const UdpPeer::Datagram& d) {
  auto p = rora::YRTPPacket::create();
  if (!p->parseFrom(d.data.data(), d.data.size(), d.from)) return nullptr;
  return p;
}

// Receives until a packet with `cmd` (responses and requests) arrives.
rora::YRTPPacketPtr receiveCmd(UdpPeer& peer, int cmd, int timeoutMs = 3000) {
  UdpPeer::Datagram d;
  while (peer.receive(d, timeoutMs)) {
    auto p = parsePacket(d);
    if (p && p->cmd == cmd) return p;
  }
  return nullptr;
}

struct Member {
  explicit Member(int32_t id) : id(id) {}
  int32_t join(TestGroupServer& s, const std::string& room = "room-1") {
    if (!peer.sendTo(s.host(), s.udpPort(), groupInit(id, room, id == 1))) return 0;
    auto p = receiveCmd(peer, 11 + (id == 1 ? 0 : 1));
    token = p && p->result == 0 ? p->token : 0;
    return token;
  }
  int32_t id;
  int32_t token = 0;
  UdpPeer peer;
};

TEST(TestGroupServerTest, InitAnswerBytesAndEcho) {
  TestGroupServer s;
  ASSERT_TRUE(s.ok());
  UdpPeer peer;
  const Bytes init = groupInit(5, "room-A", true);
  ASSERT_TRUE(peer.sendTo("127.0.0.1", s.udpPort(), init));
  UdpPeer::Datagram d;
  ASSERT_TRUE(peer.receive(d, 3000));
  const std::string seen = "127.0.0.1|" + std::to_string(peer.port());
  Bytes expected = {2, 0x7E, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0x01, 0x20, 0, 0, 11, 0, 4,
                    0, 0, 0, 0, 5, 0, 0, 0, 0x01, 0x20, 0, 0, static_cast<uint8_t>(seen.size()), 0};
  expected.insert(expected.end(), seen.begin(), seen.end());
  EXPECT_EQ(d.data, expected);
  auto p = parsePacket(d);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->token, 0x2001);
  // The room update that follows the join lists the member itself.
  ASSERT_TRUE(peer.receive(d, 3000));
  EXPECT_EQ(d.data, TestGroupServer::roomUpdate(5, 0x2001, {5}));

  auto echo = rora::YRTPPacket::create();
  echo->setEchoRequest(42, "1234");
  const Bytes e = serializePacket(echo);
  ASSERT_TRUE(peer.sendTo("127.0.0.1", s.udpPort(), e));
  ASSERT_TRUE(peer.receive(d, 3000));
  EXPECT_EQ(d.data, e);
  auto back = parsePacket(d);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->msgType, 1);
  EXPECT_EQ(back->seq, 42);
  EXPECT_EQ(back->text2, "1234");
  ASSERT_EQ(s.count(GroupKind::Init), 1);
  EXPECT_EQ(s.received(GroupKind::Init)[0].text1, "room-A");
  EXPECT_EQ(s.received(GroupKind::Init)[0].text2, std::string("\x00\x03\x01\x01", 4));
}

TEST(TestGroupServerTest, RoomForwardingToEveryOtherMember) {
  TestGroupServer s;
  ASSERT_TRUE(s.ok());
  Member a(1), b(2), c(3), other(4);
  ASSERT_NE(a.join(s), 0);
  ASSERT_NE(b.join(s), 0);
  ASSERT_NE(c.join(s), 0);
  ASSERT_NE(other.join(s, "room-2"), 0);
  // The last room update each member of room-1 got lists all three.
  auto update = receiveCmd(a.peer, 50);
  update = receiveCmd(a.peer, 50);
  update = receiveCmd(a.peer, 50);
  ASSERT_TRUE(update);
  ASSERT_EQ(update->payloadLength, 12);
  EXPECT_EQ(update->userId, 1);
  EXPECT_EQ(update->token, a.token);

  // A video state change (32/7) reaches the others with their own token, the sender's id kept.
  auto v = rora::YRTPPacket::create();
  v->setP2pRequest(1, a.token, 7, 0, "");
  ASSERT_TRUE(a.peer.sendTo("127.0.0.1", s.udpPort(), serializePacket(v)));
  for (Member* m : {&b, &c}) {
    auto got = receiveCmd(m->peer, 32);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->subCmd, 7);
    EXPECT_EQ(got->userId, 1);
    EXPECT_EQ(got->token, m->token);
  }
  // Audio RTP 3 arrives as 4 without the token; video RTCP 15 keeps its form with the receiver's token.
  const Bytes rtp = {3, static_cast<uint8_t>(a.token), static_cast<uint8_t>(a.token >> 8), 0, 0, 0x80, 0x6F, 1, 2};
  ASSERT_TRUE(a.peer.sendTo("127.0.0.1", s.udpPort(), rtp));
  const Bytes rtcp = {15, static_cast<uint8_t>(a.token), static_cast<uint8_t>(a.token >> 8), 0, 0, 0x81, 0xC9};
  ASSERT_TRUE(a.peer.sendTo("127.0.0.1", s.udpPort(), rtcp));
  for (Member* m : {&b, &c}) {
    UdpPeer::Datagram d;
    ASSERT_TRUE(m->peer.receive(d, 3000));
    EXPECT_EQ(d.data, (Bytes{4, 0x80, 0x6F, 1, 2}));
    ASSERT_TRUE(m->peer.receive(d, 3000));
    EXPECT_EQ(d.data, (Bytes{15, static_cast<uint8_t>(m->token), static_cast<uint8_t>(m->token >> 8), 0, 0, 0x81, 0xC9}));
  }
  UdpPeer::Datagram none;
  EXPECT_FALSE(other.peer.receive(none, 200) && none.data.size() == 5);

  // Member 3 leaves: the others get a close with reason 0 naming it.
  auto end = rora::YRTPPacket::create();
  end->setEndCallRequest(3, 77, c.token, 0);
  ASSERT_TRUE(c.peer.sendTo("127.0.0.1", s.udpPort(), serializePacket(end)));
  auto closeMsg = receiveCmd(a.peer, 3);
  ASSERT_TRUE(closeMsg);
  EXPECT_EQ(closeMsg->userId, 3);
  EXPECT_EQ(closeMsg->subCmd, 0);
  EXPECT_EQ(closeMsg->token, a.token);
  EXPECT_EQ(s.members().size(), 3u);
  // End requests are counted by the id they name and their sub-command, also for a member that is
  // gone: a second leave of member 3 counts too.
  const int ends = s.count(TestGroupServer::Kind::End);
  ASSERT_TRUE(c.peer.sendTo("127.0.0.1", s.udpPort(), serializePacket(end)));
  ASSERT_TRUE(s.waitForCount(TestGroupServer::Kind::End, ends + 1, 3000));
  EXPECT_EQ(s.endRequests(3, 0), 2);
  EXPECT_EQ(s.endRequests(3, 2), 0);
  EXPECT_EQ(s.endRequests(1, 0), 0);
}

// A meeting member's own end requests (its token, the room id of its init) are counted apart from
// end requests that only name it.
TEST(TestGroupServerTest, OwnEndRequestsCarryTheMembersTokenAndRoomId) {
  TestGroupServer s;
  ASSERT_TRUE(s.ok());
  UdpPeer a, b, c;
  auto meetingInit = [&](UdpPeer& peer, int32_t user) -> int32_t {
    auto p = rora::YRTPPacket::create();
    p->setMeetingInitRequest(user, 42, false, "room-1", false, std::string(1, '\x01'));
    if (!peer.sendTo(s.host(), s.udpPort(), serializePacket(p))) return 0;
    auto answer = receiveCmd(peer, 12);
    return answer && answer->result == 0 ? answer->token : 0;
  };
  const int32_t tokenA = meetingInit(a, 5), tokenB = meetingInit(b, 6), tokenC = meetingInit(c, 7);
  ASSERT_TRUE(tokenA != 0 && tokenB != 0 && tokenC != 0);
  auto end = [&](UdpPeer& peer, int32_t user, int32_t room, int32_t token) {
    auto p = rora::YRTPPacket::create();
    p->setMeetingEndRequest(user, room, token, 0);
    ASSERT_TRUE(peer.sendTo(s.host(), s.udpPort(), serializePacket(p)));
  };
  end(b, 5, 42, tokenB);  // names 5 with another member's token
  end(c, 7, 41, tokenC);  // its own token, another room
  end(a, 5, 42, tokenA);  // its own
  ASSERT_TRUE(s.waitForCount(GroupKind::End, 3, 3000));
  EXPECT_EQ(s.endRequests(5, 0), 2);
  EXPECT_EQ(s.ownEndRequests(5, 0), 1);
  EXPECT_EQ(s.endRequests(7, 0), 1);
  EXPECT_EQ(s.ownEndRequests(7, 0), 0);
  EXPECT_EQ(s.ownEndRequests(6, 0), 0);
}

// A member whose UDP requests go unanswered joins over the TCP side; reading its stream paused,
// what it sends is taken only once the pause is over.
TEST(TestGroupServerTest, AMemberRefusedOverUdpJoinsOverTcpAndItsStreamCanBePaused) {
  TestGroupServer s;
  ASSERT_TRUE(s.ok());
  s.refuseUdpOf(9);
  Member udp(9);
  EXPECT_TRUE(udp.peer.sendTo(s.host(), s.udpPort(), groupInit(9, "room-1", false)));
  EXPECT_EQ(receiveCmd(udp.peer, 12, 500), nullptr) << "answered over UDP";

  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(s.tcpPort()));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
  auto sendFramed = [fd](const Bytes& packet) {
    Bytes frame(4 + packet.size());
    const uint32_t n = static_cast<uint32_t>(frame.size());
    for (int i = 0; i < 4; ++i) frame[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    std::copy(packet.begin(), packet.end(), frame.begin() + 4);
    return send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
  };
  ASSERT_TRUE(sendFramed(groupInit(9, "room-1", false)));
  ASSERT_TRUE(s.waitForCount(GroupKind::Init, 1, 3000));
  TestGroupServer::Member m;
  ASSERT_TRUE(s.findMember(9, m));
  EXPECT_GE(m.tcpIndex, 0);

  EXPECT_FALSE(s.pauseTcpReading(8, 100)) << "not a member";
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(s.pauseTcpReading(9, 400));
  auto echo = rora::YRTPPacket::create();
  echo->setEchoRequest(1, "1");
  ASSERT_TRUE(sendFramed(serializePacket(echo)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(s.count(GroupKind::Echo), 0) << "read while paused";
  ASSERT_TRUE(s.waitForCount(GroupKind::Echo, 1, 3000));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(390));
  close(fd);
}

// A video RTP packet of the test sender (SSRC 1) with the transport sequence and the short layer
// extension of spatial layer `spatial` (top layer `top`), in its YRTP frame.
Bytes gsVideoFrame(int32_t token, uint16_t seq, int spatial, int top) {
  Bytes b = {13, uint8_t(token), uint8_t(token >> 8), uint8_t(token >> 16), uint8_t(token >> 24)};
  const Bytes rtp = {0x90, 96, uint8_t(seq >> 8), uint8_t(seq), 0, 0, 0, 0, 0, 0, 0, 1, 0xBE, 0xDE, 0, 2,
                     0x51, uint8_t(seq >> 8), uint8_t(seq), 0xC2, uint8_t(((spatial * 3) << 4) | (top * 3)),
                     uint8_t(seq >> 8), uint8_t(seq)};
  b.insert(b.end(), rtp.begin(), rtp.end());
  b.resize(b.size() + 200, 0x42);
  return b;
}

// Forwarding layers: a member that asked for the sender's low layer gets that layer alone, one
// that asked nothing the top, both as video RTP (14); the sender meanwhile gets the server's
// transport feedback as video RTCP (15) with its own token, while its video keeps coming.
TEST(TestGroupServerTest, ForwardingLayersPicksPerReceiverAndAnswersTheSender) {
  TestGroupServer s;
  ASSERT_TRUE(s.ok());
  s.forwardLayers("");
  Member a(1), b(2), c(3);
  ASSERT_NE(a.join(s), 0);
  ASSERT_NE(b.join(s), 0);
  ASSERT_NE(c.join(s), 0);
  std::string body(1, char(1));
  body += std::string("\x01\x00\x00\x00", 4);  // user 1 (little-endian), quality id 0
  body += char(0);
  auto request = rora::YRTPPacket::create();
  request->setGroupListRequest13(2, b.token, 1, body);
  ASSERT_TRUE(b.peer.sendTo("127.0.0.1", s.udpPort(), serializePacket(request)));
  ASSERT_TRUE(s.waitForCount(GroupKind::Relayed, 1, 3000));
  int layer0 = 0, layer1AtB = 0, layer1AtC = 0, feedback = 0;
  uint16_t seq = 0;
  // Bursts, so that packets keep arriving while the server's own feedback leaves.
  for (int burst = 0; burst < 30; ++burst) {
    for (int frame = 0; frame < 10; ++frame)
      for (int layer : {0, 1})
        ASSERT_TRUE(a.peer.sendTo("127.0.0.1", s.udpPort(), gsVideoFrame(a.token, seq++, layer, 1)));
    usleep(20000);
    UdpPeer::Datagram d;
    while (b.peer.receive(d, 0))
      if (d.data.size() > 22 && d.data[0] == 14) (d.data[21] >> 4) == 0 ? ++layer0 : ++layer1AtB;
    while (c.peer.receive(d, 0))
      if (d.data.size() > 22 && d.data[0] == 14 && (d.data[21] >> 4) == 3) ++layer1AtC;
    while (a.peer.receive(d, 0))
      if (d.data.size() > 5 + 8 && d.data[0] == 15 && d.data[1] == uint8_t(a.token) && d.data[5 + 8 + 1] == 205 &&
          (d.data[5 + 8] & 0x1F) == 15)
        ++feedback;
  }
  EXPECT_GE(layer0, 250);
  EXPECT_EQ(layer1AtB, 0);
  EXPECT_GE(layer1AtC, 250);
  EXPECT_GE(feedback, 3) << "about 100 ms apart over 600 ms";
  EXPECT_EQ(s.forwardedLayer(2, 1), 0);
  EXPECT_EQ(s.forwardedLayer(3, 1), 1);
}

TEST(TestGroupServerTest, ServerTimeKeepAliveChangeAddressAndOnDemandMessages) {
  TestGroupServer s;
  ASSERT_TRUE(s.ok());
  s.setServerTime(0xE1234567u, 0x80000001u);
  Member a(1);
  ASSERT_NE(a.join(s), 0);
  auto t = rora::YRTPPacket::create();
  t->setGroupRequest15(1, a.token, 9);
  ASSERT_TRUE(a.peer.sendTo("127.0.0.1", s.udpPort(), serializePacket(t)));
  auto answer = receiveCmd(a.peer, 33);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->msgType, 2);
  EXPECT_EQ(answer->subCmd, 15);
  ASSERT_EQ(answer->text2.size(), 8u);
  rora::ByteReader r(reinterpret_cast<const uint8_t*>(answer->text2.data()), 8);
  uint32_t sec = 0, frac = 0;
  ASSERT_TRUE(r.readUInt32(sec) && r.readUInt32(frac));
  EXPECT_EQ(sec, 0xE1234567u);
  EXPECT_EQ(frac, 0x80000001u);

  auto keep = rora::YRTPPacket::create();
  keep->setUpdateServerRequest(1, 77, a.token, 1, "room-1", 0, std::string("\x00\x03\x01", 3));
  ASSERT_TRUE(a.peer.sendTo("127.0.0.1", s.udpPort(), serializePacket(keep)));
  ASSERT_TRUE(s.waitForCount(GroupKind::KeepAlive, 1, 3000));
  EXPECT_EQ(s.received(GroupKind::KeepAlive)[0].text1, "room-1");

  // Change address from a new socket moves the member there.
  UdpPeer moved;
  auto change = rora::YRTPPacket::create();
  change->setChangeAddressRequest(1, a.token, 0, "room-1");
  ASSERT_TRUE(moved.sendTo("127.0.0.1", s.udpPort(), serializePacket(change)));
  auto changed = receiveCmd(moved, 14);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->result, 0);
  ASSERT_TRUE(s.sendClose(1, 8, 98));
  auto closeMsg = receiveCmd(moved, 3);
  ASSERT_TRUE(closeMsg);
  EXPECT_EQ(closeMsg->userId, 8);
  EXPECT_EQ(closeMsg->subCmd, 98);
  ASSERT_TRUE(s.sendRoomUpdate(1, {1, 8, 9}));
  auto update = receiveCmd(moved, 50);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->payloadLength, 12);
  EXPECT_FALSE(s.sendClose(99, 1, 0));
}

// A member whose NAT mapping moved: its RTP packets and keep-alives from the new address move it
// there; its RTCP (which may leave from a socket of its own) does not.
TEST(TestGroupServerTest, AMemberSeenFromANewAddressIsFollowed) {
  struct Case {
    const char* name;
    int kind;  // 0 audio RTP, 1 keep-alive, 2 video RTCP
    bool follows;
  };
  for (const Case& c : {Case{"audio RTP", 0, true}, Case{"keep-alive", 1, true}, Case{"video RTCP", 2, false}}) {
    SCOPED_TRACE(c.name);
    TestGroupServer s;
    ASSERT_TRUE(s.ok());
    Member a(1), b(2);
    ASSERT_NE(a.join(s), 0);
    ASSERT_NE(b.join(s), 0);
    UdpPeer moved;
    Bytes fromMoved;
    if (c.kind == 1) {
      auto keep = rora::YRTPPacket::create();
      keep->setUpdateServerRequest(1, 77, a.token, 1, "room-1", 0, std::string("\x00\x03\x01", 3));
      fromMoved = serializePacket(keep);
    } else {
      fromMoved = {uint8_t(c.kind == 0 ? 3 : 15), uint8_t(a.token), uint8_t(a.token >> 8), 0, 0, 0x81, 0xC9};
    }
    ASSERT_TRUE(moved.sendTo("127.0.0.1", s.udpPort(), fromMoved));
    // One socket, one queue: the server reads the moved packet before b's audio.
    const Bytes audio = {3, uint8_t(b.token), uint8_t(b.token >> 8), 0, 0, 0x80, 0x6F, 7, 8};
    ASSERT_TRUE(b.peer.sendTo("127.0.0.1", s.udpPort(), audio));
    const Bytes relayed = {4, 0x80, 0x6F, 7, 8};
    UdpPeer& expected = c.follows ? moved : a.peer;
    UdpPeer& other = c.follows ? a.peer : moved;
    UdpPeer::Datagram d;
    bool got = false;
    while (!got && expected.receive(d, 3000)) got = d.data == relayed;
    EXPECT_TRUE(got);
    while (other.receive(d, 200)) EXPECT_NE(d.data, relayed) << "forwarded to the other socket";
  }
}

TEST(TestGroupServerTest, Scripting) {
  struct Case {
    const char* name;
    int refuse;
    int drop;
  };
  for (const Case& c : {Case{"refused", 7, 0}, Case{"dropped once", 0, 1}}) {
    TestGroupServer s;
    ASSERT_TRUE(s.ok());
    s.refuseInit(c.refuse);
    s.dropNext(GroupKind::Init, c.drop);
    UdpPeer peer;
    ASSERT_TRUE(peer.sendTo("127.0.0.1", s.udpPort(), groupInit(3, "r", false)));
    UdpPeer::Datagram d;
    if (c.drop) {
      EXPECT_FALSE(peer.receive(d, 300)) << c.name;
      ASSERT_TRUE(peer.sendTo("127.0.0.1", s.udpPort(), groupInit(3, "r", false)));
    }
    ASSERT_TRUE(peer.receive(d, 3000)) << c.name;
    auto p = parsePacket(d);
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(p->result, c.refuse) << c.name;
    EXPECT_EQ(s.count(GroupKind::Init), 1 + c.drop) << c.name;
  }
  // A handler answers a command the server does not know.
  TestGroupServer s;
  s.setHandler(40, [](const TestGroupServer::Packet& p, const TestGroupServer::Reply& reply) {
    reply(TestGroupServer::responseHeader(p.userId, p.token, 40, p.subCmd));
  });
  UdpPeer peer;
  Bytes unknown = TestGroupServer::responseHeader(3, 4, 40, 2);
  unknown[0] = 1;
  ASSERT_TRUE(peer.sendTo("127.0.0.1", s.udpPort(), unknown));
  UdpPeer::Datagram d;
  ASSERT_TRUE(peer.receive(d, 3000));
  EXPECT_EQ(d.data, TestGroupServer::responseHeader(3, 4, 40, 2));
}

TEST(TestGroupServerTest, ProgramWithGroupSwitch) {
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    close(toChild[1]);
    close(fromChild[0]);
    execl(TEST_RELAY_PROGRAM, TEST_RELAY_PROGRAM, "--group", "--udp", "0", "--tcp", "0", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  FILE* out = fdopen(fromChild[0], "r");
  char line[128] = {0};
  ASSERT_NE(fgets(line, sizeof(line), out), nullptr);
  int udp = 0, tcp = 0;
  ASSERT_EQ(sscanf(line, "test_relay ready udp=%d tcp=%d group", &udp, &tcp), 2) << line;
  UdpPeer peer;
  ASSERT_TRUE(peer.sendTo("127.0.0.1", udp, groupInit(6, "room", true)));
  auto init = receiveCmd(peer, 11);
  ASSERT_TRUE(init);
  const std::string command = "close 6 9 1\n";
  ASSERT_EQ(write(toChild[1], command.data(), command.size()), static_cast<ssize_t>(command.size()));
  ASSERT_NE(fgets(line, sizeof(line), out), nullptr);
  EXPECT_STREQ(line, "ok close 6 9 1\n");
  auto closeMsg = receiveCmd(peer, 3);
  ASSERT_TRUE(closeMsg);
  EXPECT_EQ(closeMsg->userId, 9);
  EXPECT_EQ(closeMsg->subCmd, 1);
  EXPECT_EQ(closeMsg->token, init->token);
  // The member leaves; "ends" answers how many end requests named it (the datagram may still be
  // on its way when the first question is read).
  auto end = rora::YRTPPacket::create();
  end->setEndCallRequest(6, 77, init->token, 0);
  ASSERT_TRUE(peer.sendTo("127.0.0.1", udp, serializePacket(end)));
  std::string answer;
  for (int i = 0; i < 100 && answer != "ends 6 0 1\n"; ++i) {
    const std::string ask = "ends 6 0\n";
    ASSERT_EQ(write(toChild[1], ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
    ASSERT_NE(fgets(line, sizeof(line), out), nullptr);
    answer = line;
    if (answer != "ends 6 0 1\n") usleep(20000);
  }
  EXPECT_EQ(answer, "ends 6 0 1\n");
  close(toChild[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  fclose(out);
}

}  // namespace
}  // namespace testing_support
