// Video payload formats: RFC 6184 and RFC 7798 bytes, malformed payloads, the relay chunks and a
// real x264 stream cut and rejoined across payload sizes.
#include "platform/rtp/rtp_format.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/media/rtp_fragmentation_header.h"
#include "tests/platform/rtp/rtp_test_helpers.h"
#include "tests/platform/rtp/x264_test_stream.h"
#include "tests/support/log_lines.h"

namespace webrtc {
namespace {

using rtp_test::Hex;

// Cuts encoded frames into RTP payloads and joins them again. This helper hands over a frame, then
// calls NextPacket with a fresh buffer until the last packet is marked; a refused frame ends the
// loop early, so callers see an empty result or an unset mark. On the way back, packets go in
// order through RtpDepacketizer::Parse and AppendAnnexB, which adds each payload to one growing
// buffer. Parsed payloads can point into the packet bytes, so a packet must stay alive until it
// has been appended.
std::vector<std::vector<uint8_t>> Packetize(RtpPacketizer* packetizer, const std::vector<uint8_t>& data,
                                            const RTPFragmentationHeader* fragmentation,
                                            size_t max_payload, bool* last_marked = nullptr) {
  packetizer->SetPayloadData(data.data(), data.size(), fragmentation);
  std::vector<std::vector<uint8_t>> packets;
  // Starting at false makes the loop ask for at least one packet, even for an empty frame.
  bool last = false;
  while (!last) {
    std::vector<uint8_t> buffer(max_payload);
    size_t bytes = 0;
    if (!packetizer->NextPacket(buffer.data(), &bytes, &last)) break;
    EXPECT_LE(bytes, max_payload);
    // The buffer is offered at full size and then cut to the bytes written, so comparisons with
    // expected packets see no trailing zeros.
    buffer.resize(bytes);
    packets.push_back(buffer);
  }
  if (last_marked) *last_marked = last;
  return packets;
}

// Each pair is an offset and a length within the frame buffer, one per NAL unit in most tests
// here.
RTPFragmentationHeader Fragments(const std::vector<std::pair<size_t, size_t>>& spans) {
  RTPFragmentationHeader f;
  // Must come before the loop, which writes into arrays this call sizes.
  f.VerifyAndAllocateFragmentationHeader(spans.size());
  for (size_t i = 0; i < spans.size(); ++i) {
    f.fragmentationOffset[i] = spans[i].first;
    f.fragmentationLength[i] = spans[i].second;
  }
  return f;
}

TEST(H264PacketizerTest, StapAOfParameterSets) {
  // SPS and PPS, as an encoder fragments them (no start codes).
  const std::vector<uint8_t> frame = {0x67, 0x42, 0x00, 0x1F, 0x68, 0xCE, 0x38};
  // Two units side by side: 4 bytes of SPS and 3 of PPS. Aggregated they take 1 + (2 + 4) + (2 +
  // 3) = 12 bytes, well under the limit of 100.
  RTPFragmentationHeader f = Fragments({{0, 4}, {4, 3}});
  std::unique_ptr<RtpPacketizer> p(RtpPacketizer::Create(kRtpVideoH264, 100, nullptr, kVideoFrameKey));
  bool last = false;
  auto packets = Packetize(p.get(), frame, &f, 100, &last);
  ASSERT_EQ(1u, packets.size());
  EXPECT_TRUE(last);
  // RFC 6184 section 5.7.1: STAP-A NAL header (F, max NRI, type 24), then size / NAL pairs.
  const std::vector<uint8_t> expected = {0x78, 0x00, 0x04, 0x67, 0x42, 0x00, 0x1F,
                                         0x00, 0x03, 0x68, 0xCE, 0x38};
  EXPECT_EQ(expected, packets[0]) << Hex(packets[0]);
}

TEST(H264PacketizerTest, FuAFragments) {
  const std::vector<uint8_t> nal = {0x65, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // A limit of 6 leaves 4 data bytes after the two FU bytes. The 10 bytes behind the NAL header
  // need three packets, and they are shared out as 4, 3, 3 instead of 4, 4, 2.
  std::unique_ptr<RtpPacketizer> p(RtpPacketizer::Create(kRtpVideoH264, 6, nullptr, kVideoFrameKey));
  auto packets = Packetize(p.get(), nal, nullptr, 6);
  // RFC 6184 section 5.8: FU indicator (F, NRI, 28), FU header (S, E, type).
  const std::vector<std::vector<uint8_t>> expected = {
      {0x7C, 0x85, 1, 2, 3, 4}, {0x7C, 0x05, 5, 6, 7}, {0x7C, 0x45, 8, 9, 10}};
  // The NAL header 0x65 is not sent as such. Its NRI bits move into the indicator 0x7C and its
  // type 5 into the FU header: 0x85 with the start bit, 0x05 in the middle, 0x45 with the end bit.
  EXPECT_EQ(expected, packets);
}

TEST(H264PacketizerTest, AnnexBFragmentIsSplitAtStartCodes) {
  // One fragment holding a whole Annex B access unit, with 4- and 3-byte start codes.
  const std::vector<uint8_t> frame = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE,
                                      0, 0, 0, 1, 0x65, 0x88, 0x84};
  // The single span covers start codes and all, so the packetizer has to find the units inside it.
  RTPFragmentationHeader f = Fragments({{0, frame.size()}});
  std::unique_ptr<RtpPacketizer> p(RtpPacketizer::Create(kRtpVideoH264, 8, nullptr, kVideoFrameKey));
  auto packets = Packetize(p.get(), frame, &f, 8);
  // SPS and PPS do not fit with their sizes together: STAP-A needs 1 + 4 + 4 = 9 > 8.
  ASSERT_EQ(3u, packets.size());
  EXPECT_EQ((std::vector<uint8_t>{0x67, 0x42}), packets[0]);
  EXPECT_EQ((std::vector<uint8_t>{0x68, 0xCE}), packets[1]);
  // The IDR unit cannot join the PPS either: 1 + (2 + 2) + (2 + 3) = 10 > 8. All three go out as
  // single units without start codes.
  EXPECT_EQ((std::vector<uint8_t>{0x65, 0x88, 0x84}), packets[2]);
}

TEST(H264PacketizerTest, SingleNalUnitModeRefusesLargeUnits) {
  RTPVideoTypeHeader header{};
  header.H264.packetizationMode = kH264SingleNalUnitMode;
  std::unique_ptr<RtpPacketizer> p(RtpPacketizer::Create(kRtpVideoH264, 10, &header, kVideoFrameKey));
  // As a STAP-A the two units would need 1 + (2 + 3) + (2 + 2) = 10 bytes, exactly the limit, so
  // getting two packets is due to the mode and not to a lack of room.
  const std::vector<uint8_t> small = {0x67, 1, 2, 0x68, 3};
  RTPFragmentationHeader f = Fragments({{0, 3}, {3, 2}});
  EXPECT_EQ(2u, Packetize(p.get(), small, &f, 10).size());  // no STAP-A in this mode
  // 20 bytes exceed the limit of 10, and this mode has no fragmentation units to fall back on, so
  // the frame gives no packet at all. The packetizer is the one used above, which also shows that
  // it takes a new frame after a finished one.
  std::vector<uint8_t> large(20, 0x11);
  large[0] = 0x65;
  EXPECT_TRUE(Packetize(p.get(), large, nullptr, 10).empty());
}

TEST(H264PacketizerTest, FragmentsOutsideTheBufferAreRefused) {
  std::unique_ptr<RtpPacketizer> p(RtpPacketizer::Create(kRtpVideoH264, 100, nullptr, kVideoFrameKey));
  const std::vector<uint8_t> frame = {0x65, 1, 2};
  // Offset 1 plus length 5 ends at 6, past the 3 bytes of the frame.
  RTPFragmentationHeader f = Fragments({{1, 5}});
  EXPECT_TRUE(Packetize(p.get(), frame, &f, 100).empty());
}

TEST(H264DepacketizerTest, SingleStapAndFu) {
  std::unique_ptr<RtpDepacketizer> d(RtpDepacketizer::Create(kRtpVideoH264));
  RtpDepacketizer::ParsedPayload parsed;
  const std::vector<uint8_t> single = {0x41, 0x9A, 0x01};
  ASSERT_TRUE(d->Parse(&parsed, single.data(), single.size()));
  EXPECT_EQ(kH264SingleNalu, parsed.type.Video.codecHeader.H264.packetization_type);
  EXPECT_EQ(1, parsed.type.Video.codecHeader.H264.nalu_type);
  EXPECT_EQ(kVideoFrameDelta, parsed.frame_type);
  // Pointer equality: the payload refers to the input bytes and is not a copy, so the packet must
  // outlive the parsed result.
  EXPECT_EQ(single.data(), parsed.payload);

  const std::vector<uint8_t> stap = {0x78, 0x00, 0x04, 0x67, 0x42, 0x00, 0x1F, 0x00, 0x03, 0x68, 0xCE, 0x38};
  ASSERT_TRUE(d->Parse(&parsed, stap.data(), stap.size()));
  EXPECT_EQ(kH264StapA, parsed.type.Video.codecHeader.H264.packetization_type);
  // For an aggregate the reported type is that of the first unit inside, 7 for the SPS, not the 24
  // of the outer header.
  EXPECT_EQ(7, parsed.type.Video.codecHeader.H264.nalu_type);
  EXPECT_EQ(kVideoFrameKey, parsed.frame_type);
  EXPECT_TRUE(parsed.type.Video.codecHeader.H264.has_sps);
  std::vector<uint8_t> annexb;
  ASSERT_TRUE(AppendAnnexB(parsed, &annexb));
  // The size fields are gone and each unit has a 4-byte start code in front.
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1F, 0, 0, 0, 1, 0x68, 0xCE, 0x38}),
            annexb);

  // The same three packets the FU-A packetizer test expects, so the two directions are held to one
  // set of bytes.
  const std::vector<std::vector<uint8_t>> fu = {
      {0x7C, 0x85, 1, 2, 3, 4}, {0x7C, 0x05, 5, 6, 7}, {0x7C, 0x45, 8, 9, 10}};
  annexb.clear();
  for (size_t i = 0; i < fu.size(); ++i) {
    ASSERT_TRUE(d->Parse(&parsed, fu[i].data(), fu[i].size()));
    EXPECT_EQ(kH264FuA, parsed.type.Video.codecHeader.H264.packetization_type);
    EXPECT_EQ(i == 0, parsed.type.Video.isFirstPacket);
    // The middle and end fragments count as key too, because the type 5 is repeated in each FU
    // header.
    EXPECT_EQ(kVideoFrameKey, parsed.frame_type);  // IDR fragments
    ASSERT_TRUE(AppendAnnexB(parsed, &annexb));
  }
  // The start code and the rebuilt header 0x65 appear once, from the first fragment; later
  // fragments add only their data, so they must be appended in order.
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 1, 0x65, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), annexb);
}

