#include "tests/support/relay/test_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "rora/network/byte_io.h"

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kMaxFrame = 1500;
constexpr size_t kHeader = 21;

bool isMediaType(uint8_t t) { return t == 3 || t == 5 || t == 7 || t == 13 || t == 15; }

std::string addressText(const sockaddr_storage& a) {
  char buf[INET6_ADDRSTRLEN] = {0};
  if (a.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a)->sin_addr, buf, sizeof(buf));
  else if (a.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr, buf, sizeof(buf));
  return buf;
}

int portOfAddress(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port);
  return 0;
}

socklen_t lengthOf(const sockaddr_storage& a) {
  return a.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

int bindSocket(int family, int type, const std::string& host, int port, int& boundPort) {
  int fd = socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_storage a{};
  if (family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr);
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &v4->sin_addr);
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), lengthOf(a)) != 0 || (type == SOCK_STREAM && listen(fd, 16) != 0)) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  boundPort = portOfAddress(a);
  return fd;
}

TestRelay::Bytes header(const TestRelay::Packet& r, int32_t token) {
  TestRelay::Bytes out(kHeader);
  rora::ByteWriter w(out.data(), out.size());
  w.writeUInt8(2);
  w.writeUInt8(r.flag);
  w.writeInt32(0);
  w.writeInt32(r.seq);
  w.writeInt32(r.userId);
  w.writeInt32(token);
  w.writeUInt16(r.cmd);
  w.writeUInt8(r.subCmd);
  return out;
}

}  // namespace

TestRelay::TestRelay(const std::string& host, int udpPort, int tcpPort) : host_(host) {
  family_ = host.find(':') != std::string::npos ? AF_INET6 : AF_INET;
  udpFd_ = bindSocket(family_, SOCK_DGRAM, host, udpPort, udpPort_);
  listenFd_ = bindSocket(family_, SOCK_STREAM, host, tcpPort, tcpPort_);
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
  }
  if (ok()) thread_ = std::thread([this] { loop(); });
}

TestRelay::~TestRelay() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  if (pcap_) pcap_->close();
  for (auto& c : connections_)
    if (c.fd >= 0) close(c.fd);
  for (int fd : {udpFd_, listenFd_, wakeRead_, wakeWrite_})
    if (fd >= 0) close(fd);
}

std::string TestRelay::udpAddress() const { return host_ + ":" + std::to_string(udpPort_); }
std::string TestRelay::tcpAddress() const { return host_ + ":" + std::to_string(tcpPort_); }

std::string TestRelay::serverJson(int sent, int recv, int rtt, int spTcp) const {
  return "{\"rtpaddr\":\"" + udpAddress() + "\",\"rtcpaddr\":\"" + udpAddress() + "\",\"sent\":" +
         std::to_string(sent) + ",\"recv\":" + std::to_string(recv) + ",\"rtt\":" + std::to_string(rtt) +
         ",\"spTcp\":" + std::to_string(spTcp) + "}";
}

void TestRelay::wake() {
  if (wakeWrite_ >= 0) {
    char c = 1;
    (void)!write(wakeWrite_, &c, 1);
  }
}

void TestRelay::dropNext(Kind kind, int n) {
  std::lock_guard<std::mutex> g(mutex_);
  scripts_[static_cast<int>(kind)].drop = n;
}
void TestRelay::setDelay(Kind kind, int ms) {
  std::lock_guard<std::mutex> g(mutex_);
  scripts_[static_cast<int>(kind)].delayMs = ms;
}
void TestRelay::setReorder(Kind kind, bool on) {
  std::lock_guard<std::mutex> g(mutex_);
  scripts_[static_cast<int>(kind)].reorder = on;
}
void TestRelay::setRateLimit(bool fromCaller, int kbps, int queueMs) {
  std::lock_guard<std::mutex> g(mutex_);
  RateLimit& limit = rateLimits_[fromCaller ? 1 : 0];
  limit.kbps = kbps;
  limit.queueMs = queueMs;
  limit.free = Clock::now();
}
void TestRelay::refuseInit(int code) {
  std::lock_guard<std::mutex> g(mutex_);
  refuseCode_ = code;
}
void TestRelay::setAnswerRelayPings(bool on) {
  std::lock_guard<std::mutex> g(mutex_);
  answerRelayPings_ = on;
}
void TestRelay::clearScript() {
  std::lock_guard<std::mutex> g(mutex_);
  for (auto& s : scripts_) s = Script();
  for (auto& l : rateLimits_) l = RateLimit();
  refuseCode_ = 0;
  answerRelayPings_ = false;
}

