#include "tests/support/relay/layer_forwarding.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/rtp/rtcp_transport_feedback.h"
#include "rora/srtp/srtp_transport.h"

namespace testing_support {
namespace {

using Bytes = LayerForwarding::Bytes;
using Outs = std::vector<LayerForwarding::Out>;
constexpr int32_t kSender = 0x2001, kAsksLow = 0x2002, kAsksNothing = 0x2003;
constexpr uint32_t kSenderSsrc = 1001;

void lfPut16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void lfPut32(Bytes& b, uint32_t v) {
  lfPut16(b, uint16_t(v >> 16));
  lfPut16(b, uint16_t(v));
}
uint16_t lfRead16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

// A video RTP packet with the transport sequence (id 5) and the short layer extension (id 12) of
// spatial layer `spatial`, announcing `top` as its sender's top layer.
Bytes lfVideo(uint16_t seq, uint16_t transportSeq, int spatial, int top, size_t payload = 100) {
  Bytes b = {0x90, 96};
  lfPut16(b, seq);
  lfPut32(b, 9000u * seq);
  lfPut32(b, kSenderSsrc);
  lfPut16(b, 0xBEDE);
  lfPut16(b, 2);
  b.push_back(0x51);
  lfPut16(b, transportSeq);
  b.push_back(0xC2);
  b.push_back(uint8_t(((spatial * 3) << 4) | (top * 3)));
  lfPut16(b, seq);
  b.resize(b.size() + payload, 0x42);
  return b;
}
constexpr size_t kLayerByte = 12 + 4 + 3 + 1;

std::string lfRequests(uint32_t user, uint8_t quality) {
  std::string body(1, char(1));
  for (int i = 0; i < 4; ++i) body += char((user >> (8 * i)) & 0xFF);
  body += char(quality);
  return body;
}

std::vector<const LayerForwarding::Out*> lfTo(const Outs& outs, int32_t token, uint8_t type) {
  std::vector<const LayerForwarding::Out*> r;
  for (const auto& o : outs)
    if (o.token == token && o.msgType == type) r.push_back(&o);
  return r;
}

// What the server tells the sender at its tick at `nowUs`: its transport feedback and its receiver
// report; false when either is missing.
bool lfAnswerAt(LayerForwarding& f, int64_t nowUs, std::unique_ptr<webrtc::rtcp::TransportFeedback>& fb, Bytes& rr) {
  Outs outs;
  f.tick(nowUs, outs);
  const auto toSender = lfTo(outs, kSender, 15);
  if (toSender.size() != 2 || toSender[0]->payload.size() <= 8) return false;
  fb = webrtc::rtcp::TransportFeedback::ParseFrom(toSender[0]->payload.data() + 8, toSender[0]->payload.size() - 8);
  rr = toSender[1]->payload;
  return fb != nullptr;
}

// Two layers each frame from one sender: the receiver that asks for the low one gets layer 0
// alone, numbered without gaps and announced as its target; the one that asks nothing gets the top.
TEST(LayerForwardingTest, EachReceiverGetsTheLayerItAsksForNumberedAfresh) {
  LayerForwarding f("");
  f.onRequests(kAsksLow, lfRequests(kSenderSsrc, 0));
  Outs outs;
  int64_t now = 1000000;
  for (uint16_t i = 0; i < 40; ++i, now += 33000)
    for (int layer : {0, 1}) {
      const Bytes b = lfVideo(uint16_t(100 + 2 * i + layer), uint16_t(2 * i + layer), layer, 1);
      f.onRtp(kSender, true, b.data(), b.size(), now, {kAsksLow, kAsksNothing}, outs);
    }
  const auto low = lfTo(outs, kAsksLow, 14), top = lfTo(outs, kAsksNothing, 14);
  ASSERT_GE(low.size(), 35u);
  ASSERT_GE(top.size(), 35u);
  EXPECT_EQ(f.layerFor(kAsksLow, kSenderSsrc), 0);
  EXPECT_EQ(f.layerFor(kAsksNothing, kSenderSsrc), 1);
  for (size_t i = 1; i < low.size(); ++i)
    EXPECT_EQ(uint16_t(lfRead16(low[i]->payload.data() + 2) - lfRead16(low[i - 1]->payload.data() + 2)), 1);
  for (const auto* o : low) EXPECT_EQ(o->payload[kLayerByte], 0x00) << "layer 0, announced as the target";
  // Before the sender's layer 1 was seen, the top receiver had layer 0.
  EXPECT_EQ(top.front()->payload[kLayerByte], 0x00);
  for (size_t i = 1; i < top.size(); ++i) EXPECT_EQ(top[i]->payload[kLayerByte], 0x33) << "layer 1, announced as the target";
  EXPECT_TRUE(lfTo(outs, kSender, 14).empty());
}

// A receiver's compound report: its receiver report and transport feedback end at the server, its
// repair request goes to the sender it names only, led by an empty report of the receiver's.
TEST(LayerForwardingTest, RepairRequestsGoToTheirSenderOnlyAndFeedbackEndsHere) {
  LayerForwarding f("");
  Outs outs;
  const Bytes first = lfVideo(1, 1, 0, 0);
  f.onRtp(kSender, true, first.data(), first.size(), 1000000, {kAsksLow, kAsksNothing}, outs);
  outs.clear();
  Bytes rtcp = {0x81, 201, 0, 7};
  lfPut32(rtcp, 2002);
  lfPut32(rtcp, kSenderSsrc);
  rtcp.resize(rtcp.size() + 20, 0);
  const Bytes feedback = {0x8F, 205, 0, 4, 0, 0, 7, 210, 0, 0, 3, 233, 0, 1, 0, 1, 0, 0, 0, 0};
  rtcp.insert(rtcp.end(), feedback.begin(), feedback.end());
  Bytes nack = {0x81, 205, 0, 3};
  lfPut32(nack, 2002);
  lfPut32(nack, kSenderSsrc);
  lfPut32(nack, 0x00050000);
  rtcp.insert(rtcp.end(), nack.begin(), nack.end());
  f.onRtcp(kAsksLow, true, rtcp.data(), rtcp.size(), 1100000, {kSender, kAsksNothing}, outs);
  const auto toSender = lfTo(outs, kSender, 15);
  ASSERT_EQ(toSender.size(), 1u);
  Bytes expected = {0x80, 201, 0, 1};
  lfPut32(expected, 2002);
  expected.insert(expected.end(), nack.begin(), nack.end());
  EXPECT_EQ(toSender[0]->payload, expected);
  EXPECT_TRUE(lfTo(outs, kAsksNothing, 15).empty());
}

// The server answers a sender's video with transport feedback of what reached it (a lost packet
// shows as missing) and with a receiver report of its own that counts the loss.
TEST(LayerForwardingTest, ASenderGetsTheServersFeedbackAndReport) {
  LayerForwarding f("");
  Outs outs;
  for (uint16_t i = 0; i < 10; ++i)
    if (i != 4) {
      const Bytes b = lfVideo(uint16_t(50 + i), uint16_t(7 + i), 0, 0);
      f.onRtp(kSender, true, b.data(), b.size(), 2000000 + 5000 * i, {kAsksLow}, outs);
    }
  std::unique_ptr<webrtc::rtcp::TransportFeedback> fb;
  Bytes rr;
  ASSERT_TRUE(lfAnswerAt(f, 3100000, fb, rr));
  EXPECT_EQ(fb->media_ssrc(), kSenderSsrc);
  std::vector<uint16_t> seqs;
  for (const auto& p : fb->GetReceivedPackets()) seqs.push_back(p.sequence_number());
  EXPECT_EQ(seqs, (std::vector<uint16_t>{7, 8, 9, 10, 12, 13, 14, 15, 16}));
  ASSERT_EQ(rr.size(), 32u);
  EXPECT_EQ(rr[1], 201);
  EXPECT_EQ(rr[12], 25) << "1 of 10 lost";
  EXPECT_EQ(lfRead16(rr.data() + 18), 59) << "the highest sequence";
}

// A padding-only packet as the sender's pacer makes it: the padding bit, the media numbering, the
// layer extension left empty and 255 bytes of padding, the last one counting them.
Bytes lfPadding(uint16_t seq, uint16_t transportSeq) {
  Bytes b = lfVideo(seq, transportSeq, 0, 0, 0);
  b[0] |= 0x20;
  b[kLayerByte] = 0;
  b[kLayerByte + 1] = b[kLayerByte + 2] = 0;
  b.resize(b.size() + 255, 0x5A);
  b.back() = 255;
  return b;
}

// Padding fills the sender's link only: it reaches no receiver (whose numbering stays without gaps)
// and is not taken for a layer, and the server's feedback and report count it as received.
TEST(LayerForwardingTest, PaddingEndsAtTheServerAndCountsAsReceived) {
  LayerForwarding f("");
  Outs outs;
  uint16_t seq = 300, transport = 40;
  int64_t now = 1000000;
  int media = 0;
  for (int i = 0; i < 10; ++i, now += 33000) {
    const Bytes b = lfVideo(seq++, transport++, 1, 1);
    f.onRtp(kSender, true, b.data(), b.size(), now, {kAsksNothing}, outs);
    ++media;
    for (int k = 0; k < 2; ++k) {
      const Bytes pad = lfPadding(seq++, transport++);
      f.onRtp(kSender, true, pad.data(), pad.size(), now + 1000 * (k + 1), {kAsksNothing}, outs);
    }
  }
  const auto got = lfTo(outs, kAsksNothing, 14);
  ASSERT_EQ(got.size(), size_t(media));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i]->payload[0] & 0x20, 0) << "media only";
    if (i) {
      EXPECT_EQ(uint16_t(lfRead16(got[i]->payload.data() + 2) - lfRead16(got[i - 1]->payload.data() + 2)), 1);
    }
  }
  EXPECT_EQ(f.sentLayer(kSender, now), 1) << "padding is no layer 0";
  std::unique_ptr<webrtc::rtcp::TransportFeedback> fb;
  Bytes rr;
  ASSERT_TRUE(lfAnswerAt(f, now + 1100000, fb, rr));
  EXPECT_EQ(fb->GetReceivedPackets().size(), 30u) << "media and padding reached the server";
  ASSERT_EQ(rr.size(), 32u);
  EXPECT_EQ(rr[12], 0) << "nothing lost";
  EXPECT_EQ(lfRead16(rr.data() + 18), uint16_t(seq - 1)) << "the highest sequence";
}