// One malformed payload with the codec whose depacketizer must refuse it; the name is printed if
// it is accepted.
struct BadPayload {
  const char* name;
  RtpVideoCodecTypes codec;
  std::vector<uint8_t> payload;
};

TEST(DepacketizerTest, MalformedPayloadsAreRefused) {
  testing_support::LineCapture log;
  // The rows break one rule each. After the one-byte unit in the odd trailing byte row, a single
  // byte is left where a 2-byte size should stand. 0xC5 and 0xD3 set the start and end bits
  // together. The H.265 unit of size 1 is shorter than the 2-byte NAL header, and the short H.265
  // FU has its three header bytes but no data.
  const BadPayload cases[] = {
      {"empty H.264", kRtpVideoH264, {}},
      {"STAP-A size beyond the packet", kRtpVideoH264, {0x78, 0x00, 0x09, 0x67, 0x42}},
      {"STAP-A with a zero size", kRtpVideoH264, {0x78, 0x00, 0x00, 0x00, 0x01, 0x67}},
      {"STAP-A odd trailing byte", kRtpVideoH264, {0x78, 0x00, 0x01, 0x67, 0x00}},
      {"STAP-A without units", kRtpVideoH264, {0x78}},
      {"FU-A header only", kRtpVideoH264, {0x7C, 0x85}},
      {"FU-A start and end", kRtpVideoH264, {0x7C, 0xC5, 0x01}},
      {"NAL type 0", kRtpVideoH264, {0x00, 0x01}},
      {"STAP-B", kRtpVideoH264, {0x19, 0x00, 0x00}},
      {"FU-B", kRtpVideoH264, {0x1D, 0x85, 0x00, 0x00}},
      {"type 31", kRtpVideoH264, {0x1F, 0x00}},
      {"one-byte H.265", kRtpVideoH265, {0x26}},
      {"H.265 AP size beyond", kRtpVideoH265, {0x60, 0x01, 0x00, 0x10, 0x40, 0x01}},
      {"H.265 AP unit without header", kRtpVideoH265, {0x60, 0x01, 0x00, 0x01, 0x40}},
      {"H.265 FU too short", kRtpVideoH265, {0x62, 0x01, 0x93}},
      {"H.265 FU start and end", kRtpVideoH265, {0x62, 0x01, 0xD3, 0x00}},
      {"H.265 PACI", kRtpVideoH265, {0x64, 0x01, 0x00, 0x00}},
      {"empty generic", kRtpVideoGeneric, {}},
  };
  for (const BadPayload& c : cases) {
    // A new depacketizer per row keeps one refusal from influencing the next.
    std::unique_ptr<RtpDepacketizer> d(RtpDepacketizer::Create(c.codec));
    RtpDepacketizer::ParsedPayload parsed;
    EXPECT_FALSE(d->Parse(&parsed, c.payload.data(), c.payload.size())) << c.name;
  }
  // Checked once after the loop, so any of the STAP-A rows may have produced the line.
  EXPECT_TRUE(log.contains("STAP-A packet with incorrect NAL unit lengths"));
  // Create answers with null for a codec it has no depacketizer for, so callers have to test the
  // pointer.
  EXPECT_EQ(nullptr, RtpDepacketizer::Create(kRtpVideoVp8));
}

