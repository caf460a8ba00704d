#include "tests/support/fake_peer/fake_group_peer.h"

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace testing_support {

// ---- RecordingGroupApp

void RecordingGroupApp::add(const std::string& name, int a, int b, const std::string& text) {
  std::lock_guard<std::mutex> g(mutex_);
  events_.push_back(Event{name, a, b, text});
  changed_.notify_all();
}

static bool isNoise(const std::string& name) { return name == "log" || name == "speaking" || name == "onCallStatsText"; }

std::vector<RecordingGroupApp::Event> RecordingGroupApp::events() const {
  std::lock_guard<std::mutex> g(mutex_);
  std::vector<Event> out;
  for (const auto& e : events_)
    if (!isNoise(e.name)) out.push_back(e);
  return out;
}

std::vector<RecordingGroupApp::Event> RecordingGroupApp::events(const std::string& name) const {
  std::lock_guard<std::mutex> g(mutex_);
  std::vector<Event> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

std::vector<std::string> RecordingGroupApp::names() const {
  std::vector<std::string> out;
  for (const auto& e : events()) out.push_back(e.name);
  return out;
}

bool RecordingGroupApp::waitFor(const std::string& name, int n, int timeoutMs) const {
  std::unique_lock<std::mutex> g(mutex_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
    return std::count_if(events_.begin(), events_.end(), [&](const Event& e) { return e.name == name; }) >= n;
  });
}

void RecordingGroupApp::clear() {
  std::lock_guard<std::mutex> g(mutex_);
  events_.clear();
}

// ---- TCP link

struct FakeGroupPeer::TcpLink : public rora::TcpNetworkIOHandler {
  explicit TcpLink(FakeGroupPeer* p) : peer(p), io(false) { io.setHandler(this); }
  ~TcpLink() override { io.Stop(); }
  void onPacket(const rora::PacketTime&, const uint8_t* data, uint32_t length, const sockaddr_storage& from) override {
    peer->deliver(data, length, from, true);
  }
  void OnEstablishConnection(bool success, std::string) override {
    if (success) io.Start();
  }
  FakeGroupPeer* peer;
  rora::TcpIOThread io;
};

// ---- FakeGroupPeer

FakeGroupPeer::FakeGroupPeer(RecordingGroupApp* app, int family, Controller::Flavor flavor)
    : app_(app),
      stats_(std::make_shared<rora::groupcall::PeerStats>()),
      controller_(flavor),
      udp_(new rora::UdpIOThread(false, false, false, true, false, false, false, false)) {
  rora::UdpSocketRequest request;
  request.family = family;
  if (udp_->openSockets(request)) localPort_ = request.rtpPort;
  udp_->setHandler(this);
  udp_->start();
  receiver_ = std::thread([this] { receiveLoop(); });
}

FakeGroupPeer::~FakeGroupPeer() {
  controller_.setCallState(Controller::DISCONNECT);
  {
    std::lock_guard<std::mutex> g(queueMutex_);
    stopping_ = true;
  }
  queueChanged_.notify_all();
  receiver_.join();
  udp_->stop();
  tcp_.reset();
  udp_.reset();
}

void FakeGroupPeer::prepare(int32_t userId, bool host, const std::string& session, const std::string& engineJson,
                            const std::string& serversJson) {
  controller_.resetCall();
  stats_ = std::make_shared<rora::groupcall::PeerStats>();
  controller_.init(this, app_, stats_);
  controller_.setUserId(userId);
  controller_.setCallId(99);
  controller_.setSession(session);
  controller_.setHost(host);
  rora::GroupRoraConfig config = controller_.flavor() == Controller::Flavor::Meeting
                                     ? rora::GroupRoraConfig(rora::GroupRoraConfig::MeetingDefaults{})
                                     : rora::GroupRoraConfig();
  config.parse(engineJson);
  controller_.setConfig(config);
  Json::Value servers;
  Json::CharReaderBuilder b;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  if (reader->parse(serversJson.data(), serversJson.data() + serversJson.size(), &servers, &errors))
    controller_.parseServerList(servers);
  controller_.setActive(true);
}

void FakeGroupPeer::setLocalIPv4(uint32_t networkOrder) {
  std::lock_guard<std::mutex> g(mutex_);
  localIPv4_ = networkOrder;
}

uint32_t FakeGroupPeer::getLocalIPv4() {
  std::lock_guard<std::mutex> g(mutex_);
  return localIPv4_;
}

std::vector<std::string> FakeGroupPeer::calls() const {
  std::lock_guard<std::mutex> g(mutex_);
  return calls_;
}

int FakeGroupPeer::countCalls(const std::string& name) const {
  std::lock_guard<std::mutex> g(mutex_);
  return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const std::string& c) {
    return c == name || c.compare(0, name.size() + 1, name + " ") == 0;
  }));
}

bool FakeGroupPeer::waitForCall(const std::string& name, int n, int timeoutMs) const {
  std::unique_lock<std::mutex> g(mutex_);
  return callsChanged_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
    return std::count_if(calls_.begin(), calls_.end(), [&](const std::string& c) {
             return c == name || c.compare(0, name.size() + 1, name + " ") == 0;
           }) >= n;
  });
}

