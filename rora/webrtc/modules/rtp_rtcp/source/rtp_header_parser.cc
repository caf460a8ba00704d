/*
 * Turns the raw bytes of an RTP packet into a ParsedRtpHeader. RtpHeaderParserImpl::Parse clears
 * the record, then calls ParseRtpHeader under the lock that also guards the extension map and the
 * warning limiter, and folds the SSRC last. ParseRtpHeader checks each length before it reads the
 * bytes behind it, and passes a one-byte extension block to ParseOneByteExtensions. That step
 * returns nothing: on a bad element it stops, and what it read before stays in the record. The ids
 * it understands are those registered in the map beforehand.
 */
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"

#include <algorithm>
#include <cstring>

#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/byte_io.h"

namespace webrtc {

// The memset needs the record to stay a plain struct; a member with a constructor, such as a
// std::string, would be corrupted by it.
void ClearRtpHeader(ParsedRtpHeader* header) { std::memset(header, 0, sizeof(*header)); }

// Each kind has its own log state, so a flood of one kind does not hold back the lines of another.
// `suffix` is written only when the result is true.
bool ExtensionWarnings::Allow(Kind kind, std::string* suffix) {
  uint64_t unlogged = 0;
  if (!logs_[kind].note(rtc::TimeMillis(), unlogged)) return false;
  *suffix = rora::RefusalLog::unloggedSuffix(unlogged);
  return true;
}

namespace {

void Warn(ExtensionWarnings* warnings, ExtensionWarnings::Kind kind, const std::string& text) {
  std::string suffix;
  if (warnings && !warnings->Allow(kind, &suffix)) return;
  LOG(LS_WARNING) << text << suffix;
}

// Decodes the layer byte of extension 12 (short) or 14 into the header.
void ReadLayerByte(uint8_t b, bool short_form, ParsedRtpHeader* header, ExtensionWarnings* warnings) {
  const uint8_t hi = b >> 4;
  const uint8_t lo = b & 0x0F;
  // A layer id is spatial * 3 + temporal, so division and remainder by 3 undo it. For byte 0x74 in
  // the long form, the high nibble 7 gives spatial 2 and temporal 1, and the low nibble 4 gives
  // second spatial 1 and second temporal 1.
  uint8_t spatial = hi / 3;
  if (spatial >= kMaxSpatialLayers) {
    // Layer ids stop at 14; a larger one would index past the per-layer tables.
    if (!short_form) {
      Warn(warnings, ExtensionWarnings::kLayerId,
           "Invalid layer id " + std::to_string(hi) + " in kRtpExtensionSFU, spatial index clamped to " +
               std::to_string(kMaxSpatialLayers - 1));
    }
    spatial = kMaxSpatialLayers - 1;
  }
  header->spatialId = spatial;
  // The short form carries no temporal index, so both temporal fields become 0 and the remainders
  // of the nibbles are dropped.
  if (short_form) {
    header->temporalId = 0;
    header->secondSpatialId = std::min<uint8_t>(lo / 3, kMaxSpatialLayers - 1);
    header->secondTemporalId = 0;
  } else {
    header->temporalId = hi % 3;
    header->secondSpatialId = lo / 3;
    header->secondTemporalId = lo % 3;
  }
  // The mark 15 lies just above the highest layer id, 14, so it cannot be confused with a real
  // second layer.
  header->retransmitted = (lo == kLayerRetransmittedMark);
}

}  // namespace

void ParseOneByteExtensions(const uint8_t* data, size_t length, ParsedRtpHeader* header,
                            const RtpHeaderExtensionMap* map, ExtensionWarnings* warnings) {
  // Without a map no id can be given a type, so the whole block is ignored.
  if (!map) return;
  size_t pos = 0;
  while (pos < length) {
    const uint8_t id = data[pos] >> 4;
    // The length nibble holds the number of data bytes minus one. A first byte 0x32 means id 3
    // with three data bytes, four bytes in all, which is why the steps below add `len + 1`.
    const uint8_t len = data[pos] & 0x0F;
    if (data[pos] == 0) {
      // A zero byte is padding wherever it stands, also first or after an element that is not
      // registered: read as id 0 with its two bytes skipped, it could swallow the next element.
      ++pos;
      continue;
    }
    if (id == kRtpExtensionReservedId) {
      Warn(warnings, ExtensionWarnings::kReservedId, "RTP extension header 15 encountered. Terminate parsing.");
      return;
    }
    RtpExtensionType type;
    if (map->GetType(id, &type) != 0) {
      Warn(warnings, ExtensionWarnings::kUnknownId, "Failed to find extension id: " + std::to_string(id));
      // An unregistered element is stepped over by its own length, so the registered ones behind
      // it are still read. If the step passes the end of the block, the loop condition ends the
      // walk.
      pos += 1 + len + 1;
      continue;
    }
    const size_t data_pos = pos + 1;
    // The data must lie wholly inside the block before any case reads through `p`. A truncated
    // element ends the walk without a warning.
    if (data_pos + len + 1 > length) return;
    const uint8_t* p = data + data_pos;
    switch (type) {
      case kRtpExtensionTransmissionTimeOffset:
        // Each case compares `len` with the one value its type allows, because the reads below it
        // use fixed offsets. A mismatch ends the walk, so later elements are lost as well.
        if (len != 2) {
          Warn(warnings, ExtensionWarnings::kWrongLength,
               "Incorrect transmission time offset len: " + std::to_string(len));
          return;
        }
        header->transmissionTimeOffset = ByteReader::ReadS24(p);
        header->hasTransmissionTimeOffset = true;
        break;
      case kRtpExtensionAudioLevel:
        if (len != 0) {
          Warn(warnings, ExtensionWarnings::kWrongLength,
               "Incorrect audio level len: " + std::to_string(len));
          return;
        }
        // One byte holds both values: the top bit is the voice flag and the low seven bits are the
        // level. 0x85 gives voice activity and level 5.
        header->audioLevel = p[0] & 0x7F;
        header->voiceActivity = (p[0] & 0x80) != 0;
        header->hasAudioLevel = true;
        break;
      case kRtpExtensionAbsoluteSendTime:
        if (len != 2) {
          Warn(warnings, ExtensionWarnings::kWrongLength,
               "Incorrect absolute send time len: " + std::to_string(len));
          return;
        }
        header->absoluteSendTime = ByteReader::ReadU24(p);
        header->hasAbsoluteSendTime = true;
        break;
      case kRtpExtensionVideoRotation:
        if (len != 0) {
          Warn(warnings, ExtensionWarnings::kWrongLength,
               "Incorrect coordination of video coordination len: " + std::to_string(len));
          return;
        }
        header->videoRotation = p[0];
        header->hasVideoRotation = true;
        break;
      case kRtpExtensionTransportSequenceNumber:
        if (len != 1) {
          Warn(warnings, ExtensionWarnings::kWrongLength,
               "Incorrect peer connection sequence number len: " + std::to_string(len));
          return;
        }
        header->transportSequenceNumber = ByteReader::ReadU16(p);
        header->hasTransportSequenceNumber = true;
        break;
      case kRtpExtensionSFUShort:
        if (len != 2) {
          Warn(warnings, ExtensionWarnings::kWrongLength,
               "Incorrect kRtpExtensionSFUShort len: " + std::to_string(len));
          return;
        }
        ReadLayerByte(p[0], true, header, warnings);
        // Only the first counter is on the wire here; the other two keep the values the record
        // had, which are zeros after ClearRtpHeader.
        header->layerCounters[0] = ByteReader::ReadU16(p + 1);
        // The offset of the layer byte is counted from the first element byte of the block, not
        // from the start of the packet. It is 1 when this element comes first.
        header->layerExtensionOffset = static_cast<uint8_t>(data_pos);
        header->hasLayerInfo = true;
        break;
      case kRtpExtensionRapidSync:
        if (len != 6) {
          Warn(warnings, ExtensionWarnings::kWrongLength,
               "Incorrect rapid sync format len: " + std::to_string(len));
          return;
        }
        // Three bytes of seconds and four of fraction make the seven data bytes. The seconds are
        // only the low 24 bits of the sender's value.
        header->rapidSyncSeconds = ByteReader::ReadU24(p);
        header->rapidSyncFraction = ByteReader::ReadU32(p + 3);
        header->hasRapidSync = true;
        break;
      case kRtpExtensionSFU:
        if (len != 6) {
          Warn(warnings, ExtensionWarnings::kWrongLength,
               "Incorrect kRtpExtensionSFU len: " + std::to_string(len));
          return;
        }
        ReadLayerByte(p[0], false, header, warnings);
        for (int k = 0; k < kMaxTemporalLayers; ++k) {
          // The 16-bit counters follow the layer byte at offsets 1, 3 and 5, one for each temporal
          // layer.
          header->layerCounters[k] = ByteReader::ReadU16(p + 1 + 2 * k);
        }
        header->layerExtensionOffset = static_cast<uint8_t>(data_pos);
        header->hasLayerInfo = true;
        break;
      default:
        Warn(warnings, ExtensionWarnings::kNotImplemented,
             "Extension type not implemented: " + std::to_string(static_cast<int>(type)));
        return;
    }
    pos = data_pos + len + 1;
    while (pos < length && data[pos] == 0) ++pos;
  }
}

// The record is filled in as parsing goes on, so after a false result it may be partly written and
// must not be used.
bool ParseRtpHeader(const uint8_t* packet, size_t length, ParsedRtpHeader* header,
                    const RtpHeaderExtensionMap* map, ExtensionWarnings* warnings) {
  if (length < kRtpHeaderSize) return false;
  const uint8_t version = packet[0] >> 6;
  if (version != 2) return false;
  const bool has_padding = (packet[0] & 0x20) != 0;
  const bool has_extension = (packet[0] & 0x10) != 0;
  const uint8_t cc = packet[0] & 0x0F;
  // The CSRC count is a nibble, so at most 15 entries of four bytes follow the fixed header. With
  // two of them the list ends at byte 20. The check below has to come before the loop that reads
  // them.
  const size_t csrc_end = kRtpHeaderSize + 4u * cc;
  if (csrc_end > length) return false;

  header->markerBit = (packet[1] & 0x80) != 0;
  header->payloadType = packet[1] & 0x7F;
  header->sequenceNumber = ByteReader::ReadU16(packet + 2);
  header->timestamp = ByteReader::ReadU32(packet + 4);
  header->ssrc = ByteReader::ReadU32(packet + 8);
  header->numCSRCs = cc;
  // The last byte of the packet gives the padding size. It is taken as it stands here and compared
  // with the packet length at the end, once the header length is known.
  header->paddingLength = has_padding ? packet[length - 1] : 0;
  for (int i = 0; i < cc; ++i) header->csrcs[i] = ByteReader::ReadU32(packet + 12 + 4 * i);

  header->headerLength = static_cast<int32_t>(csrc_end);
  header->hasTransmissionTimeOffset = false;
  header->transmissionTimeOffset = 0;
  header->hasAbsoluteSendTime = false;
  header->absoluteSendTime = 0;
  header->hasAudioLevel = false;
  header->voiceActivity = false;
  header->audioLevel = 0;
  header->hasVideoRotation = false;
  header->videoRotation = 0;
  // The layer indices and counters are not reset here, so they mean something only while
  // hasLayerInfo is true.
  header->hasLayerInfo = false;
  header->retransmitted = false;
  header->hasRapidSync = false;

  if (has_extension) {
    const size_t remain = length - csrc_end;
    if (remain < kRtpOneByteHeaderLength) return false;
    header->headerLength += static_cast<int32_t>(kRtpOneByteHeaderLength);
    const uint8_t* block = packet + csrc_end;
    const uint16_t profile = ByteReader::ReadU16(block);
    // The block length counts 32-bit words and leaves out the four bytes of the block header. A
    // value of 2 means 8 bytes of elements and 12 bytes added to headerLength.
    const size_t words = ByteReader::ReadU16(block + 2);
    if (remain < kRtpOneByteHeaderLength + 4 * words) return false;
    // A block with another profile is not read, but its size still goes into headerLength, so the
    // payload start stays right.
    if (profile == kRtpOneByteHeaderExtensionId) {
      ParseOneByteExtensions(block + kRtpOneByteHeaderLength, 4 * words, header, map, warnings);
    }
    header->headerLength += static_cast<int32_t>(4 * words);
  }
  // Header and padding may fill the packet exactly, which leaves an empty payload; more than that
  // is malformed.
  if (static_cast<size_t>(header->headerLength) + static_cast<size_t>(header->paddingLength) >
      length) {
    return false;
  }
  return true;
}

// The caller owns the returned object and has to delete it.
RtpHeaderParser* RtpHeaderParser::Create() { return new RtpHeaderParserImpl(); }

bool RtpHeaderParserImpl::Parse(const uint8_t* packet, size_t length, ParsedRtpHeader* header,
                                bool foldSsrc) const {
  // The record belongs to the caller, so it can be cleared outside the lock.
  ClearRtpHeader(header);
  bool ok;
  {
    rtc::CritScope cs(&lock_);
    ok = ParseRtpHeader(packet, length, header, &map_, &warnings_);
  }
  // Folding waits for a successful parse. originalSsrc must be saved before ssrc is overwritten,
  // since StreamSsrc() relies on it to tell folded streams apart.
  if (ok && foldSsrc) {
    header->originalSsrc = header->ssrc;
    header->ssrc = kFoldedSsrc;
  }
  return ok;
}

// The map has no lock of its own, so changes take the same lock as Parse; a packet is parsed
// wholly before or wholly after a change. The map's result 0 becomes true.
bool RtpHeaderParserImpl::RegisterRtpHeaderExtension(RtpExtensionType type, uint8_t id) {
  rtc::CritScope cs(&lock_);
  return map_.Register(type, id) == 0;
}

bool RtpHeaderParserImpl::DeregisterRtpHeaderExtension(RtpExtensionType type) {
  rtc::CritScope cs(&lock_);
  return map_.Deregister(type) == 0;
}

}  // namespace webrtc