TEST(H265FormatTest, AggregationAndFragmentationBytes) {
  // VPS and SPS (2-byte headers, TID 1), then an IDR_W_RADL unit larger than the payload.
  std::vector<uint8_t> frame = {0x40, 0x01, 0x0C, 0x42, 0x01, 0x01};
  // 9 bytes against a limit of 8, so this unit has to be fragmented.
  std::vector<uint8_t> idr = {0x26, 0x01, 1, 2, 3, 4, 5, 6, 7};
  frame.insert(frame.end(), idr.begin(), idr.end());
  RTPFragmentationHeader f = Fragments({{0, 3}, {3, 3}, {6, idr.size()}});
  std::unique_ptr<RtpPacketizer> p(RtpPacketizer::Create(kRtpVideoH265, 8, nullptr, kVideoFrameKey));
  auto packets = Packetize(p.get(), frame, &f, 8);
  // RFC 7798 section 4.4.2 AP: PayloadHdr type 48, lowest TID; 4.4.3 FU: type 49, FU header.
  // An aggregate of VPS and SPS needs 2 + 2 * (2 + 3) = 12 > 8 bytes: single units, then the
  // fragments of the IDR unit.
  ASSERT_EQ(4u, packets.size());
  EXPECT_EQ((std::vector<uint8_t>{0x40, 0x01, 0x0C}), packets[0]);
  EXPECT_EQ((std::vector<uint8_t>{0x42, 0x01, 0x01}), packets[1]);
  // Three bytes go to headers: 0x62 0x01 carries type 49, and 0x93 is the start bit plus type 19.
  // Of the 7 bytes behind the unit's own header, 4 and 3 go into the two packets; 0x53 marks the
  // end.
  EXPECT_EQ((std::vector<uint8_t>{0x62, 0x01, 0x93, 1, 2, 3, 4}), packets[2]);
  EXPECT_EQ((std::vector<uint8_t>{0x62, 0x01, 0x53, 5, 6, 7}), packets[3]);

  // With room for 100 bytes all three units share one aggregate: 2 + (2 + 3) + (2 + 3) + (2 + 9) =
  // 23 bytes.
  std::unique_ptr<RtpPacketizer> wide(RtpPacketizer::Create(kRtpVideoH265, 100, nullptr, kVideoFrameKey));
  auto one = Packetize(wide.get(), frame, &f, 100);
  ASSERT_EQ(1u, one.size());
  EXPECT_EQ((std::vector<uint8_t>{0x60, 0x01, 0x00, 0x03, 0x40, 0x01, 0x0C, 0x00, 0x03, 0x42, 0x01,
                                  0x01, 0x00, 0x09, 0x26, 0x01, 1, 2, 3, 4, 5, 6, 7}),
            one[0]);

  std::unique_ptr<RtpDepacketizer> d(RtpDepacketizer::Create(kRtpVideoH265));
  std::vector<uint8_t> annexb;
  for (const auto& packet : packets) {
    RtpDepacketizer::ParsedPayload parsed;
    ASSERT_TRUE(d->Parse(&parsed, packet.data(), packet.size()));
    // Holds for the packets with only a VPS or SPS as well, not just for the IDR fragments.
    EXPECT_EQ(kVideoFrameKey, parsed.frame_type);
    ASSERT_TRUE(AppendAnnexB(parsed, &annexb));
  }
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 0, 1, 0x42, 0x01, 0x01, 0, 0, 0,
                                  1, 0x26, 0x01, 1, 2, 3, 4, 5, 6, 7}),
            annexb);
}

