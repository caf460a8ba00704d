/*
 * Plays a conference group server on top of a TestRelay. Packets come in through the relay's hook
 * to onPacket(), which decodes them, records and counts them, applies the test's scripted drops,
 * holds and delays, and then answers or passes them on to the sender's room. The member list,
 * keyed by user id and by token, decides who gets what; media goes out either as it came or
 * through a LayerForwarding, which a ticker thread also drives. Test threads, the ticker and the
 * relay's thread share this state under mutex_. The relay holds its own lock while it calls the
 * hook, so code on other threads must let go of mutex_ before it calls the relay.
 */
#include "tests/support/relay/group_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <iterator>

#include "rora/network/byte_io.h"

namespace testing_support {
namespace {

// Type, flag, four 32-bit fields, a 16-bit command and a sub-command: 1 + 1 + 16 + 2 + 1 = 21
// bytes.
constexpr size_t kGroupHeader = 21;

// Gives an empty string for an address that is neither IPv4 nor IPv6, as the buffer starts out
// zeroed.
std::string hostOf(const sockaddr_storage& a) {
  char buf[INET6_ADDRSTRLEN] = {0};
  if (a.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a)->sin_addr, buf, sizeof(buf));
  else if (a.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr, buf, sizeof(buf));
  return buf;
}

// The port in host byte order, or 0 for another address family.
int portOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port);
  return 0;
}

void append(TestGroupServer::Bytes& out, const TestGroupServer::Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

TestGroupServer::Bytes u32(uint32_t v) {
  TestGroupServer::Bytes b(4);
  rora::ByteWriter w(b.data(), b.size());
  w.writeUInt32(v);
  return b;
}

// The two extra bytes hold the length in front of the text, so a text of 8 bytes takes 10.
TestGroupServer::Bytes text16(const std::string& t) {
  TestGroupServer::Bytes b(2 + t.size());
  rora::ByteWriter w(b.data(), b.size());
  w.writeString16(t);
  return b;
}

}  // namespace

TestGroupServer::TestGroupServer(const std::string& host, int udpPort, int tcpPort) : relay_(host, udpPort, tcpPort) {
  // The hook keeps a pointer to this object, so the destructor takes it off again before the
  // members go.
  relay_.setPacketHook([this](const uint8_t* data, size_t length, int tcpIndex, const sockaddr_storage& from,
                              const TestRelay::SendFn& send) { return onPacket(data, length, tcpIndex, from, send); });
}

TestGroupServer::~TestGroupServer() {
  {
    // The flag is set under the lock, so the ticker cannot check it and then fall asleep past the
    // notification.
    std::lock_guard<std::mutex> g(mutex_);
    stopTicker_ = true;
    tickerWake_.notify_all();
  }
  // Joined without the lock: the ticker has to take mutex_ again to come out of its wait, and
  // would never end if it were held here.
  if (ticker_.joinable()) ticker_.join();
  relay_.setPacketHook(nullptr);
}

// Reads the flag from the RTP header extension of an audio packet: 1 or 0 when the element with id
// 2 is there, -1 when the packet is not audio RTP, is too short or has no such element. The first
// 5 bytes are the message type and the token; RTP starts after them.
int TestGroupServer::voiceFlag(const Packet& p) {
  if (p.msgType != 3 || p.raw.size() < 5 + 12) return -1;
  const uint8_t* rtp = p.raw.data() + 5;
  const size_t n = p.raw.size() - 5;
  // This bit says that a header extension follows; without it the bytes after the header are
  // sound.
  if (!(rtp[0] & 0x10)) return -1;
  // The low four bits count the contributing sources, 4 bytes each: with two of them the extension
  // starts at 12 + 8 = 20.
  size_t at = 12 + 4 * (rtp[0] & 0x0F);
  if (n < at + 4 || rtp[at] != 0xBE || rtp[at + 1] != 0xDE) return -1;
  // The extension gives its length in 32-bit words, so 00 02 means 8 bytes. It is cut to the
  // packet's end, so a false length cannot lead the loop outside.
  const size_t end = std::min(n, at + 4 + 4 * ((size_t(rtp[at + 2]) << 8) | rtp[at + 3]));
  for (at += 4; at < end;) {
    // A zero byte is padding between elements and has no length of its own.
    if (rtp[at] == 0) {
      ++at;
      continue;
    }
    // The length nibble holds one less than the number of data bytes: 0x20 is id 2 with one byte,
    // and a following 0x85 gives a flag of 1.
    const int id = rtp[at] >> 4, length = (rtp[at] & 0x0F) + 1;
    if (id == 15) break;
    if (id == 2 && at + 1 < end) return rtp[at + 1] & 0x80 ? 1 : 0;
    at += 1 + size_t(length);
  }
  return -1;
}

