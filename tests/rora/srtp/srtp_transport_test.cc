#include "rora/srtp/srtp_transport.h"

#include <gtest/gtest.h>
#include <srtp2/srtp.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "rora/srtp/srtp_session.h"
#include "tests/support/log_capture.h"

namespace rora {
namespace {

const std::string kKey = "0123456789abcdefghijklmnopqrst";  // 30 bytes
const std::string kOtherKey = "ZYXWVUTSRQPONMLKJIHGFEDCBA9876";

// A plain libsrtp session keyed with kKey: HMAC-SHA1-80 or no authentication, for inbound or
// outbound streams of any SSRC. Null when libsrtp refuses it.
srtp_t plainSession(bool nullAuth, srtp_ssrc_type_t direction, bool allowRepeatTx = false) {
  srtp_policy_t policy;
  memset(&policy, 0, sizeof(policy));
  if (nullAuth) {
    srtp_crypto_policy_set_aes_cm_128_null_auth(&policy.rtp);
    srtp_crypto_policy_set_aes_cm_128_null_auth(&policy.rtcp);
  } else {
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
  }
  policy.ssrc.type = direction;
  policy.key = reinterpret_cast<unsigned char*>(const_cast<char*>(kKey.data()));
  policy.window_size = 1024;
  policy.allow_repeat_tx = allowRepeatTx ? 1 : 0;
  srtp_t session = nullptr;
  return srtp_create(&session, &policy) == srtp_err_status_ok ? session : nullptr;
}

// A packet buffer with room for the SRTP trailer.
struct Packet {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(2200, 0);
  int length = 0;
  uint8_t* data() { return bytes.data(); }
  int capacity() const { return static_cast<int>(bytes.size()); }
  std::vector<uint8_t> view() const { return {bytes.begin(), bytes.begin() + length}; }
};

Packet rtp(uint16_t seq, uint32_t ts = 1000, int payload = 160, uint32_t ssrc = 0x11223344) {
  Packet p;
  uint8_t* b = p.data();
  b[0] = 0x80;
  b[1] = 111;
  b[2] = seq >> 8;
  b[3] = seq & 0xFF;
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(ts >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
  for (int i = 0; i < payload; ++i) b[12 + i] = static_cast<uint8_t>(i * 7 + seq);
  p.length = 12 + payload;
  return p;
}

Packet rtcpSenderReport() {
  Packet p;
  const uint8_t sr[28] = {0x80, 200, 0, 6, 0x11, 0x22, 0x33, 0x44, 1, 2, 3, 4, 5, 6, 7, 8,
                          9,    10,  11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  memcpy(p.data(), sr, sizeof(sr));
  p.length = sizeof(sr);
  return p;
}

struct SuiteCase {
  int suite;
  int rtpOverhead;
  int rtcpOverhead;
  bool authenticated;
};

class SrtpSuiteTest : public ::testing::TestWithParam<SuiteCase> {};

TEST_P(SrtpSuiteTest, RoundTripsRtpAndRtcp) {
  const SuiteCase c = GetParam();
  SrtpTransport sender(0, 0, false);
  SrtpTransport receiver(0, 0, false);
  ASSERT_TRUE(sender.setKeys(c.suite, kKey, kKey));
  ASSERT_TRUE(receiver.setKeys(c.suite, kKey, kKey));

  for (uint16_t seq = 100; seq < 110; ++seq) {
    Packet p = rtp(seq);
    const auto clear = p.view();
    int protectedLength = sender.protect(p.data(), p.length, static_cast<int>(p.bytes.size()));
    ASSERT_EQ(protectedLength, p.length + c.rtpOverhead);
    EXPECT_NE(memcmp(p.data() + 12, clear.data() + 12, clear.size() - 12), 0) << "payload is encrypted";
    EXPECT_EQ(memcmp(p.data(), clear.data(), 12), 0) << "header stays in the clear";
    p.length = protectedLength;
    int back = receiver.unprotect(p.data(), p.length);
    ASSERT_EQ(back, static_cast<int>(clear.size()));
    p.length = back;
    EXPECT_EQ(p.view(), clear);
  }

  Packet r = rtcpSenderReport();
  const auto clear = r.view();
  int n = sender.protect(r.data(), r.length, r.capacity());
  ASSERT_EQ(n, r.length + c.rtcpOverhead);
  r.length = n;
  ASSERT_EQ(receiver.unprotect(r.data(), r.length), static_cast<int>(clear.size()));
  r.length = static_cast<int>(clear.size());
  EXPECT_EQ(r.view(), clear);
}

TEST_P(SrtpSuiteTest, WrongKeyAndTamperingAreRefused) {
  const SuiteCase c = GetParam();
  SrtpTransport sender(0, 0, false);
  SrtpTransport stranger(0, 0, false);
  SrtpTransport receiver(0, 0, false);
  ASSERT_TRUE(sender.setKeys(c.suite, kKey, kKey));
  ASSERT_TRUE(stranger.setKeys(c.suite, kOtherKey, kOtherKey));
  ASSERT_TRUE(receiver.setKeys(c.suite, kKey, kKey));

  Packet p = rtp(7);
  const auto clear = p.view();
  p.length = sender.protect(p.data(), p.length, p.capacity());
  Packet copy = p;
  if (!c.authenticated) {
    // Without a tag nothing is detected: the wrong key only yields a garbled payload.
    EXPECT_EQ(stranger.unprotect(p.data(), p.length), static_cast<int>(clear.size()));
    EXPECT_NE(p.view(), clear);
    return;
  }
  EXPECT_EQ(stranger.unprotect(p.data(), p.length), -1);

  Packet tampered = copy;
  tampered.data()[30] ^= 0x01;
  EXPECT_EQ(receiver.unprotect(tampered.data(), tampered.length), -1);
  Packet tamperedTag = copy;
  tamperedTag.data()[tamperedTag.length - 1] ^= 0x80;
  EXPECT_EQ(receiver.unprotect(tamperedTag.data(), tamperedTag.length), -1);
  EXPECT_GT(receiver.unprotect(copy.data(), copy.length), 0);

  Packet r = rtcpSenderReport();
  r.length = sender.protect(r.data(), r.length, r.capacity());
  r.data()[10] ^= 0xFF;
  EXPECT_EQ(receiver.unprotect(r.data(), r.length), -1);
}

INSTANTIATE_TEST_SUITE_P(Suites, SrtpSuiteTest,
                         ::testing::Values(SuiteCase{1, 10, 14, true}, SuiteCase{2, 4, 14, true},
                                           SuiteCase{3, 0, 4, false}));

// Protecting with the transport and unprotecting with a plain libsrtp session shows that the
// packets are standard SRTP of the suite.
TEST(SrtpTransportTest, InteroperatesWithPlainLibsrtp) {
  SrtpTransport sender(0, 0, false);
  ASSERT_TRUE(sender.setKeys(1, kKey, kKey));
  srtp_t plain = plainSession(false, ssrc_any_inbound);
  ASSERT_NE(plain, nullptr);
  for (uint16_t seq = 1; seq < 5; ++seq) {
    Packet p = rtp(seq);
    auto clear = p.view();
    int n = sender.protect(p.data(), p.length, p.capacity());
    ASSERT_GT(n, 0);
    ASSERT_EQ(srtp_unprotect(plain, p.data(), &n), srtp_err_status_ok);
    p.length = n;
    EXPECT_EQ(p.view(), clear);
  }
  srtp_dealloc(plain);
}

// Keys set while the library's preparation runs wait for it and take; after every session has
// gone (the library stays set up) new ones still protect and unprotect.
TEST(SrtpTransportTest, KeysTakeWhileTheLibraryIsPreparedAndAfterEverySessionWent) {
  prepareSrtpLibrary();
  auto roundTrip = [] {
    SrtpTransport sender(0, 0, false), receiver(0, 0, false);
    if (!sender.setKeys(kSrtpAesCm128HmacSha1_80, kKey, kKey) || !receiver.setKeys(kSrtpAesCm128HmacSha1_80, kKey, kKey))
      return false;
    Packet p = rtp(7);
    const auto clear = p.view();
    p.length = sender.protect(p.data(), p.length, static_cast<int>(p.bytes.size()));
    const int back = receiver.unprotect(p.data(), p.length);
    p.length = back;
    return back == static_cast<int>(clear.size()) && p.view() == clear;
  };
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      if (roundTrip()) ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 4);
  prepareSrtpLibrary();  // once per process: nothing more happens
  EXPECT_TRUE(roundTrip());
}

TEST(SrtpTransportTest, KeyMustBeThirtyBytes) {
  for (const std::string& key : {kKey.substr(0, 29), kKey + "u", std::string()}) {
    SrtpTransport t(0, 0, false);
    EXPECT_FALSE(t.setKeys(1, key, key)) << key.size();
    EXPECT_FALSE(t.isKeyed());
    Packet p = rtp(1);
    EXPECT_EQ(t.protect(p.data(), p.length, p.capacity()), -1);
    EXPECT_EQ(t.unprotect(p.data(), p.length), -1);
  }
}

TEST(SrtpTransportTest, InvalidSuitesFailKeying) {
  for (int suite : {0, 4, -1}) {
    SrtpTransport t(0, 0, false);
    EXPECT_FALSE(t.setKeys(suite, kKey, kKey)) << suite;
  }
  EXPECT_FALSE(isValidSrtpMode(0));
  EXPECT_TRUE(isValidSrtpMode(1));
  EXPECT_TRUE(isValidSrtpMode(3));
  EXPECT_FALSE(isValidSrtpMode(4));
}

TEST(SrtpTransportTest, RoleSelectsWhichKeyProtects) {
  // role 1 protects with the first key; any other role protects with the second.
  SrtpTransport a(1, 0, false);
  SrtpTransport b(0, 0, false);
  ASSERT_TRUE(a.setKeys(1, kKey, kOtherKey));
  ASSERT_TRUE(b.setKeys(1, kKey, kOtherKey));
  Packet p = rtp(3);
  auto clear = p.view();
  p.length = a.protect(p.data(), p.length, p.capacity());
  ASSERT_EQ(b.unprotect(p.data(), p.length), static_cast<int>(clear.size()));
  Packet q = rtp(4);
  q.length = b.protect(q.data(), q.length, q.capacity());
  EXPECT_GT(a.unprotect(q.data(), q.length), 0);
}

TEST(SrtpTransportTest, RekeyingUsesTheNewKey) {
  SrtpTransport sender(0, 0, false);
  SrtpTransport receiver(0, 0, false);
  ASSERT_TRUE(sender.setKeys(1, kKey, kKey));
  ASSERT_TRUE(receiver.setKeys(1, kOtherKey, kOtherKey));
  Packet p = rtp(10);
  p.length = sender.protect(p.data(), p.length, p.capacity());
  EXPECT_EQ(receiver.unprotect(p.data(), p.length), -1);
  ASSERT_TRUE(sender.setKeys(1, kOtherKey, kOtherKey));
  Packet q = rtp(11);
  q.length = sender.protect(q.data(), q.length, q.capacity());
  EXPECT_GT(receiver.unprotect(q.data(), q.length), 0);
  EXPECT_FALSE(sender.setKeys(1, "short", "short"));
  EXPECT_FALSE(sender.isKeyed());
}

TEST(SrtpTransportTest, ClassificationAndSizeLimits) {
  SrtpTransport t(0, 0, false);
  ASSERT_TRUE(t.setKeys(1, kKey, kKey));
  testing_support::LogCapture log;

  Packet eleven = rtp(1, 0, 0);
  eleven.length = 11;
  EXPECT_EQ(t.protect(eleven.data(), eleven.length, eleven.capacity()), -1);
  EXPECT_EQ(t.unprotect(eleven.data(), eleven.length), -1);
  EXPECT_FALSE(log.any("Failed to")) << "refused before libsrtp";

  // Four bytes of RTCP pass classification and reach libsrtp, which refuses them.
  Packet four = rtcpSenderReport();
  four.length = 4;
  EXPECT_EQ(t.protect(four.data(), four.length, four.capacity()), -1);
  EXPECT_TRUE(log.has("Failed to protect RTCP packet"));
  log.clear();
  four.length = 3;
  EXPECT_EQ(t.protect(four.data(), four.length, four.capacity()), -1);
  EXPECT_FALSE(log.any("Failed to"));

  Packet max = rtp(2, 0, 2048 - 12);
  EXPECT_EQ(t.protect(max.data(), 2048, 2200), 2058);
  Packet over = rtp(3, 0, 2049 - 12);
  EXPECT_EQ(t.protect(over.data(), 2049, 2200), -1);
  EXPECT_EQ(t.unprotect(over.data(), 2049), -1);

  // Not version 2.
  Packet v1 = rtp(4);
  v1.data()[0] = 0x40;
  EXPECT_EQ(t.protect(v1.data(), v1.length, v1.capacity()), -1);
}

TEST(SrtpTransportTest, ProtectChecksTheRoomForTheTag) {
  SrtpTransport t(0, 0, false);
  ASSERT_TRUE(t.setKeys(1, kKey, kKey));
  Packet p = rtp(1);
  EXPECT_EQ(t.protect(p.data(), p.length, p.length + 9), -1);
  EXPECT_EQ(t.protect(p.data(), p.length, p.length + 10), p.length + 10);
}

// The unprotect failure log is thinned to one line per hundred failures, and at most one a second
// (a partner's flood of packets it cannot unprotect), each line counting the failures it stands for.
TEST(SrtpTransportTest, UnprotectFailureLogIsThinned) {
  rtc::ScopedFakeClock clock;
  clock.AdvanceTimeMillis(5000);
  SrtpTransport sender(0, 0, false);
  SrtpTransport receiver(0, 0, false);
  ASSERT_TRUE(sender.setKeys(1, kKey, kKey));
  ASSERT_TRUE(receiver.setKeys(1, kOtherKey, kOtherKey));
  testing_support::LogCapture log;
  int seq = 0;
  auto fail = [&](int n, int stepMs) {
    for (int i = 0; i < n; ++i) {
      Packet p = rtp(static_cast<uint16_t>(seq++));
      p.length = sender.protect(p.data(), p.length, p.capacity());
      ASSERT_EQ(receiver.unprotect(p.data(), p.length), -1);
      clock.AdvanceTimeMillis(stepMs);
    }
  };
  const std::string line = "Failed to UnprotectRtp RTP packet";
  // Slowly, a failure every 20 ms: every hundredth is logged.
  fail(250, 20);
  EXPECT_EQ(testing_support::refusalLines(log, line).lines, 3);
  // A flood within a second: one line, however many hundreds.
  clock.AdvanceTimeMillis(1000);
  fail(350, 0);
  EXPECT_EQ(testing_support::refusalLines(log, line).lines, 4);
  clock.AdvanceTimeMillis(1000);
  fail(51, 0);  // failures 600 to 650: the 601st is a candidate
  const testing_support::RefusalLines lines = testing_support::refusalLines(log, line);
  EXPECT_EQ(lines.lines, 5);
  EXPECT_EQ(lines.accounted, 601) << "each line counts the failures since the one before";
}

// Reports that fail to verify are received input: one line a second, with the count left out.
TEST(SrtpTransportTest, RtcpUnprotectFailuresLogOneLineASecond) {
  rtc::ScopedFakeClock clock;
  clock.AdvanceTimeMillis(5000);
  SrtpTransport sender(0, 0, false);
  SrtpTransport receiver(0, 0, false);
  ASSERT_TRUE(sender.setKeys(1, kKey, kKey));
  ASSERT_TRUE(receiver.setKeys(1, kOtherKey, kOtherKey));
  testing_support::LogCapture log;
  auto refuseReports = [&](int n) {
    for (int i = 0; i < n; ++i) {
      Packet p = rtcpSenderReport();
      p.length = sender.protect(p.data(), p.length, p.capacity());
      ASSERT_GT(p.length, 0);
      ASSERT_EQ(receiver.unprotect(p.data(), p.length), -1);
    }
  };
  const std::string line = "Failed to unprotect RTCP packet";
  refuseReports(50);
  EXPECT_EQ(testing_support::refusalLines(log, line).lines, 1);
  clock.AdvanceTimeMillis(999);
  refuseReports(10);
  EXPECT_EQ(testing_support::refusalLines(log, line).lines, 1);
  clock.AdvanceTimeMillis(1);
  refuseReports(1);
  const testing_support::RefusalLines lines = testing_support::refusalLines(log, line);
  EXPECT_EQ(lines.lines, 2);
  EXPECT_EQ(lines.accounted, 61);
}

TEST(SrtpTransportTest, SequenceMaskingForcesNullAuthAndKeepsHeaderFields) {
  SrtpTransport sender(0, 1, false);
  SrtpTransport receiver(0, 1, false);
  ASSERT_TRUE(sender.setKeys(1, kKey, kKey));
  ASSERT_TRUE(receiver.setKeys(2, kKey, kKey));

  // Every packet of the stream is accepted, not only the first one.
  for (uint16_t seq = 500; seq < 520; ++seq) {
    Packet p = rtp(seq, 9000u + seq);
    auto clear = p.view();
    int n = sender.protect(p.data(), p.length, p.capacity());
    ASSERT_EQ(n, p.length);  // suite 3: no tag
    EXPECT_EQ(p.data()[2], seq >> 8);
    EXPECT_EQ(p.data()[3], seq & 0xFF);
    ASSERT_EQ(receiver.unprotect(p.data(), n), static_cast<int>(clear.size())) << seq;
    p.length = n;
    EXPECT_EQ(p.view(), clear);
  }
}

// What the partner sends with masking on: the packet protected as if its sequence number were 0,
// with the real number put back into the clear header.
TEST(SrtpTransportTest, SequenceMaskingMatchesIndexZeroEncryption) {
  SrtpTransport sender(0, 1, true);
  ASSERT_TRUE(sender.setKeys(3, kKey, kKey));
  Packet p = rtp(777, 123456);
  Packet reference = p;
  ASSERT_EQ(sender.protect(p.data(), p.length, p.capacity()), p.length);

  srtp_t plain = plainSession(true, ssrc_any_outbound);
  ASSERT_NE(plain, nullptr);
  memset(reference.data() + 2, 0, 6);  // sequence number and timestamp
  int n = reference.length;
  ASSERT_EQ(srtp_protect(plain, reference.data(), &n), srtp_err_status_ok);
  srtp_dealloc(plain);
  // Header fields differ (they were put back), the encrypted payload is the same.
  EXPECT_EQ(memcmp(p.data() + 12, reference.data() + 12, p.length - 12), 0);
  EXPECT_EQ(p.data()[2], 777 >> 8);
  EXPECT_EQ(p.data()[7], 123456 & 0xFF);
}

}  // namespace
}  // namespace rora

namespace rora {
namespace {

// A receiver of masked streams as a single libsrtp session: every RTP packet first drops its
// SSRC's stream and is then unprotected from the template.
class DropStreamEachPacketReceiver {
 public:
  explicit DropStreamEachPacketReceiver(bool timestampMasking) : timestampMasking_(timestampMasking) {
    session_ = plainSession(true, ssrc_any_outbound, true);
    created_ = session_ != nullptr;
  }
  ~DropStreamEachPacketReceiver() {
    if (session_) srtp_dealloc(session_);
  }
  bool created() const { return created_; }
  void forget(uint32_t ssrc) {
    const uint8_t b[4] = {static_cast<uint8_t>(ssrc >> 24), static_cast<uint8_t>(ssrc >> 16),
                          static_cast<uint8_t>(ssrc >> 8), static_cast<uint8_t>(ssrc)};
    uint32_t networkOrder;
    memcpy(&networkOrder, b, 4);
    srtp_remove_stream(session_, networkOrder);
  }

