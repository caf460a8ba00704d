#include "tests/support/fake_peer/fake_peer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "rora/common/utils.h"
#include "rora/ycommon/clock.h"

namespace testing_support {

// ---- FakeCallApp

void FakeCallApp::add(const std::string& name, int value, const std::string& text) {
  std::lock_guard<std::mutex> g(mutex_);
  events_.push_back(Event{name, value, text});
  changed_.notify_all();
}

std::vector<FakeCallApp::Event> FakeCallApp::events() const {
  std::lock_guard<std::mutex> g(mutex_);
  std::vector<Event> out;
  for (const auto& e : events_)
    if (e.name != "log") out.push_back(e);
  return out;
}

std::vector<FakeCallApp::Event> FakeCallApp::events(const std::string& name) const {
  std::lock_guard<std::mutex> g(mutex_);
  std::vector<Event> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

bool FakeCallApp::waitFor(const std::string& name, int n, int timeoutMs) const {
  std::unique_lock<std::mutex> g(mutex_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
    return std::count_if(events_.begin(), events_.end(), [&](const Event& e) { return e.name == name; }) >= n;
  });
}

void FakeCallApp::clear() {
  std::lock_guard<std::mutex> g(mutex_);
  events_.clear();
}

// ---- TCP links

struct FakePeer::TcpLink : public rora::TcpNetworkIOHandler {
  explicit TcpLink(FakePeer* p) : peer(p), io(false) { io.setHandler(this); }
  ~TcpLink() override { io.Stop(); }
  void onPacket(const rora::PacketTime&, const uint8_t* data, uint32_t length, const sockaddr_storage& from) override {
    peer->deliver(data, length, from, true);
  }
  void OnEstablishConnection(bool success, std::string) override {
    if (success) io.Start();
  }
  FakePeer* peer;
  rora::TcpIOThread io;
};

// ---- FakePeer

FakePeer::FakePeer(FakeCallApp* app, int family) : app_(app), udp_(new rora::UdpIOThread(false, false, false, true, false, false, false, false)) {
  rora::UdpSocketRequest request;
  request.family = family;
  if (udp_->openSockets(request)) localPort_ = request.rtpPort;
  udp_->setHandler(this);
  udp_->start();
  localAddress_ = rora::IPAddress::fromString(family == 23 ? "::1" : "127.0.0.1");
  localAddresses_.ipv4 = rora::IPAddress::fromString("127.0.0.1");
  receiver_ = std::thread([this] { receiveLoop(); });
}

FakePeer::~FakePeer() {
  stopThreads();
  tcp_.clear();
  udp_.reset();
}

void FakePeer::stopThreads() {
  if (threadsStopped_) return;
  threadsStopped_ = true;
  controller_.setCallState(rora::CallController::DISCONNECT);
  {
    std::lock_guard<std::mutex> g(queueMutex_);
    stopping_ = true;
  }
  queueChanged_.notify_all();
  receiver_.join();
  udp_->stop();
}

void FakePeer::prepareCall(bool caller, uint32_t userId, uint32_t partnerId, uint32_t callId,
                           const std::string& sessionId, const std::string& engineConfig, const std::string& callConfig,
                           bool video) {
  controller_.reset();
  controller_.setCallbacks(this, app_);
  controller_.setActive(true);
  controller_.setCaller(caller);
  controller_.setUserId(userId);
  controller_.setPartnerId(partnerId);
  controller_.setCallId(callId);
  controller_.setSessionId(sessionId);
  controller_.setVideoCall(video);
  rora::RoraConfig engine;
  engine.parse(engineConfig);
  controller_.parseCallConfig(engine, callConfig);
  controller_.setLocalPortBase(localPort_);
}

void FakePeer::setLocalAddress(const rora::IPAddress& a) {
  std::lock_guard<std::mutex> g(mutex_);
  localAddress_ = a;
}

void FakePeer::setLocalAddresses(const rora::IPAddressPair& pair) {
  std::lock_guard<std::mutex> g(mutex_);
  localAddresses_ = pair;
}

std::vector<FakePeer::Sent> FakePeer::sent() const {
  std::lock_guard<std::mutex> g(mutex_);
  return sent_;
}

int FakePeer::countSent(uint16_t cmd, int subCmd) const {
  std::lock_guard<std::mutex> g(mutex_);
  return static_cast<int>(std::count_if(sent_.begin(), sent_.end(), [&](const Sent& s) {
    return s.packet->cmd == cmd && (subCmd < 0 || s.packet->subCmd == subCmd);
  }));
}

std::vector<std::string> FakePeer::calls() const {
  std::lock_guard<std::mutex> g(mutex_);
  return calls_;
}

int FakePeer::countCalls(const std::string& name) const {
  std::lock_guard<std::mutex> g(mutex_);
  return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const std::string& c) {
    return c == name || c.compare(0, name.size() + 1, name + " ") == 0;
  }));
}