// A second call starts over with fresh forwarding state but keeps the running ticker.
void TestGroupServer::forwardLayers(const std::string& srtpKey) {
  std::lock_guard<std::mutex> g(mutex_);
  forwarding_ = std::make_unique<LayerForwarding>(srtpKey);
  // The new thread first takes mutex_, so it does not begin its work until this method has
  // returned.
  if (!ticker_.joinable()) ticker_ = std::thread([this] { tickLoop(); });
}

// Gives -1 while layer forwarding is off or the user is not a member.
int TestGroupServer::forwardedLayer(int32_t userId, int32_t senderId) const {
  std::lock_guard<std::mutex> g(mutex_);
  for (const auto& m : members_)
    if (m.userId == userId && forwarding_) return forwarding_->layerFor(m.token, static_cast<uint32_t>(senderId));
  return -1;
}

int TestGroupServer::sentLayer(int32_t userId) {
  std::lock_guard<std::mutex> g(mutex_);
  // The same clock and unit as in tickLoop() and onPacket(); times handed to the forwarder have to
  // be comparable.
  const int64_t now =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  for (const auto& m : members_)
    if (m.userId == userId && forwarding_) return forwarding_->sentLayer(m.token, now);
  return -1;
}

double TestGroupServer::linkEstimateKbps(int32_t userId) const {
  std::lock_guard<std::mutex> g(mutex_);
  for (const auto& m : members_)
    if (m.userId == userId && forwarding_) return forwarding_->estimateKbps(m.token);
  return 0;
}

// Wraps what the forwarder produced for the wire and sends it. The caller holds mutex_, and `send`
// must be one that can be called under it: the relay's own inside the hook, or the collecting one
// of tickLoop().
void TestGroupServer::sendOutsLocked(std::vector<LayerForwarding::Out>& outs, const TestRelay::SendFn& send,
                                     int delayMs) {
  for (auto& o : outs) {
    Member* m = memberByToken(o.token);
    // The forwarder knows receivers by token alone; one that is no longer a member is skipped.
    if (!m) continue;
    Bytes out;
    out.push_back(o.msgType);
    // RTCP carries the receiver's token after the type, a prefix of 5 bytes; RTP goes out with the
    // type byte alone.
    if (o.msgType == 5 || o.msgType == 15) {
      out.resize(5);
      rora::ByteWriter w(out.data() + 1, 4);
      w.writeInt32(o.token);
    }
    out.insert(out.end(), o.payload.begin(), o.payload.end());
    send(m->tcpIndex, m->address, std::move(out), delayMs);
    ++forwarded_;
  }
  // tickLoop() hands in the same vector on each round, so what was sent is taken out here.
  outs.clear();
}

void TestGroupServer::tickLoop() {
  // Sent after the lock is released: the relay's thread holds its own lock while it hands a packet
  // to this server.
  struct Pending {
    int tcpIndex;
    sockaddr_storage to;
    Bytes data;
  };
  std::vector<Pending> pending;
  // Only collects; the real sending waits until the lock is free. The delay is dropped because
  // ticks ask for none.
  const TestRelay::SendFn send = [&pending](int tcpIndex, const sockaddr_storage& to, Bytes data, int) {
    pending.push_back(Pending{tcpIndex, to, std::move(data)});
  };
  std::vector<LayerForwarding::Out> outs;
  std::unique_lock<std::mutex> g(mutex_);
  while (!stopTicker_) {
    // Lets go of mutex_ for up to 20 ms, the pace of the ticks; an early wake merely brings a tick
    // forward.
    tickerWake_.wait_for(g, std::chrono::milliseconds(20));
    if (stopTicker_ || !forwarding_) continue;
    const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    forwarding_->tick(now, outs);
    sendOutsLocked(outs, send, 0);
    if (pending.empty()) continue;
    g.unlock();
    for (Pending& p : pending) relay_.sendLater(p.tcpIndex, p.to, std::move(p.data), 0);
    pending.clear();
    // Taken again before the loop looks at stopTicker_, so a stop set during the sending is seen
    // at once.
    g.lock();
  }
}

std::string TestGroupServer::serverJson(int spTcp) const {
  // The TCP relay listens on its own port; the list carries the UDP address, so a TCP server
  // entry for this server is made by the test with the TCP port.
  return "{\"rtpaddr\":\"" + relay_.udpAddress() + "\",\"rtcpaddr\":\"" + relay_.udpAddress() +
         "\",\"spTcp\":" + std::to_string(spTcp) + "}";
}