std::vector<FakeGroupPeer::Sent> FakeGroupPeer::sent() const {
  std::lock_guard<std::mutex> g(mutex_);
  return sent_;
}

int FakeGroupPeer::delivered() const {
  std::lock_guard<std::mutex> g(mutex_);
  return delivered_;
}

bool FakeGroupPeer::waitForDelivered(int n, int timeoutMs) const {
  std::unique_lock<std::mutex> g(mutex_);
  return callsChanged_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return delivered_ >= n; });
}

void FakeGroupPeer::record(const std::string& call) {
  std::lock_guard<std::mutex> g(mutex_);
  calls_.push_back(call);
  callsChanged_.notify_all();
}

void FakeGroupPeer::keep(const std::string& how, const rora::YRTPPacketPtr& packet) {
  std::lock_guard<std::mutex> g(mutex_);
  sent_.push_back(Sent{how, packet});
}

static bool encode(const rora::YRTPPacketPtr& packet, std::vector<uint8_t>& out) {
  out.assign(1500, 0);
  const int32_t n = packet->serializeTo(out.data(), 1500);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  return true;
}

void FakeGroupPeer::addServerAddress(Server server) {
  record("addServerAddress " + server.rtpAddressText() + " " + std::to_string(server.type));
  if (server.type == 1 || !server.isValid()) return;
  udp_->updateAddress(server.rtpIp, server.rtpPort, server.rtcpIp, server.rtcpPort);
}

void FakeGroupPeer::sendPacketTo(const rora::YRTPPacketPtr& packet, const std::string& host, int port) {
  keep("to " + host + ":" + std::to_string(port), packet);
  std::vector<uint8_t> bytes;
  if (encode(packet, bytes)) udp_->sendData(bytes.data(), static_cast<int>(bytes.size()), true, rora::kUdpKindRtp, host, port);
}

void FakeGroupPeer::sendPacket(const rora::YRTPPacketPtr& packet, int) {
  keep("current", packet);
  std::vector<uint8_t> bytes;
  if (encode(packet, bytes)) udp_->sendDataDefault(bytes.data(), static_cast<int>(bytes.size()), true, rora::kUdpKindRtp);
}

void FakeGroupPeer::connectWithTCPServer(Server server) {
  record("connectWithTCPServer " + server.rtpAddressText());
  std::lock_guard<std::mutex> g(mutex_);
  if (tcp_) return;
  tcp_.reset(new TcpLink(this));
  tcp_->io.CreateConnection(server.rtpIp, server.rtpPort);
}

void FakeGroupPeer::sendPacketTCP(const rora::YRTPPacketPtr& packet, int) {
  keep("tcp", packet);
  std::vector<uint8_t> bytes;
  if (!encode(packet, bytes)) return;
  std::lock_guard<std::mutex> g(mutex_);
  if (!tcp_) return;
  // A connection still being set up is given a moment; the controller retries every second.
  for (int i = 0; i < 200 && tcp_->io.connectionState() != rora::TcpIOThread::kConnected; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  tcp_->io.SendData(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void FakeGroupPeer::onPartnerJoinCall(int32_t id) {
  record("onPartnerJoinCall " + std::to_string(id));
  auto existing = stats_->findPartner(static_cast<uint32_t>(id));
  if (existing) {
    existing->active.store(true);
    existing->leftAtMs.set(-1);
  } else {
    auto p = std::make_shared<rora::groupcall::PartnerStats>(static_cast<uint32_t>(id));
    p->videoState.set(-1);
    p->cameraState.set(-1);
    stats_->addPartner(p);
  }
  if (app_) app_->onPartnerJoined(id);
}

void FakeGroupPeer::onPartnerLeaveCall(int32_t id) {
  record("onPartnerLeaveCall " + std::to_string(id));
  if (app_) app_->onPartnerStateChanged(id, 1);
}

void FakeGroupPeer::onPacket(const rora::PacketTime&, const uint8_t* data, int length, int, const sockaddr_storage& from,
                             int) {
  if (length > 0) deliver(data, static_cast<size_t>(length), from, false);
}

void FakeGroupPeer::deliver(const uint8_t* data, size_t length, const sockaddr_storage& from, bool tcp) {
  auto p = rora::YRTPPacket::create();
  if (!p->parseFrom(data, length, from)) return;
  if (p->msgType != rora::kYRTPRequest && p->msgType != rora::kYRTPResponse) return;
  p->transport = tcp ? 1 : 0;
  {
    std::lock_guard<std::mutex> g(queueMutex_);
    queue_.push_back(p);
  }
  queueChanged_.notify_all();
}

void FakeGroupPeer::receiveLoop() {
  for (;;) {
    rora::YRTPPacketPtr p;
    {
      std::unique_lock<std::mutex> g(queueMutex_);
      queueChanged_.wait(g, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      p = queue_.front();
      queue_.pop_front();
    }
    controller_.handleServerMessage(p, 0);
    std::lock_guard<std::mutex> g(mutex_);
    ++delivered_;
    callsChanged_.notify_all();
  }
}

}  // namespace testing_support
