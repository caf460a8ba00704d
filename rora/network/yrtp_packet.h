// One packet of the engine's relay protocol (YRTP): signalling requests and responses, media
// wrapped for the relay, and direct peer-to-peer frames. Little-endian, no padding.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtc/ref_count.h"

namespace rora {

// Receive time of a packet: monotonic microseconds of the engine clock; the second value is 0.
struct PacketTime {
  PacketTime() = default;
  PacketTime(int64_t timestampUs, int64_t notBefore) : timestamp(timestampUs), notBefore(notBefore) {}
  int64_t timestamp = -1;
  int64_t notBefore = 0;
};

// Message kinds (first byte).
enum YRTPMsgType : uint8_t {
  kYRTPRequest = 1,
  kYRTPResponse = 2,
  kYRTPAudioRtpSend = 3,
  kYRTPAudioRtpRecv = 4,
  kYRTPAudioRtcp = 5,
  kYRTPOtherData = 7,
  kYRTPVideoRtpSend = 13,
  kYRTPVideoRtpRecv = 14,
  kYRTPVideoRtcp = 15,
  kYRTPDirect = 127,
};

// Request commands.
enum YRTPCmd : uint16_t {
  kYRTPCmdPing = 2,
  kYRTPCmdEndCall = 3,
  kYRTPCmdEcho = 5,
  kYRTPCmdInitCaller = 11,
  kYRTPCmdInitCallee = 12,
  kYRTPCmdChangeAddress = 14,
  kYRTPCmdP2p = 32,
  kYRTPCmdGroup = 33,
  kYRTPCmdGroupMessage = 50,
  kYRTPCmdUpdateServer = 51,
};

// Direct frame commands.
enum YRTPDirectCmd : uint16_t {
  kDirectBindingRequest = 1,
  kDirectBindingResponse = 2,
  kDirectBindingAck = 3,
  kDirectEcho = 4,
  kDirectPath = 5,
  kDirectAudioRtp = 6,
  kDirectAudioRtcp = 7,
  kDirectVideoRtp = 8,
  kDirectVideoRtcp = 9,
  kDirectOtherData = 10,
};

class YRTPPacket : public rtc::RefCountInterface {
 public:
  static constexpr int kMaxPayloadSize = 1401;
  static constexpr uint16_t kHeaderSize = 21;
  static constexpr uint16_t kDirectMediaHeaderSize = 9;
  static constexpr uint16_t kDirectControlHeaderSize = 14;
  static constexpr uint8_t kFlagDefault = 1;
  static constexpr uint8_t kFlagSession = 0x7E;
  static constexpr uint8_t kExtendedInitSubCmd = 6;

  static rtc::scoped_refptr<YRTPPacket> create();

  // The two fixed values that mark a server echo request in `userId` and `token`.
  static constexpr int32_t kEchoUserId = 0x7FFFFFFF;
  static constexpr int32_t kEchoToken = 0x4F484345;

  // ---- codec
  // Bytes that serialize produces; 0 for a packet that cannot be encoded.
  uint32_t encodedSize() const;
  // Fails when `length` is below encodedSize(); `length` is then 0, on success the encoded size.
  bool serialize(uint8_t* buffer, uint32_t& length) const;
  // Encoded length, or -1.
  int32_t serializeTo(uint8_t* buffer, int32_t capacity) const;
  bool parse(const uint8_t* data, size_t length);
  bool parseFrom(const uint8_t* data, size_t length, const sockaddr_storage& source);

  bool isEndCallRequest() const { return msgType == kYRTPRequest && cmd == kYRTPCmdEndCall; }
  // A relay's answer to a ping: a full response header with command 2. It carries nothing a
  // receiver reads, so the decoder takes no body for it.
  static bool isPingResponse(const uint8_t* data, size_t length);
  std::string toString() const;

  // Copies a media payload; false (nothing copied) above kMaxPayloadSize.
  bool setPayload(const uint8_t* data, size_t length);