// ---- scripting

void TestGroupServer::loseAudioRtpEvery(int n) {
  std::lock_guard<std::mutex> g(mutex_);
  // Zero or less turns the loss off. Packets are counted per sender, starting anew here: with n =
  // 3 each sender loses its 3rd, 6th and 9th packet.
  audioLossEvery_ = n > 0 ? n : 0;
  audioRtpSeen_.clear();
}

void TestGroupServer::loseVideoRtpEvery(int n) {
  std::lock_guard<std::mutex> g(mutex_);
  videoLossEvery_ = n > 0 ? n : 0;
  videoRtpSeen_.clear();
}

void TestGroupServer::dropNext(Kind kind, int n) {
  std::lock_guard<std::mutex> g(mutex_);
  // A positive n is used up packet by packet; a negative one is never counted down, so it drops
  // that kind until the script changes.
  scripts_[static_cast<int>(kind)].drop = n;
}
void TestGroupServer::setDelay(Kind kind, int ms) {
  std::lock_guard<std::mutex> g(mutex_);
  // Holds for answers to this kind and for what is passed on to others because of it, but not for
  // room updates or a handler's replies.
  scripts_[static_cast<int>(kind)].delayMs = ms;
}
void TestGroupServer::holdAnswers(Kind kind) {
  std::lock_guard<std::mutex> g(mutex_);
  // Keeps back only answers to the sender; what goes to other members still leaves.
  scripts_[static_cast<int>(kind)].hold = true;
}
void TestGroupServer::releaseAnswers(Kind kind) {
  std::vector<Held> out;
  {
    std::lock_guard<std::mutex> g(mutex_);
    scripts_[static_cast<int>(kind)].hold = false;
    // Moves the answers of this kind to the back. A stable partition keeps them in the order they
    // were given, and the other kinds in theirs.
    auto keep = std::stable_partition(held_.begin(), held_.end(), [kind](const Held& h) { return h.kind != kind; });
    std::move(keep, held_.end(), std::back_inserter(out));
    held_.erase(keep, held_.end());
  }
  // Sent with mutex_ released, each to the address its request came from, even if the member has
  // moved since.
  for (Held& h : out) relay_.sendLater(h.tcpIndex, h.to, std::move(h.data), 0);
}
void TestGroupServer::refuseInit(int code) {
  std::lock_guard<std::mutex> g(mutex_);
  // Any code but 0 refuses joins and goes into the answer's result field; 0 lets clients in again.
  refuseCode_ = code;
}
void TestGroupServer::setAutoRoomUpdates(bool on) {
  std::lock_guard<std::mutex> g(mutex_);
  autoRoomUpdates_ = on;
}
void TestGroupServer::setServerTime(uint32_t seconds, uint32_t fraction) {
  std::lock_guard<std::mutex> g(mutex_);
  ntpSeconds_ = seconds;
  ntpFraction_ = fraction;
}
void TestGroupServer::setHandler(uint16_t cmd, Handler handler) {
  std::lock_guard<std::mutex> g(mutex_);
  // Only packets that decode() files as Other get to a handler; one set for a command with a kind
  // of its own is not called.
  handlers_[cmd] = std::move(handler);
}
// Held answers are thrown away, not sent. Handlers, users refused over UDP, the server time and
// layer forwarding stay as they are.
void TestGroupServer::clearScript() {
  std::lock_guard<std::mutex> g(mutex_);
  for (auto& s : scripts_) s = Script();
  held_.clear();
  refuseCode_ = 0;
  audioLossEvery_ = 0;
  videoLossEvery_ = 0;
  autoRoomUpdates_ = true;
}

bool TestGroupServer::sendToMember(int32_t userId, const Bytes& data) {
  Member m;
  // findMember() hands out a copy and releases mutex_, so the relay is called without it.
  if (!findMember(userId, m)) return false;
  relay_.sendLater(m.tcpIndex, m.address, data, 0);
  return true;
}

// Concerns the user's control packets over UDP. They vanish before they are recorded or counted,
// while TCP and media still get through.
void TestGroupServer::refuseUdpOf(int32_t userId) {
  std::lock_guard<std::mutex> g(mutex_);
  udpRefused_.push_back(userId);
}

// False when the user is not a member or was last reached over UDP, which is a negative index.
bool TestGroupServer::pauseTcpReading(int32_t userId, int ms) {
  Member m;
  // The relay's lock is taken outside this server's (its packet hook holds it while it takes ours).
  if (!findMember(userId, m) || m.tcpIndex < 0) return false;
  return relay_.pauseTcpReading(m.tcpIndex, ms);
}