std::vector<TestRelay::Packet> TestRelay::received() const {
  std::lock_guard<std::mutex> g(mutex_);
  return received_;
}
std::vector<TestRelay::Packet> TestRelay::received(Kind kind) const {
  std::lock_guard<std::mutex> g(mutex_);
  std::vector<Packet> out;
  for (const auto& p : received_)
    if (p.kind == kind) out.push_back(p);
  return out;
}
int TestRelay::count(Kind kind) const {
  std::lock_guard<std::mutex> g(mutex_);
  return counts_[static_cast<int>(kind)];
}
bool TestRelay::waitForCount(Kind kind, int n, int timeoutMs) const {
  std::unique_lock<std::mutex> g(mutex_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return counts_[static_cast<int>(kind)] >= n; });
}
void TestRelay::clearReceived() {
  std::lock_guard<std::mutex> g(mutex_);
  received_.clear();
  for (auto& c : counts_) c = 0;
}
bool TestRelay::capture(const std::string& path) {
  auto writer = std::make_unique<PcapWriter>(path);
  if (!writer->ok()) return false;
  std::lock_guard<std::mutex> g(mutex_);
  pcap_ = std::move(writer);
  return true;
}
bool TestRelay::stopCapture(int* error) {
  std::lock_guard<std::mutex> g(mutex_);
  if (!pcap_) return false;
  const bool ok = pcap_->close();
  if (error) *error = pcap_->error();
  pcap_.reset();
  return ok;
}
int TestRelay::relayedCount() const {
  std::lock_guard<std::mutex> g(mutex_);
  return relayed_;
}
int TestRelay::relayedRtpCount() const {
  int n = 0;
  for (bool fromCaller : {true, false}) n += relayedCount(3, fromCaller) + relayedCount(13, fromCaller);
  return n;
}
int TestRelay::relayedCount(uint8_t msgType, bool fromCaller) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = relayedByType_.find({msgType, fromCaller});
  return it == relayedByType_.end() ? 0 : it->second;
}
void TestRelay::setRecording(bool on) {
  std::lock_guard<std::mutex> g(mutex_);
  recording_ = on;
}

bool TestRelay::sendUdp(const sockaddr_storage& to, const Bytes& data) {
  return sendto(udpFd_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), lengthOf(to)) ==
         static_cast<ssize_t>(data.size());
}