// A receiver that reports heavy loss gets the lower layer from then on, and the sender is asked
// for a key frame so that the receiver can switch.
TEST(LayerForwardingTest, AReceiverReportingLossStepsDownALayer) {
  LayerForwarding f("");
  Outs outs;
  int64_t now = 1000000;
  uint16_t seq = 0;
  auto second = [&] {
    for (int i = 0; i < 30; ++i, now += 33000)
      for (int layer : {0, 1}) {
        const Bytes b = lfVideo(seq, seq, layer, 1, layer == 0 ? 300 : 1100);
        ++seq;
        f.onRtp(kSender, true, b.data(), b.size(), now, {kAsksNothing}, outs);
      }
  };
  second();
  EXPECT_EQ(f.layerFor(kAsksNothing, kSenderSsrc), 1);
  outs.clear();
  Bytes rr = {0x81, 201, 0, 7};
  lfPut32(rr, 2003);
  lfPut32(rr, kSenderSsrc);
  lfPut32(rr, 0x50000010);  // 31 % lost
  rr.resize(rr.size() + 16, 0);
  f.onRtcp(kAsksNothing, true, rr.data(), rr.size(), now, {kSender}, outs);
  EXPECT_GT(f.estimateKbps(kAsksNothing), 0);
  EXPECT_EQ(f.layerFor(kAsksNothing, kSenderSsrc), 0);
  const auto pli = lfTo(outs, kSender, 15);
  ASSERT_EQ(pli.size(), 1u);
  EXPECT_EQ(pli[0]->payload[0], 0x81);
  EXPECT_EQ(pli[0]->payload[1], 206);
  outs.clear();
  second();
  for (const auto* o : lfTo(outs, kAsksNothing, 14)) EXPECT_EQ(o->payload[kLayerByte] >> 4, 0);
}