bool TestGroupServer::sendRoomUpdate(int32_t userId) {
  Member m;
  std::vector<uint32_t> ids;
  {
    std::lock_guard<std::mutex> g(mutex_);
    Member* p = memberById(userId);
    if (!p) return false;
    // Member and id list are copied under one lock, so the list fits the room the member is in at
    // that moment.
    m = *p;
    ids = roomIds(m.room);
  }
  relay_.sendLater(m.tcpIndex, m.address, roomUpdate(m.userId, m.token, ids), 0);
  return true;
}

// Sends the ids as given, whether or not they match the room, so a test can announce users who
// never joined.
bool TestGroupServer::sendRoomUpdate(int32_t userId, const std::vector<uint32_t>& ids, int32_t result) {
  Member m;
  if (!findMember(userId, m)) return false;
  relay_.sendLater(m.tcpIndex, m.address, roomUpdate(m.userId, m.token, ids, result), 0);
  return true;
}

bool TestGroupServer::sendClose(int32_t userId, int32_t partnerId, uint8_t reason) {
  Member m;
  if (!findMember(userId, m)) return false;
  relay_.sendLater(m.tcpIndex, m.address, close(partnerId, m.token, reason), 0);
  return true;
}

// ---- records

std::vector<TestGroupServer::Packet> TestGroupServer::received() const {
  std::lock_guard<std::mutex> g(mutex_);
  return received_;
}
std::vector<TestGroupServer::Packet> TestGroupServer::received(Kind kind) const {
  std::lock_guard<std::mutex> g(mutex_);
  std::vector<Packet> out;
  for (const auto& p : received_)
    if (p.kind == kind) out.push_back(p);
  return out;
}
int TestGroupServer::count(Kind kind) const {
  std::lock_guard<std::mutex> g(mutex_);
  return counts_[static_cast<int>(kind)];
}
// Counts from the last clearReceived(), so packets that came before the call count too, as do
// those a script dropped. False when the time runs out first.
bool TestGroupServer::waitForCount(Kind kind, int n, int timeoutMs) const {
  std::unique_lock<std::mutex> g(mutex_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs),
                           [&] { return counts_[static_cast<int>(kind)] >= n; });
}
// Counts end requests by the user id in their header, even when the token belongs to nobody.
int TestGroupServer::endRequests(int32_t userId, uint8_t subCmd) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = endRequests_.find({userId, subCmd});
  return it == endRequests_.end() ? 0 : it->second;
}
// Counts only requests whose token, user id and room number all fit one member; removals of others
// (sub-command 2) are left out.
int TestGroupServer::ownEndRequests(int32_t userId, uint8_t subCmd) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = ownEndRequests_.find({userId, subCmd});
  return it == ownEndRequests_.end() ? 0 : it->second;
}
void TestGroupServer::clearReceived() {
  std::lock_guard<std::mutex> g(mutex_);
  received_.clear();
  for (auto& c : counts_) c = 0;
  endRequests_.clear();
}
void TestGroupServer::setRecording(bool on) {
  std::lock_guard<std::mutex> g(mutex_);
  recording_ = on;
}
bool TestGroupServer::capture(const std::string& path) {
  auto writer = std::make_unique<PcapWriter>(path);
  // A file that cannot be opened leaves a running capture untouched.
  if (!writer->ok()) return false;
  std::lock_guard<std::mutex> g(mutex_);
  pcap_ = std::move(writer);
  return true;
}
bool TestGroupServer::stopCapture(int* error) {
  std::lock_guard<std::mutex> g(mutex_);
  // Without a capture the result is false and `error` is not written.
  if (!pcap_) return false;
  const bool ok = pcap_->close();
  // Read before the reset, which destroys the writer that holds it.
  if (error) *error = pcap_->error();
  pcap_.reset();
  return ok;
}
int TestGroupServer::forwardedCount() const {
  std::lock_guard<std::mutex> g(mutex_);
  return forwarded_;
}
std::vector<TestGroupServer::Member> TestGroupServer::members() const {
  std::lock_guard<std::mutex> g(mutex_);
  return members_;
}
bool TestGroupServer::findMember(int32_t userId, Member& out) const {
  std::lock_guard<std::mutex> g(mutex_);
  for (const auto& m : members_)
    if (m.userId == userId) {
      out = m;
      return true;
    }
  return false;
}

