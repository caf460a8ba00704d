// Drives the one-to-one media peer from a worker thread of its own: every operation that changes
// the peer is a job, run one at a time in call order; queries call the peer directly.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "orlix_call_process/source/ycall/1_1/peerinterface.h"
#include "orlix_call_process/source/ycall/common/ypeerjobowner.h"

namespace rora_call {

class PeerWrapper : public YPeerJobOwner<PeerWrapper, PeerInterface> {
  friend class YJobOwner<PeerWrapper>;
 public:
  using PeerFactory = std::function<std::shared_ptr<PeerInterface>()>;
  static constexpr int kEndWaitMs = 6000;

  // The peer is made by `factory` on the worker; the constructor returns once it exists.
  explicit PeerWrapper(PeerFactory factory, int endWaitMs = kEndWaitMs);
  ~PeerWrapper();

  void setCallState(int state);
  void stopCapture(bool stop);
  void shareScreen(bool on, const std::string& sourceId, bool withSound);
  void mute(bool mute);
  void muteSpeaker(bool mute);
  bool checkDevicePrecall(YEngineCallCallback* callback, bool flag);
  bool finishCheckDevicePrecall();
  // False (and nothing posted) without a call configuration.
  bool makeCall(const YPeerCallConfig* config, YEngineCallCallback* callback, const std::string& text);
  bool incomingCall(const YPeerCallConfig* config, YEngineCallCallback* callback, const YPeerCallerRecord* caller,
                    const std::string& a, const std::string& b, const std::string& relays);
  // 0 when the peer has ended the call, -2 when the wait limit passed first.
  int endCall();
  bool updateCallerInfo(const YPeerAnswerRecord* answer);
  void updateRequestState(int code);
  void updatePartnerPlatform(int platform);
  bool registerDeviceNotifier(YEngineCallCallback* callback, bool flag);
  void unRegisterDeviceNotifier();

  int getCallQuality();
  int getStopProgress();
  std::string getCallStatus();
  std::string getCallSummary(int a, int b, const std::string& text);
  std::string getAudioCodecInfo();
  std::string getExtendData();
  std::string getRtpServerAddress();
  std::string getRtcpServerAddress();
  std::string getCurrentDevices();
  // Empty lists without a peer.
  void getDeviceList(std::vector<rora::AudioDevicePtr>& microphones, std::vector<rora::AudioDevicePtr>& speakers,
                     std::vector<rora::VideoDevicePtr>& cameras, rora::AudioDevicePtr& speakerInUse);
  void getVideoDeviceList(std::vector<rora::VideoDevicePtr>& cameras, rora::VideoDevicePtr& current);

 private:
  struct Share {
    bool on;
    std::string sourceId;
    bool withSound;
  };

  void createJob();
  void setCallStateJob();
  void stopCaptureJob();
  void shareScreenJob();
  void muteJob();
  void muteSpeakerJob();
  void checkDevicePrecallJob();
  void finishCheckDevicePrecallJob();
  void makeCallJob();
  void incomingCallJob();
  void endCallJob();
  void updateCallerInfoJob();
  void updateRequestStateJob();
  void updatePartnerPlatformJob();
  void unRegisterDeviceNotifierJob();

  PeerFactory factory_;
  const int endWaitMs_;
  std::deque<int> callStates_, platforms_, requestStates_;
  std::deque<bool> captureStops_, mutes_, speakerMutes_;
  std::deque<Share> shares_;
  std::deque<const YPeerAnswerRecord*> answers_;
  struct {
    YEngineCallCallback* callback = nullptr;
    bool flag = false;
  } check_;
  struct {
    const YPeerCallConfig* config = nullptr;
    YEngineCallCallback* callback = nullptr;
    std::string text;
  } outgoing_;
  struct {
    const YPeerCallConfig* config = nullptr;
    YEngineCallCallback* callback = nullptr;
    const YPeerCallerRecord* caller = nullptr;
    std::string a, b, relays;
  } incoming_;
};

}  // namespace rora_call