TEST(RelayFormatTest, RawChunksAndKeyFrames) {
  RTPVideoTypeHeader header{};
  // This flag turns off NAL-based packetization: the frame is cut as plain bytes, start codes
  // included, and no header is added.
  header.H264.packetizationFlags = kPacketizationFlagsRelay;
  std::unique_ptr<RtpPacketizer> p(RtpPacketizer::Create(kRtpVideoH264, 5, &header, kVideoFrameKey));
  const std::vector<uint8_t> frame = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x65, 0x88, 0x84};
  auto packets = Packetize(p.get(), frame, nullptr, 5);
  // 12 bytes at a limit of 5 need three chunks, and the first holds 4 bytes rather than 5, in line
  // with an even split.
  ASSERT_EQ(3u, packets.size());
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 1}), packets[0]);
  std::unique_ptr<RtpDepacketizer> d(RtpDepacketizer::CreateRelay(false));
  std::vector<uint8_t> joined;
  // The frame type is not checked here, since a chunk may contain no NAL header; the first one is
  // nothing but a start code.
  for (const auto& packet : packets) {
    RtpDepacketizer::ParsedPayload parsed;
    ASSERT_TRUE(d->Parse(&parsed, packet.data(), packet.size()));
    EXPECT_EQ(kH264RawChunk, parsed.type.Video.codecHeader.H264.packetization_type);
    ASSERT_TRUE(AppendAnnexB(parsed, &joined));
  }
  // Raw chunks are appended as they are; a start code added per chunk would break this equality.
  EXPECT_EQ(frame, joined);
  RtpDepacketizer::ParsedPayload parsed;
  // The whole access unit in one piece, with its SPS and IDR unit visible behind 4- and 3-byte
  // start codes, is reported as a key frame. The delta sample below has a single type 1 unit.
  ASSERT_TRUE(d->Parse(&parsed, frame.data(), frame.size()));
  EXPECT_EQ(kVideoFrameKey, parsed.frame_type);
  const std::vector<uint8_t> delta = {0, 0, 1, 0x41, 0x9A};
  ASSERT_TRUE(d->Parse(&parsed, delta.data(), delta.size()));
  EXPECT_EQ(kVideoFrameDelta, parsed.frame_type);
}