// Protected video is unprotected, rewritten and protected again for each receiver: the receiver's
// copy opens with the members' key and carries the receiver's numbering and target.
TEST(LayerForwardingTest, ProtectedVideoIsProtectedAgainForEachReceiver) {
  const std::string key = "0123456789abcdefghijklmnopqrst";
  rora::SrtpTransport member(1, 0, false), viewer(1, 0, false);
  ASSERT_TRUE(member.setKeys(1, key, key));
  ASSERT_TRUE(viewer.setKeys(1, key, key));
  LayerForwarding f(key);
  f.onRequests(kAsksLow, lfRequests(kSenderSsrc, 0));
  Outs outs;
  for (uint16_t i = 0; i < 6; ++i)
    for (int layer : {0, 1}) {
      Bytes b = lfVideo(uint16_t(500 + 2 * i + layer), uint16_t(2 * i + layer), layer, 1);
      const size_t n = b.size();
      b.resize(n + rora::kSrtpMaxTrailer);
      const int length = member.protect(b.data(), int(n), int(b.size()));
      ASSERT_GT(length, 0);
      f.onRtp(kSender, true, b.data(), size_t(length), 1000000 + 33000 * i, {kAsksLow}, outs);
    }
  const auto got = lfTo(outs, kAsksLow, 14);
  ASSERT_EQ(got.size(), 6u);
  for (size_t i = 0; i < got.size(); ++i) {
    Bytes b = got[i]->payload;
    const int n = viewer.unprotect(b.data(), int(b.size()));
    ASSERT_GT(n, 0) << i;
    EXPECT_EQ(lfRead16(b.data() + 2), uint16_t(500 + i));
    EXPECT_EQ(b[kLayerByte], 0x00);
    EXPECT_EQ(b[n - 1], 0x42);
  }
}

}  // namespace
}  // namespace testing_support
