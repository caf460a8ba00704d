// What a forwarding group server does with its members' media beyond copying it: for each receiver
// it forwards one spatial layer of each sender's layered video (the layer the receiver asks for,
// capped by what the receiver's link carried in its reports), numbered afresh for that receiver and
// announced to it in the layer extension; it answers each member's own sending with transport
// feedback and receiver reports of its own; it passes a receiver's repair and key-frame requests to
// the sender they name only, and a sender's resends only to the receivers that asked.
//
// Members are known by their server token; a member's streams by the SSRC of its RTP. All calls come
// with the server's lock held (one caller at a time); what is to be sent is returned, addressed by
// token, as whole YRTP media packets (type byte first).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace rora {
class SrtpTransport;
}

namespace testing_support {

class LayerForwarding {
 public:
  using Bytes = std::vector<uint8_t>;
  // To member `token`: YRTP media type `msgType` (4, 14: RTP; 5, 15: RTCP) with this payload.
  struct Out {
    int32_t token = 0;
    uint8_t msgType = 0;
    Bytes payload;
  };
  // `srtpKey`: the members' SRTP key when their RTP is protected (the forwarded video is then
  // unprotected and protected again for each receiver); empty for media in the clear.
  explicit LayerForwarding(const std::string& srtpKey);
  ~LayerForwarding();

  // RTP from member `from` (without the YRTP header) to the other members `to` of its room.
  void onRtp(int32_t from, bool video, const uint8_t* data, size_t length, int64_t nowUs,
             const std::vector<int32_t>& to, std::vector<Out>& out);
  // RTCP from member `from`: what concerns others goes on, the rest ends here.
  void onRtcp(int32_t from, bool video, const uint8_t* data, size_t length, int64_t nowUs,
              const std::vector<int32_t>& to, std::vector<Out>& out);
  // A quality list (the body of a 32/13 request) from member `from`: user id, quality id pairs.
  void onRequests(int32_t from, const std::string& body);
  // Every 50 ms or so: feedback and reports of the server's own.
  void tick(int64_t nowUs, std::vector<Out>& out);
  void forget(int32_t token);

  // What receiver `to` gets of `senderSsrc` now: the spatial layer, -1 before any.
  int layerFor(int32_t to, uint32_t senderSsrc) const;
  // The receiver's link estimate in kbit/s (0: no loss reported yet, so no limit).
  double estimateKbps(int32_t to) const;
  // The highest spatial layer member `from` sent in the last 1.5 s, -1 for none.
  int sentLayer(int32_t from, int64_t nowUs);
  static constexpr uint32_t kServerSsrc = 0x53525652;

 private:
  struct RateWindow {
    std::deque<std::pair<int64_t, size_t>> samples;
    void add(int64_t us, size_t bytes);
    double kbps(int64_t nowUs, int64_t spanUs = 1000000);
  };
  struct RxStats {  // the server as receiver of one of a member's streams
    bool any = false;
    uint32_t ssrc = 0;
    uint32_t cycles = 0;
    uint16_t maxSeq = 0;
    uint32_t baseSeq = 0;
    uint32_t received = 0, expectedPrior = 0, receivedPrior = 0;
    uint32_t lastSr = 0;
    int64_t lastSrUs = 0;
    void add(uint16_t seq);
  };
  struct Sender {
    uint32_t ssrc = 0;
    RxStats audio, video;
    std::vector<std::pair<int64_t, int64_t>> arrivals;  // unwrapped transport sequence, arrival us
    int64_t lastTransportSeq = -1;
    uint8_t feedbackCount = 0;
    int64_t lastFeedbackUs = 0, lastReportUs = 0;
    std::map<int, RateWindow> layerRate;  // spatial index -> wire bytes
    RateWindow audioRate;
    int64_t lastKeyRequestUs = -10000000;
    std::map<uint16_t, Bytes> plain;  // recent video in the clear by sequence, for resends
  };
  struct Pick {  // one sender's video toward one receiver
    int spatial = -1;
    bool seqStarted = false;
    uint16_t nextSeq = 0;
    std::unordered_map<uint16_t, uint16_t> seqMap;  // sender's sequence -> forwarded one
    std::deque<uint16_t> seqOrder;
    int64_t lastNackUs = -10000000;
  };
  struct Receiver {
    std::map<uint32_t, Pick> picks;             // by sender SSRC
    std::map<uint32_t, int> requested;          // sender SSRC -> asked quality id
    std::unique_ptr<rora::SrtpTransport> srtp;  // protects what goes to it
    RateWindow sent;
    double estimateKbps = 0;  // 0: unlimited
    int64_t lastDecreaseUs = 0, lastIncreaseUs = 0, lastChoiceUs = 0;
  };

  Sender& sender(int32_t token);
  Receiver& receiver(int32_t token);
  int32_t ownerOf(uint32_t ssrc) const;
  void choose(Receiver& r, int64_t nowUs, std::vector<Out>& out);
  int topLayer(Sender& s, int64_t nowUs);
  void requestKeyFrame(uint32_t ssrc, int64_t nowUs, std::vector<Out>& out);
  void onReceiverReport(int32_t from, bool video, const uint8_t* blocks, int count, int64_t nowUs);

  std::string key_;
  std::unique_ptr<rora::SrtpTransport> inboundVideo_;
  std::map<int32_t, Sender> senders_;
  std::map<int32_t, Receiver> receivers_;
  std::map<uint32_t, int32_t> owners_;  // SSRC -> token
};

}  // namespace testing_support