std::string FakePeer::lastSrtpKey() const {
  std::lock_guard<std::mutex> g(mutex_);
  return srtpKey_;
}

void FakePeer::record(const std::string& call) {
  std::lock_guard<std::mutex> g(mutex_);
  calls_.push_back(call);
}

void FakePeer::keep(const std::string& how, const std::string& target, const rora::YRTPPacketPtr& packet,
                    int minLength) {
  std::lock_guard<std::mutex> g(mutex_);
  sent_.push_back(Sent{how, target, packet, minLength});
}

bool FakePeer::serialize(const rora::YRTPPacketPtr& packet, int minLength, std::vector<uint8_t>& out) const {
  out.assign(1500, 0);
  int32_t n = packet->serializeTo(out.data(), 1500);
  if (n <= 0) return false;
  int length = n;
  if (minLength > n && minLength < 1500) length = minLength;
  out.resize(static_cast<size_t>(length));
  return true;
}

void FakePeer::addServerAddress(const rora::YRTPServerInfo& server) {
  record("addServerAddress " + server.rtpAddressText());
  if (server.type == 1 || !server.isValid()) return;
  udp_->updateAddress(server.rtpIp, server.rtpPort, server.rtcpIp, server.rtcpPort);
}

bool FakePeer::adjustFpTime(int frameTimeMs) {
  record("adjustFpTime " + std::to_string(frameTimeMs));
  return rora::isValidAudioFrameTime(frameTimeMs);
}

void FakePeer::setAudioBitrate(int kbps) {
  record("setAudioBitrate " + std::to_string(kbps));
  if (kbps > 0) controller_.setAudioBitrate(kbps);
}

bool FakePeer::sendPacketToServer(const rora::YRTPPacketPtr& packet, const std::string& ip, int port) {
  if (!packet || port <= 0 || ip.empty()) return false;
  keep("toServer", ip + ":" + std::to_string(port), packet, 0);
  std::vector<uint8_t> bytes;
  if (!serialize(packet, 0, bytes)) return false;
  return udp_->sendData(bytes.data(), static_cast<int>(bytes.size()), true, rora::kUdpKindRtp, ip, port);
}

bool FakePeer::sendPacket(const rora::YRTPPacketPtr& packet, int minLength) {
  if (!packet) return false;
  keep("current", "", packet, minLength);
  std::vector<uint8_t> bytes;
  if (!serialize(packet, minLength, bytes)) return false;
  return udp_->sendDataDefault(bytes.data(), static_cast<int>(bytes.size()), true, rora::kUdpKindRtp);
}

int FakePeer::setVideoRenderPaused(int paused) {
  record("setVideoRenderPaused " + std::to_string(paused));
  int previous = renderPaused_;
  renderPaused_ = paused;
  return previous;
}

rora::IPAddress FakePeer::getLocalAddress(bool) {
  std::lock_guard<std::mutex> g(mutex_);
  return localAddress_;
}

rora::IPAddressPair FakePeer::getLocalAddresses() {
  std::lock_guard<std::mutex> g(mutex_);
  return localAddresses_;
}

void FakePeer::updatePreCache(int32_t userId, int32_t zone, int32_t sendPkt, int32_t expireMs,
                              const rora::ServerList& servers, int32_t cacheFrom) {
  record("updatePreCache");
  cache_.updatePreCache(userId, zone, sendPkt, expireMs, servers, cacheFrom, getLocalAddress(true));
}

void FakePeer::updatePreCache(int32_t partnerId, int32_t zone, const std::string& partnerIP,
                              const rora::ServerList& servers, int32_t cacheFrom) {
  record("updatePreCache2");
  cache_.updatePreCache(partnerId, zone, partnerIP, servers, cacheFrom);
}

void FakePeer::updateCacheIncoming(int32_t userId, int32_t partnerId, const std::string& partnerIP, int32_t zone,
                                   int32_t sendPkt, int32_t expireMs, const rora::ServerList& servers,
                                   int32_t cacheFrom) {
  record("updateCacheIncoming");
  cache_.updateCacheIncoming(userId, partnerId, partnerIP, zone, sendPkt, expireMs, servers, cacheFrom,
                             getLocalAddress(true));
}

