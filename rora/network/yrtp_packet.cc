/*
 * Encodes and decodes the call protocol's packets: requests and responses, relayed media, and
 * direct packets between the partners. A builder fills the fields for one kind of packet;
 * encodedSize() then works out the exact length and serialize() writes just that many bytes, so
 * both have to describe the same layout for a given msgType, cmd, subCmd and meetingBody. parse()
 * goes the other way and picks the layout from the first byte. Builders leave fields they do not
 * name as they were, meetingBody among them, so they are meant to start from a freshly created
 * packet.
 */
#include "rora/network/yrtp_packet.h"

#include <cstring>

#include "rora/common/utils.h"
#include "rora/network/byte_io.h"

namespace rora {
namespace {


// Sizes of the texts as the encoder writes them; 0 marks a text too long for its prefix.
constexpr uint64_t kTooLong = 0;
// An empty text still takes its prefix, so a valid size is at least 2 here and 4 below and never
// clashes with kTooLong. "abc" gives 5 and 7.
uint64_t text16Size(const std::string& t) { return t.size() > 0xFFFF ? kTooLong : 2 + t.size(); }
uint64_t text32Size(const std::string& t) { return t.size() > 0xFFFFFFFFull ? kTooLong : 4 + t.size(); }

// These sub-commands carry a text with a 32-bit length, 12 and 13 one with a 16-bit length; the
// others of kYRTPCmdP2p are encoded without a body. Size, encoder and parser all ask here, so a
// number belongs in one of the two lists at most.
bool isText32P2pSubCmd(uint8_t sub) {
  return sub == 7 || sub == 8 || sub == 9 || sub == 10 || sub == 11 || sub == 16 || sub == 17;
}
bool isText16GroupListSubCmd(uint8_t sub) { return sub == 12 || sub == 13; }
bool isRelayMediaSent(uint8_t type) {
  return type == kYRTPAudioRtpSend || type == kYRTPAudioRtcp || type == kYRTPOtherData ||
         type == kYRTPVideoRtpSend || type == kYRTPVideoRtcp;
}
// Relies on the direct media commands having consecutive values, with no control command between
// the first and the last.
bool isDirectMedia(uint16_t cmd) { return cmd >= kDirectAudioRtp && cmd <= kDirectOtherData; }

// The meeting's init and keep-alive end, as its extended body always does, with two zero bytes
// (also after an empty text, which then is not written).
constexpr uint64_t kMeetingBodyZeros = 2;

// Body size of an encodable request; 0 when it cannot be encoded.
uint64_t requestBodySize(const YRTPPacket& p, bool& ok) {
  // A body of 0 bytes is valid, as for kYRTPCmdGroup, so ok and not the size tells whether the
  // request can be encoded.
  ok = true;
  switch (p.cmd) {
    case kYRTPCmdPing:
    case kYRTPCmdChangeAddress: {
      uint64_t n = text16Size(p.text1);
      ok = n != kTooLong;
      return n;
    }
    case kYRTPCmdEndCall:
      return 4;
    case kYRTPCmdEcho: {
      uint64_t n = text16Size(p.text2);
      ok = n != kTooLong;
      return n;
    }
    case kYRTPCmdInitCaller:
    case kYRTPCmdInitCallee:
    case kYRTPCmdUpdateServer: {
      if (p.text1.empty()) {
        ok = false;
        return 0;
      }
      uint64_t t1 = text16Size(p.text1);
      // Here 0 stands for an absent second text, but text16Size() also returns it for one that is
      // too long; the check below tells them apart by looking at text2 itself.
      uint64_t t2 = p.text2.empty() ? 0 : text16Size(p.text2);
      if (t1 == kTooLong || (!p.text2.empty() && t2 == kTooLong)) {
        ok = false;
        return 0;
      }
      // The 7 bytes are extValue (4) and three single bytes; the plain body has value and value2
      // instead (8). With text1 "abc" and no text2, a meeting body is 7 + 5 + 0 + 2 = 14 bytes and
      // a plain one 8 + 5 = 13. meetingBody is asked first because it fixes the layout whatever
      // subCmd is.
      if (p.meetingBody) return 7 + t1 + t2 + kMeetingBodyZeros;
      if (p.subCmd == YRTPPacket::kExtendedInitSubCmd)
        return 7 + t1 + t2 + (p.cmd == kYRTPCmdInitCaller ? 1 : 2);
      return 8 + t1 + t2;
    }
    case kYRTPCmdP2p: {
      if (isText32P2pSubCmd(p.subCmd)) {
        uint64_t n = text32Size(p.text2);
        ok = n != kTooLong;
        return n;
      }
      if (isText16GroupListSubCmd(p.subCmd)) {
        uint64_t n = text16Size(p.text2);
        ok = n != kTooLong;
        return n;
      }
      return 0;
    }
    case kYRTPCmdGroup:
      return 0;
    default:
      ok = false;
      return 0;
  }
}

uint64_t directBodySize(const YRTPPacket& p, bool& ok) {
  ok = true;
  switch (p.cmd) {
    case kDirectBindingRequest:
      return 1;
    case kDirectBindingResponse:
    case kDirectBindingAck:
      return 1 + text32Size(p.text2);
    case kDirectEcho:
      // Sub-command 1 sends a prefixed text and ten zero bytes: "hi" gives 4 + 2 + 10 = 16.
      // parseDirect() keeps such a body whole in text2, and sub-command 2 writes text2 without a
      // prefix, so sending it back repeats the same 16 bytes; the parser then finds the prefix in
      // them and recovers "hi".
      if (p.subCmd == 1) return text32Size(p.text2) + 10;
      if (p.subCmd == 2) return p.text2.size();
      return 0;
    case kDirectPath:
      return 0;
    default:
      if (isDirectMedia(p.cmd)) return static_cast<uint64_t>(p.payloadLength);
      ok = false;
      return 0;
  }
}

bool validPayloadLength(int32_t n) { return n >= 0 && n <= YRTPPacket::kMaxPayloadSize; }

}  // namespace

rtc::scoped_refptr<YRTPPacket> YRTPPacket::create() {
  return rtc::scoped_refptr<YRTPPacket>(new rtc::RefCountedObject<YRTPPacket>());
}

YRTPPacket::YRTPPacket() { memset(payload, 0, sizeof(payload)); }

// Returns 0 for whatever cannot be encoded; a msgType that matches no branch leaves ok false.
// headerSize must already fit the kind of packet, since serialize() compares it with the header it
// writes.
uint32_t YRTPPacket::encodedSize() const {
  bool ok = false;
  uint64_t size = 0;
  if (msgType == kYRTPRequest) {
    size = headerSize + requestBodySize(*this, ok);
  } else if (isRelayMediaSent(msgType)) {
    ok = validPayloadLength(payloadLength);
    size = static_cast<uint64_t>(payloadLength) + 5;
  } else if (msgType == kYRTPDirect) {
    // Checked before directBodySize(), which casts the length to unsigned: a negative one would
    // turn into a huge size.
    if (isDirectMedia(cmd) && !validPayloadLength(payloadLength)) return 0;
    size = headerSize + directBodySize(*this, ok);
  }
  if (!ok || size > 0xFFFFFFFFull) return 0;
  return static_cast<uint32_t>(size);
}

bool YRTPPacket::serialize(uint8_t* buffer, uint32_t& length) const {
  const uint32_t capacity = length;
  // A failed encoding reports no bytes, so no caller sends what the buffer held before.
  length = 0;
  const uint32_t size = encodedSize();
  if (size == 0 || buffer == nullptr || capacity < size) return false;
  // The writer is given the exact size rather than the capacity, and the check at the end demands
  // that all of it was used, so a change to a body has to be made in the size functions as well. A
  // ping with the text "abc" takes 21 + 5 = 26 bytes.
  ByteWriter w(buffer, size);
  bool ok = true;
  if (msgType == kYRTPRequest) {
    ok = w.writeUInt8(msgType) && w.writeUInt8(flag) && w.writeInt32(reserved) && w.writeInt32(seq) &&
         w.writeInt32(userId) && w.writeInt32(token) && w.writeUInt16(cmd) && w.writeUInt8(subCmd);
    if (!ok || w.written() != headerSize) return false;
    switch (cmd) {
      case kYRTPCmdPing:
      case kYRTPCmdChangeAddress:
        ok = w.writeString16(text1);
        break;
      case kYRTPCmdEndCall:
        ok = w.writeInt32(value);
        break;
      case kYRTPCmdEcho:
        ok = w.writeString16(text2);
        break;
      case kYRTPCmdInitCaller:
      case kYRTPCmdInitCallee:
      case kYRTPCmdUpdateServer:
        if (text1.empty()) return false;
        if (subCmd == kExtendedInitSubCmd || meetingBody)
          ok = w.writeInt32(extValue) && w.writeUInt8(extByte1) && w.writeUInt8(extPlatform) && w.writeUInt8(extFlag);
        else
          ok = w.writeInt32(value) && w.writeInt32(value2);
        ok = ok && w.writeString16(text1) && (text2.empty() || w.writeString16(text2));
        if (ok && meetingBody)
          ok = w.writeZeros(kMeetingBodyZeros);
        else if (ok && subCmd == kExtendedInitSubCmd)
          ok = w.writeZeros(cmd == kYRTPCmdInitCaller ? 1 : 2);
        break;
      case kYRTPCmdP2p:
        if (isText32P2pSubCmd(subCmd))
          ok = w.writeString32(text2);
        else if (isText16GroupListSubCmd(subCmd))
          ok = w.writeString16(text2);
        break;
      case kYRTPCmdGroup:
        break;
      default:
        return false;
    }
  } else if (isRelayMediaSent(msgType)) {
    ok = w.writeUInt8(msgType) && w.writeInt32(token) && w.writeBytes(payload, static_cast<size_t>(payloadLength));
  } else if (msgType == kYRTPDirect) {
    ok = w.writeUInt8(msgType) && w.writeUInt8(flag) && w.writeUInt8(role) && w.writeInt32(value) &&
         w.writeUInt16(cmd);
    // A media header ends after cmd, at 1 + 1 + 1 + 4 + 2 = 9 bytes; control packets add subCmd
    // and seq and reach 14.
    if (isDirectMedia(cmd)) {
      ok = ok && w.written() == headerSize && w.writeBytes(payload, static_cast<size_t>(payloadLength));
    } else {
      ok = ok && w.writeUInt8(subCmd) && w.writeInt32(seq) && w.written() == headerSize;
      if (ok) {
        switch (cmd) {
          case kDirectBindingRequest:
            ok = w.writeUInt8(candidateId);
            break;
          case kDirectBindingResponse:
          case kDirectBindingAck:
            ok = w.writeUInt8(candidateId) && w.writeString32(text2);
            break;
          case kDirectEcho:
            if (subCmd == 1)
              ok = w.writeString32(text2) && w.writeZeros(10);
            else if (subCmd == 2)
              ok = w.writeBytes(text2.data(), text2.size());
            break;
          case kDirectPath:
            break;
          default:
            return false;
        }
      }
    }
  } else {
    return false;
  }
  // A header size that does not match the kind would leave bytes unwritten.
  if (!ok || w.written() != size) return false;
  length = size;
  return true;
}

int32_t YRTPPacket::serializeTo(uint8_t* buffer, int32_t capacity) const {
  // Cast to unsigned, a negative capacity would pass for a very large buffer.
  if (capacity < 0) return -1;
  uint32_t length = static_cast<uint32_t>(capacity);
  if (!serialize(buffer, length) || length > 0x7FFFFFFFu) return -1;
  return static_cast<int32_t>(length);
}

// A payload that is too long is refused whole and leaves the old one in place. With length 0 only
// payloadLength changes and old bytes stay in the buffer, so readers have to go by payloadLength.
bool YRTPPacket::takePayload(const uint8_t* data, size_t length) {
  if (length > static_cast<size_t>(kMaxPayloadSize)) return false;
  if (length) memcpy(payload, data, length);
  payloadLength = static_cast<int32_t>(length);
  return true;
}

bool YRTPPacket::setPayload(const uint8_t* data, size_t length) {
  if (length > 0 && data == nullptr) return false;
  return takePayload(data, length);
}

// Fields are stored as they are read, so a false result can leave the packet partly filled.
bool YRTPPacket::parse(const uint8_t* data, size_t length) {
  if (data == nullptr || length == 0) return false;
  msgType = data[0];
  switch (msgType) {
    case kYRTPRequest:
    case kYRTPResponse:
      return parseRequestOrResponse(data, length);
    case kYRTPAudioRtpRecv:
    case kYRTPOtherData:
    case kYRTPVideoRtpRecv:
      // Received RTP and other data carry no token: the payload starts right after the type byte,
      // where serialize() puts the token. The RTCP types have a token in both directions.
      return takePayload(data + 1, length - 1);
    case kYRTPAudioRtcp:
    case kYRTPVideoRtcp: {
      ByteReader r(data + 1, length - 1);
      if (!r.readInt32(token)) return false;
      return takePayload(r.position(), r.remaining());
    }
    case kYRTPDirect:
      return parseDirect(data, length);
    default:
      return false;
  }
}

bool YRTPPacket::parseRequestOrResponse(const uint8_t* data, size_t length) {
  ByteReader r(data + 1, length - 1);
  if (!(r.readUInt8(flag) && r.readInt32(reserved) && r.readInt32(seq) && r.readInt32(userId) &&
        r.readInt32(token) && r.readUInt16(cmd) && r.readUInt8(subCmd)))
    return false;
  headerSize = kHeaderSize;

  if (msgType == kYRTPRequest) {
    if (cmd == kYRTPCmdEcho) return r.readString16(text2);
    // Of the requests, only echo and kYRTPCmdP2p are accepted. Sub-command 10 must bring its text;
    // it is also in the 32-bit list, so it has to be tested before the lenient line below.
    if (cmd != kYRTPCmdP2p) return false;
    if (subCmd == 10) return r.readString32(text2);
    if (isText16GroupListSubCmd(subCmd)) return r.readString16(text2);
    if (isText32P2pSubCmd(subCmd)) r.readString32(text2);  // a missing or short text still succeeds
    return true;
  }

  uint32_t code = 0;
  switch (cmd) {
    case kYRTPCmdEndCall:
    case kYRTPCmdChangeAddress:
      if (!r.readUInt32(code)) return false;
      result = static_cast<int32_t>(code);
      // A non-zero code counts as a failed parse here, though result keeps it. For the init
      // commands below it is a successful parse, and the caller has to look at result.
      return result == 0;
    case kYRTPCmdInitCaller:
    case kYRTPCmdInitCallee:
      if (!r.readUInt32(code)) return false;
      result = static_cast<int32_t>(code);
      if (result != 0) return true;
      // The token in the body replaces the one just read from the header.
      if (!(r.readInt32(value) && r.readInt32(token))) return false;
      r.readString16(text2);  // optional
      return true;
    case kYRTPCmdP2p:
      return true;
    case kYRTPCmdGroup:
      if (!r.readUInt32(code)) return false;
      result = static_cast<int32_t>(code);
      return r.readString16(text2);
    case kYRTPCmdGroupMessage:
      if (!r.readUInt32(code)) return false;
      result = static_cast<int32_t>(code);
      if (result != 0) return true;
      return takePayload(r.position(), r.remaining());
    default:
      return false;
  }
}

bool YRTPPacket::parseDirect(const uint8_t* data, size_t length) {
  ByteReader r(data + 1, length - 1);
  if (!(r.readUInt8(flag) && r.readUInt8(role) && r.readInt32(value) && r.readUInt16(cmd))) return false;
  if (isDirectMedia(cmd)) {
    headerSize = kDirectMediaHeaderSize;
    return takePayload(r.position(), r.remaining());
  }
  if (!(r.readUInt8(subCmd) && r.readInt32(seq))) return false;
  headerSize = kDirectControlHeaderSize;
  switch (cmd) {
    case kDirectBindingRequest:
      return r.readUInt8(candidateId);
    case kDirectBindingResponse:
    case kDirectBindingAck:
      return r.readUInt8(candidateId) && r.readString32(text2);
    case kDirectEcho:
      if (subCmd == 1) {
        if (r.remaining() == 0) return false;
        text2.assign(reinterpret_cast<const char*>(r.position()), r.remaining());
        return true;
      }
      if (subCmd == 2) return r.readString32(text2);
      return true;
    case kDirectPath:
      return true;
    default:
      return false;
  }
}

bool YRTPPacket::isPingResponse(const uint8_t* data, size_t length) {
  // The raw bytes are examined because parse() returns false for a ping response. The offset is 1
  // + 1 + 4 * 4, and the length check makes sure that bytes 18 and 19, the command with its low
  // byte first, are there.
  constexpr size_t kCmdOffset = 18;  // type, flag, reserved, seq, user id, token
  if (data == nullptr || length < kHeaderSize || data[0] != kYRTPResponse) return false;
  return (data[kCmdOffset] | (data[kCmdOffset + 1] << 8)) == kYRTPCmdPing;
}

bool YRTPPacket::parseFrom(const uint8_t* data, size_t length, const sockaddr_storage& source) {
  if (data == nullptr) return false;
  memcpy(&sourceAddress, &source, sizeof(sourceAddress));
  return parse(data, length);
}

std::string YRTPPacket::toString() const {
  return stringFormat("[MsgType:%d, cmd:%d, subCmd=%d, token:%d, data size:%d]", msgType, cmd, subCmd, token,
                      payloadLength);
}

// ---- builders

void YRTPPacket::setPingRequest(int32_t user, int32_t tok, const std::string& text) {
  setRequestHeader(kFlagDefault, kYRTPCmdPing, 1);
  userId = user;
  token = tok;
  text1 = text;
}

void YRTPPacket::setEndCallRequest(int32_t user, int32_t val, int32_t tok, uint8_t reason) {
  setRequestHeader(kFlagSession, kYRTPCmdEndCall, reason);
  userId = user;
  value = val;
  token = tok;
}

void YRTPPacket::setKickPartnerRequest(int32_t user, int32_t partnerId, int32_t tok) {
  setRequestHeader(kFlagDefault, kYRTPCmdEndCall, 2);
  userId = user;
  value = partnerId;
  token = tok;
}

// Echo uses a fixed user id and token in place of a real user's. The text goes to text2, which the
// encoder writes for echo, while ping uses text1.
void YRTPPacket::setEchoRequest(int32_t sequence, const std::string& text) {
  setRequestHeader(kFlagDefault, kYRTPCmdEcho, 0);
  seq = sequence;
  text2 = text;
  userId = kEchoUserId;
  token = kEchoToken;
}

void YRTPPacket::setInitRequestOneToOne(bool isCaller, int32_t user, int32_t partnerId, int32_t callId,
                                        const std::string& t1, uint8_t kind, const std::string& t2, bool extra) {
  // extra sets one more bit in the sub-command: kind 1 becomes 5.
  setRequestHeader(kFlagSession, isCaller ? kYRTPCmdInitCaller : kYRTPCmdInitCallee, extra ? static_cast<uint8_t>(kind | 4) : kind);
  userId = user;
  value = callId;
  value2 = partnerId;
  text1 = t1;
  // A caller's t2 is not used. An empty text2 is left out of the body altogether, not written as a
  // text of length zero.
  if (!isCaller) text2 = t2;
}

// No token is set: it comes back in the response, where parseRequestOrResponse() reads it after a
// result of 0. With an empty t1 the request cannot be encoded.
void YRTPPacket::setInitRequest(int32_t user, int32_t ext, bool isCaller, const std::string& t1, uint8_t extF,
                                const std::string& t2) {
  setRequestHeader(kFlagSession, isCaller ? kYRTPCmdInitCaller : kYRTPCmdInitCallee, 4);
  userId = user;
  extValue = ext;
  extPlatform = 3;
  extFlag = extF;
  text1 = t1;
  text2 = t2;
}

void YRTPPacket::setUpdateServerRequest(int32_t user, int32_t ext, int32_t tok, uint8_t byte1,
                                        const std::string& t1, uint8_t extF, const std::string& t2) {
  setRequestHeader(kFlagSession, kYRTPCmdUpdateServer, 1);
  userId = user;
  extValue = ext;
  token = tok;
  extByte1 = byte1;
  extPlatform = 3;
  extFlag = extF;
  text1 = t1;
  text2 = t2;
}

void YRTPPacket::setMeetingInitRequest(int32_t user, int32_t roomId, bool host, const std::string& session,
                                       bool debugLoopback, const std::string& text) {
  setRequestHeader(0, kYRTPCmdInitCallee, kExtendedInitSubCmd);
  // Selects the meeting layout, with its two closing zero bytes. A host sends the callee command
  // too; extByte1 is what marks it as host.
  meetingBody = true;
  userId = user;
  extValue = roomId;
  extByte1 = host ? 1 : 0;
  extPlatform = 3;
  extFlag = debugLoopback ? 1 : 0;
  text1 = session;
  text2 = text;
}

void YRTPPacket::setMeetingAliveRequest(int32_t user, int32_t roomId, int32_t tok, bool host,
                                        const std::string& session, bool debugLoopback, const std::string& text) {
  // The init request is built first and its header replaced afterwards, so the order matters.
  // meetingBody stays set and keeps the init body, whatever layout the new sub-command would
  // select by itself. With the session "abc" and no text the request takes 21 + 14 = 35 bytes.
  setMeetingInitRequest(user, roomId, host, session, debugLoopback, text);
  setRequestHeader(0, kYRTPCmdUpdateServer, 0);
  token = tok;
}

void YRTPPacket::setMeetingEndRequest(int32_t user, int32_t roomId, int32_t tok, uint8_t endMeeting) {
  setEndCallRequest(user, roomId, tok, endMeeting);
  // Replaces the session flag set by setEndCallRequest(), so that this request goes out with flag
  // 0 like the other meeting requests.
  flag = 0;
}

void YRTPPacket::setChangeAddressRequest(int32_t user, int32_t tok, int32_t sequence, const std::string& text) {
  setRequestHeader(kFlagDefault, kYRTPCmdChangeAddress, 1);
  userId = user;
  token = tok;
  seq = sequence;
  text1 = text;
}

// The text is sent only for sub-commands in one of the two text lists; for another one it stays in
// text2 and the request is a bare header.
void YRTPPacket::setP2pRequest(int32_t user, int32_t tok, uint8_t sub, int32_t sequence, const std::string& text) {
  setRequestHeader(kFlagDefault, kYRTPCmdP2p, sub);
  userId = user;
  token = tok;
  seq = sequence;
  text2 = text;
}

void YRTPPacket::setP2pRequest10(int32_t user, int32_t tok, int32_t sequence, const std::string& text) {
  setP2pRequest(user, tok, 10, sequence, text);
}

void YRTPPacket::setGroupListRequest12(int32_t user, int32_t tok, int32_t sequence, const std::string& text) {
  setP2pRequest(user, tok, 12, sequence, text);
}

void YRTPPacket::setGroupListRequest13(int32_t user, int32_t tok, int32_t sequence, const std::string& text) {
  setP2pRequest(user, tok, 13, sequence, text);
}

// kYRTPCmdGroup has no body, so the request is just the 21-byte header.
void YRTPPacket::setGroupRequest14(int32_t user, int32_t tok, int32_t sequence) {
  setRequestHeader(kFlagDefault, kYRTPCmdGroup, 14);
  userId = user;
  token = tok;
  seq = sequence;
}

void YRTPPacket::setGroupRequest15(int32_t user, int32_t tok, int32_t sequence) {
  setGroupRequest14(user, tok, sequence);
  subCmd = 15;
}

// headerSize is not touched: a packet that held a direct header before keeps 9 or 14, and
// serialize() then refuses it as a request.
void YRTPPacket::setRequestHeader(uint8_t requestFlag, uint16_t command, uint8_t sub) {
  msgType = kYRTPRequest;
  flag = requestFlag;
  cmd = command;
  subCmd = sub;
}

// size has to fit directCmd, the media size for media commands and the control size for the
// others, or serialize() fails on its header check.
void YRTPPacket::setDirectHeader(bool isCaller, int32_t callId, uint16_t directCmd, uint16_t size) {
  msgType = kYRTPDirect;
  flag = 0;
  role = isCaller ? 0 : 1;
  value = callId;
  cmd = directCmd;
  headerSize = size;
}

// A direct packet carries role and call id, a relayed one the token, so only the fields of the
// chosen path are filled. The payload is not touched here and comes from setPayload().
void YRTPPacket::setMedia(bool isCaller, int32_t callId, int32_t tok, bool direct, uint16_t directCmd,
                          uint8_t relayType) {
  if (direct) {
    setDirectHeader(isCaller, callId, directCmd, kDirectMediaHeaderSize);
    seq = 0;
  } else {
    msgType = relayType;
    token = tok;
  }
}

void YRTPPacket::setAudioMedia(bool isCaller, int32_t callId, int32_t tok, bool direct, bool isRtcp) {
  setMedia(isCaller, callId, tok, direct, isRtcp ? kDirectAudioRtcp : kDirectAudioRtp,
           isRtcp ? kYRTPAudioRtcp : kYRTPAudioRtpSend);
}

void YRTPPacket::setVideoMedia(bool isCaller, int32_t callId, int32_t tok, bool direct, bool isRtcp) {
  setMedia(isCaller, callId, tok, direct, isRtcp ? kDirectVideoRtcp : kDirectVideoRtp,
           isRtcp ? kYRTPVideoRtcp : kYRTPVideoRtpSend);
}

void YRTPPacket::setDirectControl1(bool isCaller, int32_t callId, int32_t sequence, uint8_t candidate) {
  setDirectHeader(isCaller, callId, kDirectBindingRequest, kDirectControlHeaderSize);
  subCmd = 0;
  seq = sequence;
  candidateId = candidate;
}

void YRTPPacket::setDirectControl2(bool isCaller, int32_t callId, int32_t sequence, uint8_t candidate,
                                   const std::string& text) {
  // The header and candidate are those of the binding request. The command must be changed after
  // this call, because setDirectControl1() sets its own.
  setDirectControl1(isCaller, callId, sequence, candidate);
  cmd = kDirectBindingResponse;
  text2 = text;
}

void YRTPPacket::setDirectControl3(bool isCaller, int32_t callId, int32_t sequence, uint8_t candidate,
                                   const std::string& text) {
  setDirectControl1(isCaller, callId, sequence, candidate);
  cmd = kDirectBindingAck;
  text2 = text;
}

void YRTPPacket::setDirectControl4(bool isCaller, int32_t callId, uint8_t sub, int32_t sequence,
                                   const std::string& text) {
  setDirectHeader(isCaller, callId, kDirectEcho, kDirectControlHeaderSize);
  subCmd = sub;
  seq = sequence;
  text2 = text;
}

// This command has no body, so the packet is the 14-byte control header and sub is what tells one
// such packet from another.
void YRTPPacket::setDirectControl5(bool isCaller, int32_t callId, uint8_t sub, int32_t sequence) {
  setDirectHeader(isCaller, callId, kDirectPath, kDirectControlHeaderSize);
  subCmd = sub;
  seq = sequence;
}

}  // namespace rora