// The caller holds mutex_. The pointer leads into members_ and is void once a member is added or
// removed.
TestGroupServer::Member* TestGroupServer::memberByToken(int32_t token) {
  for (auto& m : members_)
    if (m.token == token) return &m;
  return nullptr;
}
TestGroupServer::Member* TestGroupServer::memberById(int32_t userId) {
  for (auto& m : members_)
    if (m.userId == userId) return &m;
  return nullptr;
}
// Ids in the order of the member list, the receiver of an update included. The caller holds
// mutex_.
std::vector<uint32_t> TestGroupServer::roomIds(const std::string& room) const {
  std::vector<uint32_t> ids;
  for (const auto& m : members_)
    if (m.room == room) ids.push_back(static_cast<uint32_t>(m.userId));
  return ids;
}

// ---- wire forms

TestGroupServer::Bytes TestGroupServer::responseHeader(int32_t userId, int32_t token, uint16_t cmd, uint8_t subCmd,
                                                       int32_t seq, uint8_t flag) {
  Bytes out(kGroupHeader);
  rora::ByteWriter w(out.data(), out.size());
  // Type 2 marks what the server sends; decode() reads this same header from clients under type 1.
  w.writeUInt8(2);
  w.writeUInt8(flag);
  w.writeInt32(0);
  w.writeInt32(seq);
  w.writeInt32(userId);
  w.writeInt32(token);
  w.writeUInt16(cmd);
  w.writeUInt8(subCmd);
  return out;
}

// A refusal ends after the result and keeps the token of the request, 25 bytes in all. A success
// carries the new token in both header and body: with a text of 14 characters it takes 21 + 12 +
// 16 = 49 bytes.
TestGroupServer::Bytes TestGroupServer::initAnswer(const Packet& r, int32_t result, int32_t value, int32_t token,
                                                   const std::string& text) {
  Bytes out = responseHeader(r.userId, result == 0 ? token : r.token, r.cmd, r.subCmd, r.seq, r.flag);
  append(out, u32(static_cast<uint32_t>(result)));
  if (result == 0) {
    append(out, u32(static_cast<uint32_t>(value)));
    append(out, u32(static_cast<uint32_t>(token)));
    append(out, text16(text));
  }
  return out;
}

// Repeats the request's sequence number, command and sub-command, so the client can match the
// answer to it.
TestGroupServer::Bytes TestGroupServer::resultAnswer(const Packet& r, int32_t result) {
  Bytes out = responseHeader(r.userId, r.token, r.cmd, r.subCmd, r.seq, r.flag);
  append(out, u32(static_cast<uint32_t>(result)));
  return out;
}

// No count is written: the ids run to the end of the packet, so three of them make 21 + 4 + 12 =
// 37 bytes.
TestGroupServer::Bytes TestGroupServer::roomUpdate(int32_t userId, int32_t token, const std::vector<uint32_t>& ids,
                                                   int32_t result) {
  Bytes out = responseHeader(userId, token, 50, 0);
  append(out, u32(static_cast<uint32_t>(result)));
  for (uint32_t id : ids) append(out, u32(id));
  return out;
}

// The header's user field names the one who went, not the receiver, and the reason travels as the
// sub-command. onPacket() uses 0 for leaving, 1 for a host who ends the meeting and 2 for a
// removal.
TestGroupServer::Bytes TestGroupServer::close(int32_t partnerId, int32_t token, uint8_t reason) {
  Bytes out = responseHeader(partnerId, token, 3, reason);
  append(out, u32(0));
  return out;
}

TestGroupServer::Bytes TestGroupServer::serverTime(int32_t userId, int32_t token, uint32_t seconds, uint32_t fraction) {
  Bytes out = responseHeader(userId, token, 33, 15);
  append(out, u32(0));
  Bytes body = u32(seconds);
  append(body, u32(fraction));
  // The two halves of the time travel as a text field of 8 raw bytes, so zero bytes may occur in
  // it.
  append(out, text16(std::string(body.begin(), body.end())));
  return out;
}

