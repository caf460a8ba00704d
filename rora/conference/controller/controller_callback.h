// What the call controller asks of its media peer: sending packets to the relays, socket and
// SRTP set-up, media figures and the pre-connect server cache.
#pragma once

#include <cstdint>
#include <string>

#include "rora/conference/controller/ip_address.h"
#include "rora/conference/controller/yrtp_server_info.h"
#include "rora/network/yrtp_packet.h"

namespace rora {

// RTP figures of one direction of one medium.
struct StreamStats {
  // The counters start at zero, so a struct that an implementation leaves unfilled reads as no
  // traffic instead of stray memory.
  uint32_t packets = 0;
  uint32_t bytes = 0;
  uint32_t highestSeq = 0;
  uint8_t fractionLost = 0;
  uint32_t jitter = 0;
  int32_t rttMs = 0;
  int32_t frameRate = 0;
};

// The controller keeps a pointer to an implementation, loads it and tests it for null before a
// call such as the one in p2pSendDirect. Without an implementation those packets are dropped
// silently.
class CallControllerCallback {
 public:
  virtual ~CallControllerCallback() = default;
  virtual void addServerAddress(const YRTPServerInfo& server) = 0;
  // All four arguments are outputs of the same type, so swapped ones still compile. The order is
  // audio before video, and receive before send within each.
  virtual void getMediaStats(StreamStats& audioRecv, StreamStats& audioSend, StreamStats& videoRecv,
                             StreamStats& videoSend) = 0;
  virtual void fillCallStats() = 0;
  virtual bool adjustFpTime(int frameTimeMs) = 0;
  virtual void setAudioBitrate(int kbps) = 0;
  // Carries direct traffic too: p2pSendDirect passes a partner candidate's ip and port here while
  // p2pLock_ is held. An implementation that waits for a thread needing that lock would deadlock.
  virtual bool sendPacketToServer(const YRTPPacketPtr& packet, const std::string& ip, int port) = 0;
  // No destination is passed, so the implementation has to know the path.
  virtual bool sendPacket(const YRTPPacketPtr& packet, int minLength) = 0;
  virtual void requestKeyFrame() = 0;
  virtual void updateNetworkSettings() = 0;
  virtual void onMediaCheck(int ticks) = 0;
  virtual void muteSpeaker(bool mute) = 0;
  virtual int setVideoRenderPaused(int paused) = 0;
  virtual std::string getSocketAddressesText() = 0;
  virtual int getH265EncodeDuration() = 0;
  virtual int getShareScreenDuration() = 0;
  virtual IPAddress getLocalAddress(bool preferIPv4) = 0;
  // An IPAddress starts out invalid, so a family without an address can be reported by leaving its
  // member untouched.
  virtual IPAddressPair getLocalAddresses() = 0;
  virtual void updatePreCache(int32_t userId, int32_t zone, int32_t sendPkt, int32_t expireMs,
                              const ServerList& servers, int32_t cacheFrom) = 0;
  // Told apart from the overload above by its argument count, five against six; the first id here
  // is the partner's, there the user's.
  virtual void updatePreCache(int32_t partnerId, int32_t zone, const std::string& partnerIP,
                              const ServerList& servers, int32_t cacheFrom) = 0;
  virtual void updateCacheIncoming(int32_t userId, int32_t partnerId, const std::string& partnerIP, int32_t zone,
                                   int32_t sendPkt, int32_t expireMs, const ServerList& servers,
                                   int32_t cacheFrom) = 0;
  virtual void setCacheExpire(int32_t userId, int32_t zone, int32_t expireMs) = 0;
  virtual void clearCache(int32_t zone, bool clearZone, bool clearIncoming) = 0;
  virtual int32_t getCacheTime(int32_t zone, int32_t kind) = 0;
  virtual int32_t getCacheFrom(int32_t zone, int32_t partnerId, int32_t kind) = 0;
  virtual void connectWithTCPServer(const YRTPServerInfo& server) = 0;
  virtual bool sendPacketTCPToServer(const YRTPServerInfo& server, const YRTPPacketPtr& packet, int flag) = 0;
  virtual bool sendPacketTCP(const YRTPPacketPtr& packet, int minLength) = 0;
  virtual bool createAndInitSRTP(const std::string& key, int mode, int noSeq) = 0;
  virtual void releaseSRTP() = 0;
  virtual void onTCPServerInitSuccess(const YRTPServerInfo& server) = 0;
  virtual int getCurrentDeviceIndexes(int& mic, int& speaker, int& camera) = 0;
  virtual void onPartnerVideoState(int mode, int value) = 0;
  virtual void onServerMediaStarted() = 0;
  virtual int resetUdpIoThreadSocket(int reason, bool preferIPv6) = 0;
};

}  // namespace rora