  int unprotect(uint8_t* b, int length) {
    const bool rtcp = (b[1] & 0x7F) >= 64 && (b[1] & 0x7F) <= 95;
    int n = length;
    if (rtcp) return srtp_unprotect_rtcp(session_, b, &n) == srtp_err_status_ok ? n : -1;
    uint8_t saved[6];
    memcpy(saved, b + 2, 6);
    memset(b + 2, 0, timestampMasking_ ? 6 : 2);
    uint32_t ssrc;
    memcpy(&ssrc, b + 8, 4);
    srtp_remove_stream(session_, ssrc);
    const bool ok = srtp_unprotect(session_, b, &n) == srtp_err_status_ok;
    memcpy(b + 2, saved, 6);
    return ok ? n : -1;
  }

 private:
  const bool timestampMasking_;
  srtp_t session_ = nullptr;
  bool created_ = false;
};

Packet rtcpReportFrom(uint32_t ssrc) {
  Packet p = rtcpSenderReport();
  for (int i = 0; i < 4; ++i) p.data()[4 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
  return p;
}

// Many packets of several interleaved masked streams, with reports, replays, a forgotten stream
// and malformed headers: the transport's answers and bytes are those of the single-session form.
TEST(SrtpTransportTest, MaskedStreamsUnprotectAsADropEachPacketSession) {
  for (bool timestampMasking : {false, true}) {
    SCOPED_TRACE(timestampMasking);
    SrtpTransport sender(0, 1, timestampMasking);
    SrtpTransport receiver(0, 1, timestampMasking);
    ASSERT_TRUE(sender.setKeys(1, kKey, kKey));
    ASSERT_TRUE(receiver.setKeys(1, kKey, kKey));
    DropStreamEachPacketReceiver reference(timestampMasking);
    ASSERT_TRUE(reference.created());

    const uint32_t ssrcs[] = {0x11223344, 0x55667788, 0x0A0B0C0D, 0x01020304, 0xCAFEF00D};
    std::vector<Packet> sent;  // protected packets, replayed later
    int accepted = 0, refused = 0;
    auto both = [&](Packet p, const char* what, int i) {
      Packet q = p;
      const int mine = receiver.unprotect(p.data(), p.length);
      const int theirs = reference.unprotect(q.data(), q.length);
      ASSERT_EQ(mine, theirs) << what << " " << i;
      if (mine < 0) {
        ++refused;
        return;
      }
      ++accepted;
      p.length = mine;
      q.length = theirs;
      ASSERT_EQ(p.view(), q.view()) << what << " " << i;
    };
    for (int i = 0; i < 600; ++i) {
      const uint32_t ssrc = ssrcs[(i * 7 + i / 5) % 5];
      Packet p = rtp(static_cast<uint16_t>(40000 + i * 3), 90000u * i, 20 + (i * 13) % 900, ssrc);
      if (i % 11 == 0) {  // CSRCs and a header extension
        uint8_t* b = p.data();
        b[0] = 0x92;  // X, two CSRCs
        memset(b + 12, 0x33, 8);
        b[20] = 0xBE;
        b[21] = 0xDE;
        b[22] = 0;
        b[23] = 1;
      }
      if (i % 97 == 5) {  // extension length past the packet
        p.data()[0] = 0x90;
        p.data()[14] = 0x7F;
        p.data()[15] = 0xFF;
      }
      const int n = sender.protect(p.data(), p.length, p.capacity());
      if (i % 97 != 5) {
        ASSERT_EQ(n, p.length) << i;
      }
      sent.push_back(p);
      both(p, "rtp", i);
      if (i % 4 == 1) {
        Packet r = rtcpReportFrom(ssrc);
        r.length = sender.protect(r.data(), r.length, r.capacity());
        ASSERT_GT(r.length, 0);
        both(r, "rtcp", i);
        both(r, "rtcp replay", i);  // no RTP in between
        sent.push_back(r);
      }
      if (i % 9 == 3) both(sent[(i * 31) % sent.size()], "replay", i);
      if (i == 300) {
        receiver.forgetReceiveStream(ssrcs[2]);
        reference.forget(ssrcs[2]);
      }
    }
    EXPECT_GT(accepted, 700);
    EXPECT_GT(refused, 150);
  }
}

// A replayed masked packet is taken again (each is checked afresh); a replayed report is refused
// until its sender's next RTP packet, which starts the sender's stream again.
TEST(SrtpTransportTest, MaskedReplaysAndReports) {
  SrtpTransport sender(0, 1, false);
  SrtpTransport receiver(0, 1, false);
  ASSERT_TRUE(sender.setKeys(1, kKey, kKey));
  ASSERT_TRUE(receiver.setKeys(1, kKey, kKey));
  Packet p = rtp(10);
  const auto clear = p.view();
  ASSERT_EQ(sender.protect(p.data(), p.length, p.capacity()), p.length);
  Packet report = rtcpReportFrom(0x11223344);
  report.length = sender.protect(report.data(), report.length, report.capacity());
  ASSERT_GT(report.length, 0);

  for (int round = 0; round < 3; ++round) {
    Packet again = p;
    ASSERT_EQ(receiver.unprotect(again.data(), again.length), static_cast<int>(clear.size())) << round;
    EXPECT_EQ(again.view(), clear);
    Packet r1 = report, r2 = report;
    EXPECT_GT(receiver.unprotect(r1.data(), r1.length), 0) << round;
    EXPECT_EQ(receiver.unprotect(r2.data(), r2.length), -1) << round;
  }
  // Another sender's RTP does not start this one's stream again.
  Packet other = rtp(11, 1000, 160, 0x55667788);
  ASSERT_EQ(sender.protect(other.data(), other.length, other.capacity()), other.length);
  ASSERT_GT(receiver.unprotect(other.data(), other.length), 0);
  Packet r3 = report;
  EXPECT_EQ(receiver.unprotect(r3.data(), r3.length), -1);
  // Forgetting the stream does.
  receiver.forgetReceiveStream(0x11223344);
  Packet r4 = report;
  EXPECT_GT(receiver.unprotect(r4.data(), r4.length), 0);
}

}  // namespace
}  // namespace rora