// Fills `p` from a client's packet and picks its kind. False means that a field was cut short or a
// fixed part did not fit, and onPacket() then ignores the packet.
bool TestGroupServer::decode(const uint8_t* data, size_t length, Packet& p) {
  if (!data || length == 0) return false;
  p.raw.assign(data, data + length);
  p.msgType = data[0];
  // Audio RTP and RTCP are 3 and 5, video RTP and RTCP 13 and 15. The token follows the type
  // directly, so anything accepted here has at least 5 bytes.
  if (p.msgType == 3 || p.msgType == 5 || p.msgType == 13 || p.msgType == 15) {
    rora::ByteReader r(data + 1, length - 1);
    p.kind = Kind::Media;
    return r.readInt32(p.token);
  }
  // Other types are let through unread, with just the raw bytes and the type filled in.
  if (p.msgType != 1) {
    p.kind = Kind::Other;
    return true;
  }
  rora::ByteReader r(data + 1, length - 1);
  int32_t reserved = 0;
  if (!(r.readUInt8(p.flag) && r.readInt32(reserved) && r.readInt32(p.seq) && r.readInt32(p.userId) &&
        r.readInt32(p.token) && r.readUInt16(p.cmd) && r.readUInt8(p.subCmd)))
    return false;
  int32_t skip = 0;
  switch (p.cmd) {
    case 5:
      p.kind = Kind::Echo;
      return r.readString16(p.text2);
    case 11:
    case 12:
    case 51:
      p.kind = p.cmd == 51 ? Kind::KeepAlive : Kind::Init;
      // The meeting form of joining and keep-alive: room number, three single bytes and the room's
      // text.
      if ((p.cmd == 12 && p.subCmd == 6) || (p.cmd == 51 && p.subCmd == 0)) {
        uint8_t host = 0, platform = 0, loopback = 0;
        p.meeting = true;
        if (!(r.readInt32(p.value) && r.readUInt8(host) && r.readUInt8(platform) && r.readUInt8(loopback) &&
              r.readString16(p.text1)))
          return false;
        p.host = host != 0;
        p.clientByte = platform;
        p.debugLoopback = loopback != 0;
        // Then the text when there is one, and the body's two zero bytes.
        if (r.remaining() > 2 && !r.readString16(p.text2)) return false;
        // With exactly two bytes left there is no second text and these are the closing zeros.
        // Another value, or a byte too many, makes the whole packet fail.
        uint8_t zero1 = 1, zero2 = 1;
        return r.readUInt8(zero1) && r.readUInt8(zero2) && zero1 == 0 && zero2 == 0 && r.remaining() == 0;
      }
      // The plain form: two numbers that are not kept, the room's text and perhaps a second one.
      if (!(r.readInt32(skip) && r.readInt32(skip) && r.readString16(p.text1))) return false;
      if (r.remaining() > 0 && !r.readString16(p.text2)) return false;
      return true;
    case 14:
      p.kind = Kind::ChangeAddress;
      return r.readString16(p.text1);
    case 3:
      p.kind = Kind::End;
      return r.readInt32(p.value);
    case 32:
      p.kind = Kind::Relayed;
      if (p.subCmd == 12 || p.subCmd == 13) return r.readString16(p.text2);
      // Optional: a text that cannot be read does not fail the packet, which is passed on from its
      // raw bytes anyway.
      if (r.remaining() >= 4) r.readString32(p.text2);
      return true;
    case 33:
      p.kind = Kind::ServerTime;
      return true;
    default:
      p.kind = Kind::Other;
      return true;
  }
}

// ---- serving (relay thread)

// A member behind a NAT whose mapping moved is sent to where its packets now come from. Only
// packets of its RTP socket count: RTCP may leave from a socket of its own.
void TestGroupServer::followMemberLocked(Member& m, const Packet& p, int tcpIndex, const sockaddr_storage& from) {
  if (p.kind == Kind::Media && p.msgType != 3 && p.msgType != 13) return;
  TestRelay::followUdpSender(m.tcpIndex, m.address, tcpIndex, from);
}

// Tells everyone in the room, a newcomer too, each with their own id and token in the header.
// These go out at once, past the scripted delays and holds. The caller holds mutex_.
void TestGroupServer::roomUpdatesLocked(const std::string& room, const TestRelay::SendFn& send) {
  const std::vector<uint32_t> ids = roomIds(room);
  for (const auto& m : members_)
    if (m.room == room) send(m.tcpIndex, m.address, roomUpdate(m.userId, m.token, ids), 0);
}