TEST(GenericFormatTest, HeaderByteAndChunks) {
  // One of the 4 bytes is the format's own header, leaving 3 for data, so 6 bytes make two
  // packets.
  std::unique_ptr<RtpPacketizer> p(RtpPacketizer::Create(kRtpVideoGeneric, 4, nullptr, kVideoFrameKey));
  const std::vector<uint8_t> frame = {1, 2, 3, 4, 5, 6};
  auto packets = Packetize(p.get(), frame, nullptr, 4);
  // Both header bytes have 0x01 set, for the key frame; 0x02 is set on the first packet only.
  const std::vector<std::vector<uint8_t>> expected = {{0x03, 1, 2, 3}, {0x01, 4, 5, 6}};
  EXPECT_EQ(expected, packets);
  std::unique_ptr<RtpDepacketizer> d(RtpDepacketizer::Create(kRtpVideoGeneric));
  RtpDepacketizer::ParsedPayload parsed;
  ASSERT_TRUE(d->Parse(&parsed, packets[0].data(), packets[0].size()));
  EXPECT_TRUE(parsed.type.Video.isFirstPacket);
  EXPECT_EQ(kVideoFrameKey, parsed.frame_type);
  // The header byte is not part of the reported payload: 4 bytes in the packet, 3 of data.
  EXPECT_EQ(3u, parsed.payload_length);
}

// NAL units of an Annex B buffer, start codes dropped.
std::vector<std::vector<uint8_t>> NalUnits(const std::vector<uint8_t>& annexb) {
  std::vector<std::vector<uint8_t>> units;
  // The spans are offsets into the buffer passed in, so the units are copied out into vectors of
  // their own.
  for (const NaluSpan& span : FindNaluSpans(annexb.data(), annexb.size(), nullptr)) {
    units.emplace_back(annexb.begin() + span.offset, annexb.begin() + span.offset + span.length);
  }
  return units;
}

// The parameter is the largest payload size in bytes.
class X264RoundTripTest : public ::testing::TestWithParam<size_t> {};