TestRelay::Bytes TestRelay::initResponse(const Packet& r, int32_t result, int32_t token, const std::string& text) {
  Bytes out = header(r, token);
  Bytes body(14 + text.size());
  rora::ByteWriter w(body.data(), body.size());
  w.writeUInt32(static_cast<uint32_t>(result));
  if (result == 0) {
    w.writeInt32(r.callId);
    w.writeInt32(token);
    w.writeString16(text);
  }
  body.resize(w.written());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TestRelay::Bytes TestRelay::simpleResponse(const Packet& r, int32_t result) {
  Bytes out = header(r, r.token);
  uint8_t code[4];
  rora::ByteWriter w(code, 4);
  w.writeUInt32(static_cast<uint32_t>(result));
  out.insert(out.end(), code, code + 4);
  return out;
}

bool TestRelay::decode(const uint8_t* data, size_t length, Packet& p) {
  if (!data || length == 0) return false;
  p.raw.assign(data, data + length);
  p.msgType = data[0];
  if (isMediaType(p.msgType)) {
    rora::ByteReader r(data + 1, length - 1);
    p.kind = Kind::Media;
    return r.readInt32(p.token);
  }
  if (p.msgType != 1) {
    p.kind = Kind::Other;
    return true;
  }
  rora::ByteReader r(data + 1, length - 1);
  int32_t reserved = 0;
  if (!(r.readUInt8(p.flag) && r.readInt32(reserved) && r.readInt32(p.seq) && r.readInt32(p.userId) &&
        r.readInt32(p.token) && r.readUInt16(p.cmd) && r.readUInt8(p.subCmd)))
    return false;
  switch (p.cmd) {
    case 5:
      p.kind = Kind::Echo;
      return true;
    case 2:
    case 14:
      p.kind = p.cmd == 2 ? Kind::Ping : Kind::ChangeAddress;
      return r.readString16(p.text);
    case 3:
      p.kind = Kind::EndCall;
      return r.readInt32(p.callId);
    case 11:
    case 12:
      p.kind = Kind::Init;
      return r.readInt32(p.callId) && r.readInt32(p.partnerId) && r.readString16(p.text);
    case 32:
      p.kind = Kind::Relayed;
      return true;
    default:
      p.kind = Kind::Other;
      return true;
  }
}

void TestRelay::followUdpSender(int& tcpIndex, sockaddr_storage& address, int fromTcpIndex,
                                const sockaddr_storage& from) {
  if (tcpIndex >= 0 || fromTcpIndex >= 0 || from.ss_family != address.ss_family) return;
  address = from;
}

TestRelay::Client* TestRelay::clientByToken(int32_t token) {
  for (auto& c : clients_)
    if (c.token == token) return &c;
  return nullptr;
}

TestRelay::Client* TestRelay::partnerOf(int32_t token) {
  Client* me = clientByToken(token);
  if (!me) return nullptr;
  for (auto& c : clients_)
    if (c.token != token && c.callId == me->callId && c.caller != me->caller) return &c;
  return nullptr;
}

void TestRelay::sendNow(int tcpIndex, const sockaddr_storage& to, const Bytes& data) {
  if (tcpIndex < 0) {
    sendUdp(to, data);
    return;
  }
  if (static_cast<size_t>(tcpIndex) >= connections_.size() || connections_[static_cast<size_t>(tcpIndex)].fd < 0)
    return;
  Bytes frame(4 + data.size());
  const uint32_t size = static_cast<uint32_t>(frame.size());
  for (int i = 0; i < 4; ++i) frame[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
  std::copy(data.begin(), data.end(), frame.begin() + 4);
  (void)!::send(connections_[static_cast<size_t>(tcpIndex)].fd, frame.data(), frame.size(), MSG_NOSIGNAL);
}

// Called with mutex_ held; applies delay and reorder of the packet's kind.
void TestRelay::reply(const Packet& p, int tcpIndex, const sockaddr_storage& to, Bytes data,
                      Clock::duration extra) {
  const Script& s = scripts_[static_cast<int>(p.kind)];
  auto out = std::make_unique<Outgoing>(Outgoing{Clock::now() + std::chrono::milliseconds(s.delayMs) + extra,
                                                 tcpIndex, to, std::move(data)});
  if (s.reorder) {
    auto it = held_.find(static_cast<int>(p.kind));
    if (it == held_.end() || !it->second) {
      held_[static_cast<int>(p.kind)] = std::move(out);
      return;
    }
    outgoing_.push_back(*out);
    outgoing_.back().due = out->due;
    outgoing_.push_back(*it->second);
    outgoing_.back().due = out->due;
    held_.erase(it);
    return;
  }
  outgoing_.push_back(std::move(*out));
}

void TestRelay::setPacketHook(PacketHook hook) {
  std::lock_guard<std::mutex> g(mutex_);
  hook_ = std::move(hook);
}

void TestRelay::sendLater(int tcpIndex, const sockaddr_storage& to, Bytes data, int delayMs) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    outgoing_.push_back(Outgoing{Clock::now() + std::chrono::milliseconds(delayMs), tcpIndex, to, std::move(data)});
  }
  wake();
}

bool TestRelay::limitTcpBuffers(int mss, int receiveBytes) {
  // Accepted sockets take both from the listening one.
  return setsockopt(listenFd_, IPPROTO_TCP, TCP_MAXSEG, &mss, sizeof(mss)) == 0 &&
         setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof(receiveBytes)) == 0;
}

bool TestRelay::pauseTcpReading(int tcpIndex, int ms) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (tcpIndex < 0 || static_cast<size_t>(tcpIndex) >= connections_.size() ||
        connections_[static_cast<size_t>(tcpIndex)].fd < 0)
      return false;
    connections_[static_cast<size_t>(tcpIndex)].pausedUntil = Clock::now() + std::chrono::milliseconds(ms);
  }
  wake();
  return true;
}