  // ---- builders: each fills its fields on a freshly constructed packet.
  void setPingRequest(int32_t userId, int32_t token, const std::string& text);
  void setEndCallRequest(int32_t userId, int32_t value, int32_t token, uint8_t reason);
  void setKickPartnerRequest(int32_t userId, int32_t partnerId, int32_t token);
  void setEchoRequest(int32_t seq, const std::string& text);
  void setInitRequestOneToOne(bool isCaller, int32_t userId, int32_t partnerId, int32_t callId,
                              const std::string& text1, uint8_t kind, const std::string& text2, bool extra);
  void setInitRequest(int32_t userId, int32_t extValue, bool isCaller, const std::string& text1, uint8_t extFlag,
                      const std::string& text2);
  void setUpdateServerRequest(int32_t userId, int32_t extValue, int32_t token, uint8_t extByte1,
                              const std::string& text1, uint8_t extFlag, const std::string& text2);
  void setChangeAddressRequest(int32_t userId, int32_t token, int32_t seq, const std::string& text);
  // Meeting server requests: body int32 room id, uint8 host, uint8 3, uint8 debug loopback,
  // text16 session, text16 `text` when it is not empty, then two zero bytes.
  void setMeetingInitRequest(int32_t userId, int32_t roomId, bool host, const std::string& session,
                             bool debugLoopback, const std::string& text);
  void setMeetingAliveRequest(int32_t userId, int32_t roomId, int32_t token, bool host, const std::string& session,
                              bool debugLoopback, const std::string& text);
  void setMeetingEndRequest(int32_t userId, int32_t roomId, int32_t token, uint8_t endMeeting);
  void setP2pRequest(int32_t userId, int32_t token, uint8_t subCmd, int32_t seq, const std::string& text);
  void setP2pRequest10(int32_t userId, int32_t token, int32_t seq, const std::string& text);
  void setGroupListRequest12(int32_t userId, int32_t token, int32_t seq, const std::string& text);
  void setGroupListRequest13(int32_t userId, int32_t token, int32_t seq, const std::string& text);
  void setGroupRequest14(int32_t userId, int32_t token, int32_t seq);
  void setGroupRequest15(int32_t userId, int32_t token, int32_t seq);
  void setAudioMedia(bool isCaller, int32_t callId, int32_t token, bool direct, bool isRtcp);
  void setVideoMedia(bool isCaller, int32_t callId, int32_t token, bool direct, bool isRtcp);
  void setDirectControl1(bool isCaller, int32_t callId, int32_t seq, uint8_t candidateId);
  void setDirectControl2(bool isCaller, int32_t callId, int32_t seq, uint8_t candidateId, const std::string& text);
  void setDirectControl3(bool isCaller, int32_t callId, int32_t seq, uint8_t candidateId, const std::string& text);
  void setDirectControl4(bool isCaller, int32_t callId, uint8_t subCmd, int32_t seq, const std::string& text);
  void setDirectControl5(bool isCaller, int32_t callId, uint8_t subCmd, int32_t seq);

  // ---- record
  uint8_t msgType = 0;
  uint8_t flag = kFlagDefault;
  int32_t reserved = 0;
  int32_t seq = 0;
  int32_t userId = 0;
  int32_t token = 0;
  uint16_t cmd = 0;
  uint8_t subCmd = 0;
  std::string text1;
  int32_t value = 0;
  int32_t value2 = 0;
  uint16_t headerSize = kHeaderSize;  // not on the wire
  int32_t result = 0;
  std::string text2;
  sockaddr_storage sourceAddress{};
  int32_t transport = 0;  // 1 when received over the TCP relay
  // Over the TCP relay: the server address text (host:port) the connection it came on was opened to.
  std::string relayServer;
  int32_t extValue = 0;
  uint8_t extByte1 = 0;
  uint8_t extPlatform = 0;
  uint8_t extFlag = 0;
  bool meetingBody = false;  // init/keep-alive in the meeting form
  uint8_t payload[kMaxPayloadSize];
  int32_t payloadLength = 0;
  uint8_t role = 0;
  uint8_t candidateId = 0;

 protected:
  YRTPPacket();
  ~YRTPPacket() override = default;

 private:
  void setRequestHeader(uint8_t requestFlag, uint16_t command, uint8_t sub);
  void setDirectHeader(bool isCaller, int32_t callId, uint16_t directCmd, uint16_t size);
  // A media header: the direct command on a direct path, else the relay message type and token.
  void setMedia(bool isCaller, int32_t callId, int32_t tok, bool direct, uint16_t directCmd, uint8_t relayType);
  bool parseRequestOrResponse(const uint8_t* data, size_t length);
  bool parseDirect(const uint8_t* data, size_t length);
  bool takePayload(const uint8_t* data, size_t length);
};

using YRTPPacketPtr = rtc::scoped_refptr<YRTPPacket>;

}  // namespace rora
