// A stand-in for the group call peer: it owns a GroupCallController, implements the
// controller's peer callback interface over the engine's real UDP and TCP I/O threads, delivers
// every received signalling packet to the controller on a receive thread of its own (as the
// peer's network receive queue does), keeps the partner records the way the peer does, and
// records what the controller asked of it. RecordingGroupApp records the application events.
//
//   RecordingGroupApp app;
//   FakeGroupPeer peer(&app);
//   peer.prepare(/*userId=*/7, /*host=*/true, "session", "{}", "[" + server.serverJson() + "]");
//   peer.controller().setCallState(GroupCallController::CALLING);
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rora/conference/groupcall/group_call_controller.h"
#include "rora/device/desktop_frame_callback.h"
#include "rora/network/tcp_io_thread.h"
#include "rora/network/udp_io_thread.h"

namespace testing_support {

class RecordingGroupApp : public rora::GroupCallback {
 public:
  struct Event {
    std::string name;
    int a = 0;
    int b = 0;
    std::string text;
  };
  int getNetworkType() override { return 1; }
  void onCallConfirmed() override { add("onCallConfirmed"); }
  void onCallEnd() override { add("onCallEnd"); }
  void onCallInit() override { add("onCallInit"); }
  void onCallAutoHangup() override { add("onCallAutoHangup"); }
  void onInitYrtpFailed(int code) override { add("onInitYrtpFailed", code); }
  void onInitYrtpWithServer(const std::string& rtp, const std::string& rtcp) override {
    add("onInitYrtpWithServer", 0, 0, rtp + " " + rtcp);
  }
  void onMeetingEnded(int reason) override { add("onMeetingEnded", reason); }
  void onCallErr(int code) override { add("onCallErr", code); }
  void onCallQualityChanged(int32_t id, int level, int) override { add("onCallQualityChanged", id, level); }
  void onCallAudioState(int32_t id, int state) override { add("onCallAudioState", id, state); }
  void onCallVideoState(int32_t id, int state) override { add("onCallVideoState", id, state); }
  void onPartnerStateChanged(int32_t id, int state) override { add("onPartnerStateChanged", id, state); }
  void onPartnerJoined(int32_t id) override { add("onPartnerJoined", id); }
  void onPartnerSpeakingStateChanged(const std::string& json) override { add("speaking", 0, 0, json); }
  void onCallStatsText(const std::string&) override { add("onCallStatsText"); }
  void onLogAction(const std::string& text) override { add("log", 0, 0, text); }
  void onUpdateServerResult(int code) override { add("onUpdateServerResult", code); }
  // The lists' titles joined by "|", in id order.
  void onShareWindowList(const WindowList& list) override { add("onShareWindowList", 0, 0, titles(list)); }
  void onShareScreenList(const WindowList& list) override { add("onShareScreenList", 0, 0, titles(list)); }
  void onShareCaptureEvent() override { add("onShareCaptureEvent"); }

  // Events without the log, speaking and statistics lines.
  std::vector<Event> events() const;
  std::vector<Event> events(const std::string& name) const;
  std::vector<std::string> names() const;
  int count(const std::string& name) const { return static_cast<int>(events(name).size()); }
  bool waitFor(const std::string& name, int n, int timeoutMs) const;
  void clear();