void TestRelay::onPacket(const uint8_t* data, size_t length, int tcpIndex, const sockaddr_storage& from) {
  std::lock_guard<std::mutex> g(mutex_);
  if (hook_) {
    const SendFn send = [this](int index, const sockaddr_storage& to, Bytes bytes, int delayMs) {
      outgoing_.push_back(Outgoing{Clock::now() + std::chrono::milliseconds(delayMs), index, to, std::move(bytes)});
    };
    if (hook_(data, length, tcpIndex, from, send)) return;
  }
  Packet p;
  if (!decode(data, length, p)) return;  // not a packet of a client: ignored
  p.tcp = tcpIndex >= 0;
  p.from = from;
  p.fromPort = portOfAddress(from);
  if (recording_) received_.push_back(p);
  ++counts_[static_cast<int>(p.kind)];
  changed_.notify_all();
  Script& s = scripts_[static_cast<int>(p.kind)];
  if (s.drop != 0) {
    if (s.drop > 0) --s.drop;
    return;
  }
  // Packets sent from the client's RTP socket (RTCP may leave from a socket of its own).
  const bool fromRtpSocket = p.kind == Kind::Ping || p.kind == Kind::Relayed ||
                             (p.kind == Kind::Media && (p.msgType == 3 || p.msgType == 7 || p.msgType == 13));
  if (fromRtpSocket)
    if (Client* c = clientByToken(p.token)) followUdpSender(c->tcpIndex, c->address, tcpIndex, from);
  switch (p.kind) {
    case Kind::Echo:
      reply(p, tcpIndex, from, p.raw);
      break;
    case Kind::Init: {
      if (refuseCode_ != 0) {
        reply(p, tcpIndex, from, initResponse(p, refuseCode_, 0, ""));
        break;
      }
      const bool caller = p.cmd == 11;
      Client* c = nullptr;
      for (auto& e : clients_)
        if (e.callId == p.callId && e.caller == caller && e.tcpIndex == tcpIndex) c = &e;
      if (!c) {
        clients_.push_back(Client{tcpIndex, from, nextToken_++, p.callId, caller});
        c = &clients_.back();
      }
      c->address = from;
      const std::string seen = addressText(from) + "|" + std::to_string(portOfAddress(from));
      reply(p, tcpIndex, from, initResponse(p, 0, c->token, seen));
      break;
    }
    case Kind::Ping:
      reply(p, tcpIndex, from, simpleResponse(p, 0));
      break;
    case Kind::ChangeAddress:
      if (Client* c = clientByToken(p.token)) {
        c->address = from;
        c->tcpIndex = tcpIndex;
      }
      reply(p, tcpIndex, from, simpleResponse(p, 0));
      break;
    case Kind::EndCall:
      reply(p, tcpIndex, from, simpleResponse(p, 0));
      clients_.erase(std::remove_if(clients_.begin(), clients_.end(), [&](const Client& c) { return c.token == p.token; }),
                     clients_.end());
      break;
    case Kind::Relayed:
      if (p.subCmd == 11 && answerRelayPings_) {
        Bytes pong = p.raw;
        if (pong.size() > 20) pong[20] = 16;
        reply(p, tcpIndex, from, pong);
      } else if (Client* partner = partnerOf(p.token)) {
        reply(p, partner->tcpIndex, partner->address, p.raw);
      }
      break;
    case Kind::Media:
      if (Client* partner = partnerOf(p.token)) {
        Bytes out;
        const uint8_t t = p.msgType;
        if (t == 3 || t == 13 || t == 7) {
          out.push_back(t == 3 ? 4 : t == 13 ? 14 : 7);
          out.insert(out.end(), p.raw.begin() + 5, p.raw.end());
        } else {
          out = p.raw;
        }
        const Client* me = clientByToken(p.token);
        Clock::duration wait{};
        RateLimit& limit = rateLimits_[me && me->caller ? 1 : 0];
        if (limit.kbps > 0) {
          const auto now = Clock::now();
          const auto start = std::max(now, limit.free);
          if (start - now > std::chrono::milliseconds(limit.queueMs)) break;  // the queue is full
          limit.free = start + std::chrono::microseconds(int64_t(p.raw.size()) * 8000 / limit.kbps);
          wait = limit.free - now;
        }
        reply(p, partner->tcpIndex, partner->address, out, wait);
        ++relayed_;
        ++relayedByType_[{t, me && me->caller}];
        if (pcap_) {
          const uint16_t port = t == 3 ? 5004 : t == 5 ? 5005 : t == 13 ? 5006 : t == 15 ? 5007 : 5008;
          const int64_t us =
              std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
          pcap_->addUdp(Bytes(p.raw.begin() + 5, p.raw.end()), me && me->caller ? 41000 : 42000, port, us);
        }
      }
      break;
    default:
      break;
  }
}

