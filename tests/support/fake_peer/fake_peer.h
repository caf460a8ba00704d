// A stand-in for the media peer of a one-to-one call: it owns a CallController, implements the
// controller's peer callback interface over the engine's real UDP and TCP I/O threads, delivers
// every received control packet to the controller on a receive queue of its own, and records
// what the controller asked of it. FakeCallApp records the application events.
//
//   FakeCallApp app;
//   FakePeer peer(&app);
//   peer.prepareCall(/*caller=*/true, 11, 22, 33, "session...", engineJson, callJson);
//   peer.controller().addServersFromJson("[" + relay.serverJson() + "]");
//   peer.controller().setCallState(rora::CallController::CALLING);
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rora/conference/controller/call_controller.h"
#include "rora/conference/controller/server_cache.h"
#include "rora/network/tcp_io_thread.h"
#include "rora/network/udp_io_thread.h"

namespace testing_support {

class FakeCallApp : public rora::CallCallback {
 public:
  struct Event {
    std::string name;
    int value = 0;
    std::string text;
  };
  int getNetworkType() override { return 1; }
  void onLog(const std::string& line) override { add("log", 0, line); }
  void onCallState(int state) override { add("onCallState", state); }
  void onIncomCall() override { add("onIncomCall"); }
  void onMakeCall() override { add("onMakeCall"); }
  void onInitYrtpFailed(int code) override { add("onInitYrtpFailed", code); }
  void onInitYrtpWithServer(const std::string& rtp, const std::string& rtcp) override {
    add("onInitYrtpWithServer", 0, rtp + " " + rtcp);
  }
  void onCallAudioState(int code) override { add("onCallAudioState", code); }
  void onCallChangeYRTP(int result, const std::string& rtp, const std::string& rtcp, const std::string&) override {
    add("onCallChangeYRTP", result, rtp + " " + rtcp);
  }
  void onCallVideoState(int code) override { add("onCallVideoState", code); }
  // value: the state, text: the status.
  void onCallUpdateP2PStatus(int state, int status) override {
    add("onCallUpdateP2PStatus", state, std::to_string(status));
  }
  void onCallErr(int code) override { add("onCallErr", code); }
  void onRequestNewServer(int, int, int, int, const std::string& json) override { add("onRequestNewServer", 1, json); }

  std::vector<Event> events() const;
  // Events of that name (log lines excluded unless asked for).
  std::vector<Event> events(const std::string& name) const;
  int count(const std::string& name) const { return static_cast<int>(events(name).size()); }
  bool waitFor(const std::string& name, int n, int timeoutMs) const;
  void clear();

 private:
  void add(const std::string& name, int value = 0, const std::string& text = std::string());
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
};

class FakePeer : public rora::CallControllerCallback, public rora::UdpNetworkIOHandler {
 public:
  struct Sent {
    std::string how;  // "toServer", "current", "tcpToServer", "tcpCurrent"
    std::string target;
    rora::YRTPPacketPtr packet;
    int minLength = 0;
  };

  // `family` 2 or 23 for the call's UDP socket.
  explicit FakePeer(FakeCallApp* app, int family = 2);
  ~FakePeer() override;

  rora::CallController& controller() { return controller_; }
  // The call set-up a media peer does before CALLING or INCOMING.
  void prepareCall(bool caller, uint32_t userId, uint32_t partnerId, uint32_t callId, const std::string& sessionId,
                   const std::string& engineConfig, const std::string& callConfig, bool video = false);
  int localPort() const { return localPort_; }

  // ---- scripting
  void setLocalAddress(const rora::IPAddress& a);
  void setLocalAddresses(const rora::IPAddressPair& pair);
  void setSrtpResult(bool ok) { srtpOk_ = ok; }

  // ---- records
  std::vector<Sent> sent() const;
  int countSent(uint16_t cmd, int subCmd = -1) const;
  std::vector<std::string> calls() const;
  int countCalls(const std::string& name) const;
  std::string lastSrtpKey() const;
  rora::PreConnectCache& cache() { return cache_; }