 private:
  void add(const std::string& name, int a = 0, int b = 0, const std::string& text = std::string());
  static std::string titles(const WindowList& list) {
    std::string out;
    if (!list) return out;
    for (const auto& [id, info] : *list) out += (out.empty() ? "" : "|") + info->title;
    return out;
  }
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
};

class FakeGroupPeer : public rora::groupcall::GroupCallController::CallControllerCallback,
                      public rora::UdpNetworkIOHandler {
 public:
  using Controller = rora::groupcall::GroupCallController;
  using Server = rora::groupcall::GroupServerInfo;

  // Flavor::Meeting plays the meeting peer: its controller uses the meeting server's requests.
  explicit FakeGroupPeer(RecordingGroupApp* app, int family = 2, Controller::Flavor flavor = Controller::Flavor::Group);
  ~FakeGroupPeer() override;

  Controller& controller() { return controller_; }
  rora::groupcall::PeerStats& stats() { return *stats_; }
  // The meeting set-up a group peer does before CALLING: binding, client information,
  // configuration (`engineJson` as the "roraConfig" object) and the server list.
  void prepare(int32_t userId, bool host, const std::string& session, const std::string& engineJson,
               const std::string& serversJson);
  int localPort() const { return localPort_; }
  void setLocalIPv4(uint32_t networkOrder);

  // ---- records
  std::vector<std::string> calls() const;
  int countCalls(const std::string& name) const;
  bool waitForCall(const std::string& name, int n, int timeoutMs) const;
  // Signalling packets the controller handed over, in order ("to", "current" or "tcp").
  struct Sent {
    std::string how;
    rora::YRTPPacketPtr packet;
  };
  std::vector<Sent> sent() const;
  // Packets the receive thread handed to the controller so far.
  int delivered() const;
  bool waitForDelivered(int n, int timeoutMs) const;

  // ---- CallControllerCallback
  void addServerAddress(Server server) override;
  void getMediaStats() override { record("getMediaStats"); }
  void sendPacketTo(const rora::YRTPPacketPtr& packet, const std::string& host, int port) override;
  void sendPacket(const rora::YRTPPacketPtr& packet, int minLength) override;
  void requestKeyFrame() override { record("requestKeyFrame"); }
  void onLocalAddressChanged() override { record("onLocalAddressChanged"); }
  void onMediaCheck(int seconds) override { record("onMediaCheck " + std::to_string(seconds)); }
  void resetPartnerVideo(int32_t id, bool flag) override {
    record("resetPartnerVideo " + std::to_string(id) + " " + std::to_string(flag ? 1 : 0));
  }
  uint32_t getLocalIPv4() override;
  void onPartnerJoinCall(int32_t id) override;
  void onPartnerLeaveCall(int32_t id) override;
  void onServerNtpTime(uint32_t seconds, uint32_t fraction) override {
    record("onServerNtpTime " + std::to_string(seconds) + " " + std::to_string(fraction));
  }
  void getSelectedDevices(int& recording, int& playout, int& video) override {
    recording = 1;
    playout = 2;
    video = 3;
  }
  void connectWithTCPServer(Server server) override;
  void sendPacketTCP(const rora::YRTPPacketPtr& packet, int minLength) override;
  // Recorded, then handed to the application as the group peer does.
  void onPartnerSpeakingStateChanged(const std::string& json) override {
    record("speaking " + json);
    if (app_) app_->onPartnerSpeakingStateChanged(json);
  }
  void onPartnerSignal(int32_t, int32_t) override {}

  // ---- UdpNetworkIOHandler
  void onPacket(const rora::PacketTime& time, const uint8_t* data, int length, int socket,
                const sockaddr_storage& from, int fromLength) override;

 private:
  struct TcpLink;
  void record(const std::string& call);
  void keep(const std::string& how, const rora::YRTPPacketPtr& packet);
  void deliver(const uint8_t* data, size_t length, const sockaddr_storage& from, bool tcp);
  void receiveLoop();

  RecordingGroupApp* app_;
  std::shared_ptr<rora::groupcall::PeerStats> stats_;
  Controller controller_;
  std::unique_ptr<rora::UdpIOThread> udp_;
  int localPort_ = 0;
  std::unique_ptr<TcpLink> tcp_;
  uint32_t localIPv4_ = 0x0100007F;

  mutable std::mutex mutex_;
  mutable std::condition_variable callsChanged_;
  std::vector<std::string> calls_;
  std::vector<Sent> sent_;
  int delivered_ = 0;

  std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<rora::YRTPPacketPtr> queue_;
  bool stopping_ = false;
  std::thread receiver_;
};

}  // namespace testing_support
