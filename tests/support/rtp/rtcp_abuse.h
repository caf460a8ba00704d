// RTCP a hostile or broken partner sends, written byte by byte (not through the engine's own RTCP
// classes, so that a fault in those cannot hide a fault in the receiver): repair requests by
// sequence number and by layer, key-frame requests, sender reports with any times, and malformed
// or truncated forms of each.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace testing_support {
namespace rtcp_abuse {

using Bytes = std::vector<uint8_t>;

// A generic NACK (205/1) of `sender` for `media`'s packets `seqs`, one item per number (no mask).
Bytes nack(uint32_t sender, uint32_t media, const std::vector<uint16_t>& seqs);
// A generic NACK whose items each name 17 packets (the number and all 16 mask bits): `items`
// items from `first` on, 17 numbers apart.
Bytes fullMaskNack(uint32_t sender, uint32_t media, uint16_t first, int items);
// A layered NACK (205/14) with `items` items of layer `layerId`, each naming 17 counters from
// `first` on; padded with 0x63 to the word boundary.
Bytes layeredNack(uint32_t sender, uint32_t media, uint8_t layerId, uint16_t first, int items);
// A picture loss indication (206/1) and a full intra request (206/4) for `media`.
Bytes pli(uint32_t sender, uint32_t media);
Bytes fir(uint32_t sender, uint32_t media, uint8_t seq);
// A sender report (200) without report blocks, with the given NTP time and RTP timestamp.
Bytes senderReport(uint32_t sender, uint32_t ntpSeconds, uint32_t ntpFraction, uint32_t rtpTimestamp,
                   uint32_t packets, uint32_t octets);
// A receiver report (201) with one block about `media`.
Bytes receiverReport(uint32_t sender, uint32_t media, uint8_t fractionLost, int32_t lost, uint32_t lastSr,
                     uint32_t delaySinceLastSr);

// A transport-wide feedback (205/15) from `base` on: `missing` numbers not received, then
// `received` received 1 ms apart (run-length chunks, one delta byte each), with the 24-bit
// reference time and the feedback count given. 65534 missing and one received is 44 bytes.
Bytes transportFeedback(uint32_t sender, uint32_t media, uint16_t base, uint16_t missing, uint16_t received,
                        uint32_t referenceTime, uint8_t feedbackCount);

// Malformed forms: a feedback message whose header is cut to `keep` bytes (its length field still
// says 2 words); a NACK without items; a packet whose length field runs past its end; one that is
// not version 2; a compound of a good report and a truncated feedback.
Bytes truncatedFeedback(uint32_t sender, uint32_t media, size_t keep);
Bytes emptyNack(uint32_t sender, uint32_t media);
Bytes overlongLength(uint32_t sender);
Bytes wrongVersion(uint32_t sender);
Bytes compoundWithTruncatedTail(uint32_t sender, uint32_t media);

// Every kind of abuse above once, each in its own packet, for one round of a flood.
std::vector<Bytes> oneRoundOfEverything(uint32_t sender, uint32_t media, uint16_t highestSeq, uint32_t round);

}  // namespace rtcp_abuse
}  // namespace testing_support