TEST_P(X264RoundTripTest, EveryNalUnitComesBack) {
  const size_t max_payload = GetParam();
  std::vector<rtp_test::EncodedTestFrame> frames = rtp_test::EncodeX264Frames(320, 240, 6, 2, true);
  ASSERT_EQ(6u, frames.size());
  EXPECT_TRUE(frames[0].key);
  // Both counters run over all frames, because a single small frame may need neither fragments nor
  // aggregates.
  size_t fu_packets = 0;
  size_t stap_packets = 0;
  for (const auto& frame : frames) {
    // The encoder's fragmentation: one fragment per NAL unit, start codes skipped.
    std::vector<NaluSpan> spans = FindNaluSpans(frame.annexb.data(), frame.annexb.size(), nullptr);
    std::vector<std::pair<size_t, size_t>> pairs;
    for (const NaluSpan& s : spans) pairs.push_back({s.offset, s.length});
    RTPFragmentationHeader f = Fragments(pairs);
    // Each frame gets its own packetizer and depacketizer, so nothing carries over from one frame
    // to the next.
    std::unique_ptr<RtpPacketizer> p(
        RtpPacketizer::Create(kRtpVideoH264, max_payload, nullptr, frame.key ? kVideoFrameKey : kVideoFrameDelta));
    bool last = false;
    auto packets = Packetize(p.get(), frame.annexb, &f, max_payload, &last);
    // An unset mark means the packetizer gave up part-way, and the comparisons below would then be
    // meaningless.
    ASSERT_TRUE(last);
    std::unique_ptr<RtpDepacketizer> d(RtpDepacketizer::Create(kRtpVideoH264));
    std::vector<uint8_t> rebuilt;
    bool key = false;
    for (const auto& packet : packets) {
      RtpDepacketizer::ParsedPayload parsed;
      ASSERT_TRUE(d->Parse(&parsed, packet.data(), packet.size()));
      // One key packet is enough to make the frame a key frame; the other packets of it may report
      // otherwise.
      key |= parsed.frame_type == kVideoFrameKey;
      fu_packets += parsed.type.Video.codecHeader.H264.packetization_type == kH264FuA;
      stap_packets += parsed.type.Video.codecHeader.H264.packetization_type == kH264StapA;
      ASSERT_TRUE(AppendAnnexB(parsed, &rebuilt));
    }
    EXPECT_EQ(frame.key, key);
    // Units are compared instead of raw streams, since AppendAnnexB writes its own start codes and
    // the encoder's may differ in length.
    EXPECT_EQ(NalUnits(frame.annexb), NalUnits(rebuilt));
  }
  // Holds for the largest size too, so the test frames must contain a unit that does not fit in
  // 1460 bytes.
  EXPECT_GT(fu_packets, 0u);
  // At 60 bytes the parameter sets may not fit into one packet, so no aggregate is demanded there.
  if (max_payload >= 100) {
    EXPECT_GT(stap_packets, 0u);  // SPS and PPS travel together
  }
}

INSTANTIATE_TEST_SUITE_P(PayloadSizes, X264RoundTripTest,
                         ::testing::Values(size_t{60}, size_t{200}, size_t{536}, size_t{1172},
                                           size_t{1460}));

TEST(X264RelayRoundTripTest, WholeAccessUnitBack) {
  std::vector<rtp_test::EncodedTestFrame> frames = rtp_test::EncodeX264Frames(160, 120, 3);
  ASSERT_EQ(3u, frames.size());
  RTPVideoTypeHeader header{};
  header.H264.packetizationFlags = kPacketizationFlagsRelay;
  for (const auto& frame : frames) {
    // The key type is passed for all frames alike; the test compares bytes and does not look at
    // the frame type.
    std::unique_ptr<RtpPacketizer> p(RtpPacketizer::Create(kRtpVideoH264, 300, &header, kVideoFrameKey));
    std::unique_ptr<RtpDepacketizer> d(RtpDepacketizer::CreateRelay(false));
    std::vector<uint8_t> joined;
    // The temporary vector lives until the loop ends, so the payload pointers in parsed remain
    // valid while they are appended.
    for (const auto& packet : Packetize(p.get(), frame.annexb, nullptr, 300)) {
      RtpDepacketizer::ParsedPayload parsed;
      ASSERT_TRUE(d->Parse(&parsed, packet.data(), packet.size()));
      ASSERT_TRUE(AppendAnnexB(parsed, &joined));
    }
    // Byte equality, stricter than the unit comparison above: relay chunks must bring back the
    // encoder's start codes unchanged.
    EXPECT_EQ(frame.annexb, joined);
  }
}

}  // namespace
}  // namespace webrtc