bool TestGroupServer::onPacket(const uint8_t* data, size_t length, int tcpIndex, const sockaddr_storage& from,
                               const TestRelay::SendFn& send) {
  Packet p;
  if (!decode(data, length, p)) return true;  // not a client's packet: ignored
  p.tcp = tcpIndex >= 0;
  p.from = from;
  p.fromHost = hostOf(from);
  p.fromPort = portOf(from);
  // Copied out and called after mutex_ is released; a handler that asks for count() or received()
  // would otherwise lock it twice on one thread.
  Handler handler;
  Bytes forHandler;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (tcpIndex < 0 && p.msgType == 1 &&
        std::find(udpRefused_.begin(), udpRefused_.end(), p.userId) != udpRefused_.end())
      return true;
    // Recorded and counted before the script can drop it, so a test sees a request that got no
    // answer.
    if (recording_) received_.push_back(p);
    ++counts_[static_cast<int>(p.kind)];
    if (p.kind == Kind::End) ++endRequests_[{p.userId, p.subCmd}];
    changed_.notify_all();
    Script& s = scripts_[static_cast<int>(p.kind)];
    if (s.drop != 0) {
      if (s.drop > 0) --s.drop;
      return true;
    }
    const int delay = s.delayMs;
    // Replies to the sender go through here, to be held or delayed. A held one keeps the address
    // it would have gone to.
    auto answer = [&](Bytes bytes) {
      if (s.hold) held_.push_back(Held{p.kind, tcpIndex, from, std::move(bytes)});
      else send(tcpIndex, from, std::move(bytes), delay);
    };
    switch (p.kind) {
      case Kind::Echo:
        answer(p.raw);
        return true;
      case Kind::Init: {
        // Checked before the member list is touched, so a refused client does not become a member.
        if (refuseCode_ != 0) {
          answer(initAnswer(p, refuseCode_, 0, 0, ""));
          return true;
        }
        // A known user who joins again keeps the token but takes over the new room, address and
        // transport; the room hears of a first join only.
        Member* m = memberById(p.userId);
        const bool joined = !m;
        if (!m) {
          // Command 11 always makes a host; with 12 the host byte decides.
          members_.push_back(Member{p.userId, nextToken_++, p.text1, p.value, p.cmd == 11 || p.host, tcpIndex, from});
          m = &members_.back();
        }
        m->room = p.text1;
        m->roomId = p.value;
        m->tcpIndex = tcpIndex;
        m->address = from;
        // The text tells the client its own address as seen from here, host and port parted by a
        // bar.
        answer(initAnswer(p, 0, p.userId, m->token, p.fromHost + "|" + std::to_string(p.fromPort)));
        if (joined && autoRoomUpdates_) roomUpdatesLocked(m->room, send);
        return true;
      }
      case Kind::KeepAlive: {
        // A meeting client moving here from another server sends its keep-alive with the old
        // server's token: it joins with the init answer (12/6).
        Member* known = memberByToken(p.token);
        const bool moving = p.meeting && !known;
        // A plain keep-alive is answered with 0 even when its token is unknown; only the meeting
        // form can join this way.
        if (!moving) {
          if (known) followMemberLocked(*known, p, tcpIndex, from);
          answer(resultAnswer(p, 0));
          return true;
        }
        // A copy with the command changed, so the answer's header says 12/6 while the sequence
        // number stays that of the keep-alive.
        Packet asInit = p;
        asInit.cmd = 12;
        asInit.subCmd = 6;
        if (refuseCode_ != 0) {
          answer(initAnswer(asInit, refuseCode_, 0, 0, ""));
          return true;
        }
        members_.push_back(Member{p.userId, nextToken_++, p.text1, p.value, p.host, tcpIndex, from});
        answer(initAnswer(asInit, 0, p.userId, members_.back().token, p.fromHost + "|" + std::to_string(p.fromPort)));
        return true;
      }
      case Kind::ChangeAddress:
        // The member is now reached where this packet came from, be it UDP or TCP.
        if (Member* m = memberByToken(p.token)) {
          m->address = from;
          m->tcpIndex = tcpIndex;
        }
        answer(resultAnswer(p, 0));
        return true;
      case Kind::End: {
        Member* m = memberByToken(p.token);
        if (!m) return true;
        if (p.subCmd != 2 && m->userId == p.userId && m->roomId == p.value) ++ownEndRequests_[{p.userId, p.subCmd}];
        if (p.subCmd == 2) {
          // A host removes the member named in the header: everyone in the room, the removed
          // member too, hears of it with reason 2.
          Member* kicked = memberById(p.userId);
          // Only a host may remove, and only somebody in the same room.
          if (!m->host || !kicked || kicked->room != m->room) return true;
          const Member gone = *kicked;
          if (forwarding_) forwarding_->forget(gone.token);
          for (const auto& o : members_)
            if (o.room == gone.room) send(o.tcpIndex, o.address, close(gone.userId, o.token, 2), delay);
          members_.erase(members_.begin() + (kicked - members_.data()));
          return true;
        }
        // A copy, because erasing shifts the list and `m` would then point at another member or
        // past the end.
        const Member gone = *m;
        if (forwarding_) forwarding_->forget(gone.token);
        if (p.subCmd == 1 && gone.host) {
          // The host ends the meeting for everybody.
          for (const auto& o : members_)
            if (o.room == gone.room && o.userId != gone.userId)
              send(o.tcpIndex, o.address, close(gone.userId, o.token, 1), delay);
          members_.erase(std::remove_if(members_.begin(), members_.end(),
                                        [&](const Member& o) { return o.room == gone.room; }),
                         members_.end());
          return true;
        }
        // Erased before the others are told, so the one who left gets neither the close nor the
        // room update.
        members_.erase(members_.begin() + (m - members_.data()));
        for (const auto& o : members_)
          if (o.room == gone.room) send(o.tcpIndex, o.address, close(gone.userId, o.token, 0), delay);
        if (autoRoomUpdates_) roomUpdatesLocked(gone.room, send);
        return true;
      }
      case Kind::Relayed: {
        Member* m = memberByToken(p.token);
        if (!m) return true;
        followMemberLocked(*m, p, tcpIndex, from);
        // Sub-command 13 also feeds the layer choice, and still goes on to the room like the rest.
        if (forwarding_ && p.subCmd == 13) forwarding_->onRequests(m->token, p.text2);
        for (const auto& o : members_) {
          if (o.room != m->room || o.userId == m->userId) continue;
          Bytes out = p.raw;
          // The token sits behind type, flag and three 32-bit fields, 1 + 1 + 12 = 14 bytes in.
          // Each receiver gets its own token there, while the sender's user id stays.
          rora::ByteWriter w(out.data() + 14, 4);
          w.writeInt32(o.token);
          send(o.tcpIndex, o.address, std::move(out), delay);
        }
        return true;
      }
      case Kind::ServerTime:
        if (p.subCmd == 15) answer(serverTime(p.userId, p.token, ntpSeconds_, ntpFraction_));
        return true;
      case Kind::Media: {
        Member* m = memberByToken(p.token);
        if (!m) return true;
        followMemberLocked(*m, p, tcpIndex, from);
        // Lost packets have already been recorded and counted, but they reach neither the capture
        // nor the other members.
        if (p.msgType == 3 && audioLossEvery_ > 0 && ++audioRtpSeen_[p.token] % audioLossEvery_ == 0) return true;
        if (p.msgType == 13 && videoLossEvery_ > 0 && ++videoRtpSeen_[p.token] % videoLossEvery_ == 0) return true;
        if (pcap_ && p.raw.size() > 5) {
          // A port for each type keeps the four streams apart in the capture. The source port
          // tells the sender by place in the list: the third member has 41002.
          const uint16_t to = p.msgType == 3 ? 5004 : p.msgType == 5 ? 5005 : p.msgType == 13 ? 5006 : 5007;
          // Wall-clock time for the capture's stamps; the forwarder below runs on the steady
          // clock.
          const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
          pcap_->addUdp(Bytes(p.raw.begin() + 5, p.raw.end()), static_cast<uint16_t>(41000 + (m - members_.data())),
                        to, us);
        }
        // With layer forwarding on, the forwarder decides what each receiver gets, and the plain
        // copying below is skipped.
        if (forwarding_ && p.raw.size() > 5) {
          std::vector<int32_t> to;
          for (const auto& o : members_)
            if (o.room == m->room && o.userId != m->userId) to.push_back(o.token);
          const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
          std::vector<LayerForwarding::Out> outs;
          const bool video = p.msgType == 13 || p.msgType == 15;
          if (p.msgType == 3 || p.msgType == 13)
            forwarding_->onRtp(m->token, video, p.raw.data() + 5, p.raw.size() - 5, now, to, outs);
          else
            forwarding_->onRtcp(m->token, video, p.raw.data() + 5, p.raw.size() - 5, now, to, outs);
          sendOutsLocked(outs, send, delay);
          return true;
        }
        for (const auto& o : members_) {
          if (o.room != m->room || o.userId == m->userId) continue;
          Bytes out;
          // RTP loses its token on the way: 3 becomes 4 and 13 becomes 14, so 100 bytes of RTP
          // come in as 105 and leave as 101. RTCP keeps its type and gets the receiver's token.
          if (p.msgType == 3 || p.msgType == 13) {
            out.push_back(p.msgType == 3 ? 4 : 14);
            out.insert(out.end(), p.raw.begin() + 5, p.raw.end());
          } else {
            out = p.raw;
            rora::ByteWriter w(out.data() + 1, 4);
            w.writeInt32(o.token);
          }
          send(o.tcpIndex, o.address, std::move(out), delay);
          ++forwarded_;
        }
        return true;
      }
      default: {
        auto it = handlers_.find(p.cmd);
        if (it == handlers_.end()) return true;
        handler = it->second;
        break;
      }
    }
  }
  // A handler's replies leave at once, as often as it calls this; drops apply before it runs, but
  // delay and hold do not.
  const Reply reply = [&](const Bytes& bytes) { send(tcpIndex, from, bytes, 0); };
  handler(p, reply);
  return true;
}

}  // namespace testing_support