void TestRelay::readTcp(size_t index) {
  Connection& c = connections_[index];
  uint8_t buf[4096];
  ssize_t n = recv(c.fd, buf, sizeof(buf), 0);
  if (n <= 0) {
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      close(c.fd);
      c.fd = -1;
    }
    return;
  }
  c.buffer.insert(c.buffer.end(), buf, buf + n);
  sockaddr_storage peer{};
  socklen_t len = sizeof(peer);
  getpeername(c.fd, reinterpret_cast<sockaddr*>(&peer), &len);
  while (c.buffer.size() >= 4) {
    const uint32_t size = c.buffer[0] | (c.buffer[1] << 8) | (c.buffer[2] << 16) | (static_cast<uint32_t>(c.buffer[3]) << 24);
    if (size < 5 || size > kMaxFrame) {  // not our framing: drop the connection
      close(c.fd);
      c.fd = -1;
      c.buffer.clear();
      return;
    }
    if (c.buffer.size() < size) return;
    Bytes packet(c.buffer.begin() + 4, c.buffer.begin() + size);
    c.buffer.erase(c.buffer.begin(), c.buffer.begin() + size);
    onPacket(packet.data(), packet.size(), static_cast<int>(index), peer);
  }
}

void TestRelay::loop() {
  for (;;) {
    int timeoutMs = 200;
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (stopping_) return;
      const auto now = Clock::now();
      std::vector<Outgoing> due;
      for (auto it = outgoing_.begin(); it != outgoing_.end();) {
        if (it->due <= now) {
          due.push_back(std::move(*it));
          it = outgoing_.erase(it);
        } else {
          auto left = std::chrono::duration_cast<std::chrono::milliseconds>(it->due - now).count() + 1;
          timeoutMs = std::min<int>(timeoutMs, static_cast<int>(left));
          ++it;
        }
      }
      for (const auto& o : due) sendNow(o.tcpIndex, o.to, o.data);
      if (!outgoing_.empty()) timeoutMs = std::max(timeoutMs, 1);
    }
    std::vector<pollfd> fds;
    fds.push_back({wakeRead_, POLLIN, 0});
    fds.push_back({udpFd_, POLLIN, 0});
    fds.push_back({listenFd_, POLLIN, 0});
    std::vector<size_t> tcpIndexes;
    {
      std::lock_guard<std::mutex> g(mutex_);
      const auto now = Clock::now();
      for (size_t i = 0; i < connections_.size(); ++i) {
        if (connections_[i].fd < 0) continue;
        // A paused connection is not watched at all (a reset would be reported at once, again
        // and again) until its pause ends.
        if (connections_[i].pausedUntil > now) {
          const auto left =
              std::chrono::duration_cast<std::chrono::milliseconds>(connections_[i].pausedUntil - now).count() + 1;
          timeoutMs = std::min<int>(timeoutMs, static_cast<int>(left));
          continue;
        }
        fds.push_back({connections_[i].fd, POLLIN, 0});
        tcpIndexes.push_back(i);
      }
    }
    if (poll(fds.data(), fds.size(), timeoutMs) <= 0) continue;
    if (fds[0].revents) {
      char drain[64];
      while (read(wakeRead_, drain, sizeof(drain)) > 0) {
      }
    }
    if (fds[1].revents & POLLIN) {
      uint8_t buf[65536];
      for (;;) {
        sockaddr_storage from{};
        socklen_t len = sizeof(from);
        ssize_t n = recvfrom(udpFd_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) break;
        onPacket(buf, static_cast<size_t>(n), -1, from);
      }
    }
    if (fds[2].revents & POLLIN) {
      int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        std::lock_guard<std::mutex> g(mutex_);
        connections_.push_back(Connection{fd, {}, {}});
      }
    }
    for (size_t k = 0; k < tcpIndexes.size(); ++k) {
      if (!fds[3 + k].revents) continue;
      std::unique_lock<std::mutex> g(mutex_);
      const size_t index = tcpIndexes[k];
      // A pause set while this wait was on holds from now.
      if (connections_[index].fd < 0 || connections_[index].pausedUntil > Clock::now()) continue;
      g.unlock();
      readTcp(index);
    }
  }
}

}  // namespace testing_support