  // ---- CallControllerCallback
  void addServerAddress(const rora::YRTPServerInfo& server) override;
  void getMediaStats(rora::StreamStats&, rora::StreamStats&, rora::StreamStats&, rora::StreamStats&) override {}
  void fillCallStats() override {}
  bool adjustFpTime(int frameTimeMs) override;
  void setAudioBitrate(int kbps) override;
  bool sendPacketToServer(const rora::YRTPPacketPtr& packet, const std::string& ip, int port) override;
  bool sendPacket(const rora::YRTPPacketPtr& packet, int minLength) override;
  void requestKeyFrame() override { record("requestKeyFrame"); }
  void updateNetworkSettings() override { record("updateNetworkSettings"); }
  void onMediaCheck(int) override {}
  void muteSpeaker(bool) override {}
  int setVideoRenderPaused(int paused) override;
  std::string getSocketAddressesText() override { return "udp 127.0.0.1"; }
  int getH265EncodeDuration() override { return 0; }
  int getShareScreenDuration() override { return 0; }
  rora::IPAddress getLocalAddress(bool preferIPv4) override;
  rora::IPAddressPair getLocalAddresses() override;
  void updatePreCache(int32_t userId, int32_t zone, int32_t sendPkt, int32_t expireMs, const rora::ServerList& servers,
                      int32_t cacheFrom) override;
  void updatePreCache(int32_t partnerId, int32_t zone, const std::string& partnerIP, const rora::ServerList& servers,
                      int32_t cacheFrom) override;
  void updateCacheIncoming(int32_t userId, int32_t partnerId, const std::string& partnerIP, int32_t zone,
                           int32_t sendPkt, int32_t expireMs, const rora::ServerList& servers,
                           int32_t cacheFrom) override;
  void setCacheExpire(int32_t userId, int32_t zone, int32_t expireMs) override;
  void clearCache(int32_t zone, bool clearZone, bool clearIncoming) override;
  int32_t getCacheTime(int32_t zone, int32_t kind) override { return cache_.getCacheTime(zone, kind); }
  int32_t getCacheFrom(int32_t zone, int32_t partnerId, int32_t kind) override {
    return cache_.getCacheFrom(zone, partnerId, kind);
  }
  void connectWithTCPServer(const rora::YRTPServerInfo& server) override;
  bool sendPacketTCPToServer(const rora::YRTPServerInfo& server, const rora::YRTPPacketPtr& packet, int flag) override;
  bool sendPacketTCP(const rora::YRTPPacketPtr& packet, int minLength) override;
  bool createAndInitSRTP(const std::string& key, int mode, int noSeq) override;
  void releaseSRTP() override { record("releaseSRTP"); }
  void onTCPServerInitSuccess(const rora::YRTPServerInfo& server) override;
  int getCurrentDeviceIndexes(int& mic, int& speaker, int& camera) override;
  void onPartnerVideoState(int mode, int value) override;
  void onServerMediaStarted() override { record("onServerMediaStarted"); }
  int resetUdpIoThreadSocket(int reason, bool preferIPv6) override;

  // ---- UdpNetworkIOHandler
  void onPacket(const rora::PacketTime& time, const uint8_t* data, int length, int socket,
                const sockaddr_storage& from, int fromLength) override;

 protected:
  // Ends the call state and stops the receive and UDP threads, which call this peer's virtual
  // functions: a subclass's destructor calls it first. Once only.
  void stopThreads();

 private:
  struct TcpLink;
  void record(const std::string& call);
  void keep(const std::string& how, const std::string& target, const rora::YRTPPacketPtr& packet, int minLength);
  bool serialize(const rora::YRTPPacketPtr& packet, int minLength, std::vector<uint8_t>& out) const;
  void deliver(const uint8_t* data, size_t length, const sockaddr_storage& from, bool tcp);
  void receiveLoop();

  FakeCallApp* app_;
  rora::CallController controller_;
  rora::PreConnectCache cache_;
  std::unique_ptr<rora::UdpIOThread> udp_;
  int localPort_ = 0;
  std::map<std::string, std::unique_ptr<TcpLink>> tcp_;
  std::string currentTcp_;
  bool srtpOk_ = true;
  std::string srtpKey_;
  rora::IPAddress localAddress_;
  rora::IPAddressPair localAddresses_;
  int renderPaused_ = 0;

  mutable std::mutex mutex_;
  std::vector<Sent> sent_;
  std::vector<std::string> calls_;

  std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<std::pair<rora::YRTPPacketPtr, int64_t>> queue_;
  bool stopping_ = false;
  std::thread receiver_;
  bool threadsStopped_ = false;
};

}  // namespace testing_support
