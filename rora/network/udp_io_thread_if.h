// The UDP I/O thread as a peer drives it, and the callbacks through which it delivers received
// datagrams and receive errors.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "rora/network/yrtp_packet.h"

namespace rora {

constexpr int kUdpKindRtp = 0;
constexpr int kUdpKindRtcp = 1;
constexpr int kUdpMaxDatagram = 1500;
// Bytes counted per datagram in the with-header rates (IP and UDP headers and framing).
constexpr int kUdpHeaderAllowance = 46;

// Socket settings a peer hands over from its configuration.
struct UdpSocketConfig {
  uint8_t socketReset = 0;
  int32_t socketResetTimerMs = 5000;
  int32_t pendingBufferBytes = 10240;
  int32_t maxPendingTimeMs = 2000;
  int32_t selectTimeoutMs = 50;
  uint8_t enableDscp = 0;
};

// openSockets request: the RTP socket comes back in `socket`; ports of 0 are filled with the
// bound ports where the implementation reads them back.
struct UdpSocketRequest {
  int socket = -1;
  uint16_t rtpPort = 0;
  uint16_t rtcpPort = 0;
  int family = 2;  // engine family value: 2 IPv4, 23 IPv6
};

class UdpNetworkIOHandler {
 public:
  virtual ~UdpNetworkIOHandler() = default;
  // The data is valid only during the call.
  virtual void onPacket(const PacketTime& time, const uint8_t* data, int length, int socket,
                        const sockaddr_storage& from, int fromLength) = 0;
  virtual void onPacketFrom(const uint8_t* /*data*/, int /*length*/, const sockaddr_storage& /*from*/,
                            int /*fromLength*/, bool /*marked*/) {}
  virtual void onNetworkError(int /*error*/) {}
  // After the deliveries of one read of a socket (one or more datagrams, in a burst): what the
  // handler held back from its consumers during them goes on now.
  virtual void onPacketsDelivered() {}
};

class UdpIOThreadIf {
 public:
  virtual ~UdpIOThreadIf() = default;
  virtual void closeSockets() = 0;
  virtual bool openSockets(UdpSocketRequest& request) = 0;
  virtual void updateAddress(const std::string& rtpHost, int rtpPort, const std::string& rtcpHost,
                             int rtcpPort) = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void reset() = 0;
  virtual void setHandler(UdpNetworkIOHandler* handler) = 0;
  // With keep false the thread owns `data` (malloc'ed) and frees it on every path.
  virtual bool sendData(uint8_t* data, int length, bool keep, int kind, const std::string& host, int port) = 0;
  virtual bool sendDataDefault(uint8_t* data, int length, bool keep, int kind) = 0;
  // Sends at once or not at all (the caller keeps `data`): never queued for another try, and never
  // held behind datagrams already queued. True when the datagram went out whole (or, for a thread
  // that sends on its own loop, was handed to it).
  virtual bool sendDataNow(const uint8_t* data, int length, int kind, const std::string& host, int port) {
    return sendData(const_cast<uint8_t*>(data), length, true, kind, host, port);
  }
  virtual int inputKbps() = 0;
  virtual int outputKbps() = 0;
  virtual int inputKbpsWithHeader() = 0;
  virtual int outputKbpsWithHeader() = 0;
  virtual void retryStats(int& enqueueKbps, int& queueLength, int64_t& queued, int64_t& resent,
                          int64_t& dropped) = 0;
  virtual void setRetryParams(int limit, int retryTimeMs) = 0;
  virtual void setSocketConfig(const UdpSocketConfig& config) = 0;
  virtual std::string addressesText() = 0;
  // Wake-up pair state: 0 not wanted, 1 wanted, 2 created, 3 creation failed.
  virtual int isSocketReset() = 0;
  // Failed sends are queued for another try.
  virtual bool retryEnabled() const { return false; }
};

}  // namespace rora