void FakePeer::setCacheExpire(int32_t userId, int32_t zone, int32_t expireMs) {
  record("setCacheExpire");
  cache_.setCacheExpire(userId, zone, expireMs);
}

void FakePeer::clearCache(int32_t zone, bool clearZone, bool clearIncoming) {
  record("clearCache " + std::to_string(zone) + " " + std::to_string(clearZone) + " " + std::to_string(clearIncoming));
  cache_.clearCache(zone, clearZone, clearIncoming);
}

void FakePeer::connectWithTCPServer(const rora::YRTPServerInfo& server) {
  record("connectWithTCPServer " + server.rtpAddressText());
  const std::string key = server.rtpAddressText();
  std::lock_guard<std::mutex> g(mutex_);
  if (tcp_.count(key)) return;
  auto link = std::make_unique<TcpLink>(this);
  link->io.CreateConnection(server.rtpIp, server.rtpPort);
  tcp_[key] = std::move(link);
}

bool FakePeer::sendPacketTCPToServer(const rora::YRTPServerInfo& server, const rora::YRTPPacketPtr& packet, int) {
  keep("tcpToServer", server.rtpAddressText(), packet, 0);
  std::vector<uint8_t> bytes;
  if (!serialize(packet, 0, bytes)) return false;
  std::lock_guard<std::mutex> g(mutex_);
  auto it = tcp_.find(server.rtpAddressText());
  if (it == tcp_.end()) return false;
  // A connection still being set up is given a moment; the controller retries every second.
  for (int i = 0; i < 100 && it->second->io.connectionState() != rora::TcpIOThread::kConnected; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return it->second->io.SendData(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool FakePeer::sendPacketTCP(const rora::YRTPPacketPtr& packet, int minLength) {
  keep("tcpCurrent", currentTcp_, packet, minLength);
  std::vector<uint8_t> bytes;
  if (!serialize(packet, minLength, bytes)) return false;
  std::lock_guard<std::mutex> g(mutex_);
  auto it = tcp_.find(currentTcp_);
  if (it == tcp_.end()) return false;
  return it->second->io.SendData(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool FakePeer::createAndInitSRTP(const std::string& key, int mode, int) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    srtpKey_ = key;
  }
  record("createAndInitSRTP " + std::to_string(mode));
  return srtpOk_;
}

void FakePeer::onTCPServerInitSuccess(const rora::YRTPServerInfo& server) {
  record("onTCPServerInitSuccess " + server.rtpAddressText());
  std::lock_guard<std::mutex> g(mutex_);
  currentTcp_ = server.rtpAddressText();
  for (auto it = tcp_.begin(); it != tcp_.end();) it = it->first == currentTcp_ ? std::next(it) : tcp_.erase(it);
}

int FakePeer::getCurrentDeviceIndexes(int& mic, int& speaker, int& camera) {
  mic = 1;
  speaker = 2;
  camera = -1;
  return 0;
}

void FakePeer::onPartnerVideoState(int mode, int value) {
  record("onPartnerVideoState " + std::to_string(mode) + " " + std::to_string(value));
  controller_.onPartnerVideoStateChanged(mode, value);
}

int FakePeer::resetUdpIoThreadSocket(int reason, bool preferIPv6) {
  record("resetUdpIoThreadSocket " + std::to_string(reason) + " " + std::to_string(preferIPv6 ? 1 : 0));
  return 0;
}

void FakePeer::onPacket(const rora::PacketTime&, const uint8_t* data, int length, int, const sockaddr_storage& from,
                        int) {
  if (length > 0) deliver(data, static_cast<size_t>(length), from, false);
}

void FakePeer::deliver(const uint8_t* data, size_t length, const sockaddr_storage& from, bool tcp) {
  auto p = rora::YRTPPacket::create();
  if (!p->parseFrom(data, length, from)) return;
  // Media never reaches the controller.
  if (p->msgType != rora::kYRTPRequest && p->msgType != rora::kYRTPResponse && p->msgType != rora::kYRTPDirect) return;
  p->transport = tcp ? 1 : 0;
  {
    std::lock_guard<std::mutex> g(queueMutex_);
    queue_.emplace_back(p, rora::currentTimeMs());
  }
  queueChanged_.notify_all();
}

void FakePeer::receiveLoop() {
  std::unique_lock<std::mutex> g(queueMutex_);
  for (;;) {
    queueChanged_.wait(g, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    auto item = queue_.front();
    queue_.pop_front();
    g.unlock();
    controller_.handleYRTPMessage(item.first, item.second);
    g.lock();
  }
}

}  // namespace testing_support
