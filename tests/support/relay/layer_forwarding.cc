/*
 * Turns each member's RTP and RTCP into packets appended to the caller's list, with state kept per
 * token in a sender map and a receiver map. An RTP packet is parsed, booked under its sender,
 * opened if a key is set, then copied to the receivers whose pick equals its spatial layer. Report
 * blocks move a receiver's link estimate, and a changed estimate runs the layer choice again,
 * which asks senders for key frames. The timed call drains the arrivals gathered on the RTP path
 * into transport feedback, sends reports and repeats the choice. Requests and choices find a
 * sender through the SSRC map, which only RTP fills.
 */
#include "tests/support/relay/layer_forwarding.h"

#include <algorithm>
#include <cstring>

#include "platform/rtp/rtcp_transport_feedback.h"
#include "rora/srtp/srtp_transport.h"

namespace testing_support {
namespace {

constexpr uint8_t kTransportSeqId = 5;
constexpr uint8_t kLayerShortId = 12;
constexpr uint8_t kLayerId = 14;
// Value of the layer byte's low four bits that marks a resend; any other value there is taken as a
// first sending.
constexpr uint8_t kResendMark = 15;
constexpr size_t kWireOverhead = 28 + 5;  // IP, UDP and the YRTP header
constexpr int64_t kFeedbackIntervalUs = 100000;
constexpr int64_t kReportIntervalUs = 1000000;
constexpr int64_t kKeyRequestIntervalUs = 500000;
constexpr size_t kKeptPlain = 1024;
constexpr size_t kKeptSeqMap = 2048;

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t rd32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
void wr16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
void wr32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  b.resize(b.size() + 4);
  wr32(b.data() + b.size() - 4, v);
}

// Where the fields the server reads or rewrites sit in an RTP packet.
struct RtpFields {
  bool ok = false;
  uint16_t seq = 0;
  uint32_t ssrc = 0;
  int transportSeq = -1;
  int layerPos = -1;  // the layer byte
  bool shortLayer = true;
};

// Walks the fixed header, the CSRC list and then the one-byte header extensions. An element byte
// of 0xC2 means id 12 with 2 + 1 = 3 bytes of data, which is the short layer form.
RtpFields readRtp(const uint8_t* d, size_t n) {
  RtpFields f;
  if (n < 12 || (d[0] >> 6) != 2) return f;
  f.seq = rd16(d + 2);
  f.ssrc = rd32(d + 8);
  size_t pos = 12 + 4u * (d[0] & 0x0F);
  if (pos > n) return f;
  // Set before the extension is looked at, so a packet with no usable extension still counts as
  // RTP and merely has no layer or transport sequence.
  f.ok = true;
  if (!(d[0] & 0x10) || pos + 4 > n) return f;
  const uint16_t profile = rd16(d + pos);
  const size_t end = pos + 4 + 4u * rd16(d + pos + 2);
  if (profile != 0xBEDE || end > n) return f;
  pos += 4;
  while (pos < end) {
    if (d[pos] == 0) {
      ++pos;
      continue;
    }
    const uint8_t id = d[pos] >> 4;
    const size_t len = (d[pos] & 0x0F) + 1u;
    // Id 15 ends the list in this extension format, and an element running past the block is not
    // read; fields found earlier stay valid.
    if (id == 15 || pos + 1 + len > end) break;
    if (id == kTransportSeqId && len == 2) f.transportSeq = rd16(d + pos + 1);
    if ((id == kLayerShortId && len == 3) || (id == kLayerId && len == 7)) {
      f.layerPos = static_cast<int>(pos + 1);
      f.shortLayer = id == kLayerShortId;
    }
    pos += 1 + len;
  }
  return f;
}

// The high four bits hold three values per spatial layer: 0x70 gives 7 / 3 = 2. The short form
// stops at layer 4, so 0xF0 gives 4 there and 5 in the long form.
int spatialOf(uint8_t layerByte, bool shortLayer) {
  const int s = (layerByte >> 4) / 3;
  return shortLayer ? std::min(s, 4) : s;
}

}  // namespace

// Samples must come in time order, since only the front is tested for age. Three seconds are kept,
// so a longer span would read too low.
void LayerForwarding::RateWindow::add(int64_t us, size_t bytes) {
  samples.emplace_back(us, bytes);
  while (!samples.empty() && samples.front().first < us - 3000000) samples.pop_front();
}

// Averages over the whole span even if the stream just began: 125000 bytes within a 1 s span read
// as 1000 kbit/s. It also prunes old samples, which is why callers need a mutable window.
double LayerForwarding::RateWindow::kbps(int64_t nowUs, int64_t spanUs) {
  while (!samples.empty() && samples.front().first < nowUs - 3000000) samples.pop_front();
  size_t bytes = 0;
  for (const auto& s : samples)
    if (s.first >= nowUs - spanUs) bytes += s.second;
  return double(bytes) * 8 / 1000 / (double(spanUs) / 1e6);
}

void LayerForwarding::RxStats::add(uint16_t seq) {
  if (!any) {
    any = true;
    maxSeq = seq;
    baseSeq = seq;
    received = 1;
    return;
  }
  // Late and duplicate packets count as received too, so this figure can exceed the number
  // expected; tick() holds the loss at zero then.
  ++received;
  // Modulo 65536, a distance below 0x8000 means newer. From 65535 to 2 the distance is 3, and as 2
  // is the smaller number a cycle is counted.
  const uint16_t delta = static_cast<uint16_t>(seq - maxSeq);
  if (delta != 0 && delta < 0x8000) {
    if (seq < maxSeq) ++cycles;
    maxSeq = seq;
  }
}

LayerForwarding::LayerForwarding(const std::string& srtpKey) : key_(srtpKey) {
  if (!key_.empty()) {
    inboundVideo_ = std::make_unique<rora::SrtpTransport>(1, 0, false);
    if (!inboundVideo_->setKeys(1, key_, key_)) inboundVideo_.reset();
  }
}

// Defined here because the header only declares SrtpTransport, and unique_ptr needs the complete
// type to delete it.
LayerForwarding::~LayerForwarding() = default;

LayerForwarding::Sender& LayerForwarding::sender(int32_t token) { return senders_[token]; }

// Creates the entry on first use, with its own SRTP state when there is a key. Map references stay
// valid while other entries are added, which the callers rely on.
LayerForwarding::Receiver& LayerForwarding::receiver(int32_t token) {
  Receiver& r = receivers_[token];
  if (!key_.empty() && !r.srtp) {
    r.srtp = std::make_unique<rora::SrtpTransport>(1, 0, false);
    if (!r.srtp->setKeys(1, key_, key_)) r.srtp.reset();
  }
  return r;
}

// Zero stands for an unknown SSRC, so token 0 cannot be told apart from no owner.
int32_t LayerForwarding::ownerOf(uint32_t ssrc) const {
  auto it = owners_.find(ssrc);
  return it == owners_.end() ? 0 : it->second;
}

void LayerForwarding::forget(int32_t token) {
  senders_.erase(token);
  receivers_.erase(token);
  for (auto it = owners_.begin(); it != owners_.end();) it = it->second == token ? owners_.erase(it) : std::next(it);
}

int LayerForwarding::layerFor(int32_t to, uint32_t senderSsrc) const {
  auto r = receivers_.find(to);
  if (r == receivers_.end()) return -1;
  auto p = r->second.picks.find(senderSsrc);
  return p == r->second.picks.end() ? -1 : p->second.spatial;
}

double LayerForwarding::estimateKbps(int32_t to) const {
  auto r = receivers_.find(to);
  return r == receivers_.end() ? 0 : r->second.estimateKbps;
}

// ---- RTP

void LayerForwarding::onRtp(int32_t from, bool video, const uint8_t* data, size_t length, int64_t nowUs,
                            const std::vector<int32_t>& to, std::vector<Out>& out) {
  // SRTP leaves the header and its extensions readable, so the layer and sequence can be read
  // before the packet is opened.
  const RtpFields f = readRtp(data, length);
  if (!f.ok) return;
  Sender& s = sender(from);
  s.ssrc = f.ssrc;
  owners_[f.ssrc] = from;
  if (!video) {
    s.audio.add(f.seq);
    s.audio.ssrc = f.ssrc;
    s.audioRate.add(nowUs, length + kWireOverhead);
    for (int32_t t : to) {
      Receiver& r = receiver(t);
      r.sent.add(nowUs, length + kWireOverhead);
      out.push_back(Out{t, 4, Bytes(data, data + length)});
    }
    return;
  }
  if (f.transportSeq >= 0) {
    int64_t unwrapped = f.transportSeq;
    if (s.lastTransportSeq >= 0) {
      const int64_t base = s.lastTransportSeq;
      // The signed 16-bit difference unwraps the number in both directions: after 65534, a 1 gives
      // +3 and becomes 65537, while a late 65530 gives -4 and stays 65530.
      const int16_t delta = static_cast<int16_t>(uint16_t(f.transportSeq) - uint16_t(base & 0xFFFF));
      unwrapped = base + delta;
    }
    // The reference stays at the highest number seen, so a late packet does not pull it back.
    s.lastTransportSeq = std::max(s.lastTransportSeq, unwrapped);
    s.arrivals.emplace_back(unwrapped, nowUs);
  }
  if (data[0] & 0x20) {
    // Padding (our senders pad no media packet) only fills the sender's link: it counts as
    // received here and goes no further.
    s.video.add(f.seq);
    s.video.ssrc = f.ssrc;
    return;
  }
  if (f.layerPos < 0) {
    // Video without layers goes to everyone as it came.
    s.video.add(f.seq);
    s.video.ssrc = f.ssrc;
    for (int32_t t : to) out.push_back(Out{t, 14, Bytes(data, data + length)});
    return;
  }
  const bool resend = (data[f.layerPos] & 0x0F) == kResendMark;
  const int spatial = spatialOf(data[f.layerPos], f.shortLayer);
  // The packet in the clear: unprotected here, or (a resend of a packet that already came, which
  // SRTP refuses as a replay) from what was kept of it.
  Bytes plain(data, data + length);
  if (inboundVideo_) {
    plain.resize(length + rora::kSrtpMaxTrailer);
    const int n = inboundVideo_->unprotect(plain.data(), static_cast<int>(length));
    if (n < 0) {
      // Kept packets are found by the sender's own sequence number. A packet that fails to open is
      // dropped unless it is a resend of one still kept.
      auto kept = s.plain.find(f.seq);
      if (!resend || kept == s.plain.end()) return;
      plain = kept->second;
      // The kept copy may differ in length from the packet that just came, so the layer position
      // is checked against it as well.
      if (plain.size() <= size_t(f.layerPos)) return;
      // The kept copy carries the low bits of the first sending; the mark goes back in, so 0x63
      // becomes 0x6F.
      plain[f.layerPos] = static_cast<uint8_t>((plain[f.layerPos] & 0xF0) | kResendMark);
    } else {
      plain.resize(static_cast<size_t>(n));
    }
  }
  if (plain.size() <= size_t(f.layerPos)) return;
  // Resends stay out of the reception figures and layer rates, which would otherwise count the
  // same media twice.
  if (!resend) {
    s.video.add(f.seq);
    s.video.ssrc = f.ssrc;
    // A layer that was not coming is a new choice for every receiver.
    const bool fresh = s.layerRate[spatial].kbps(nowUs, 1500000) == 0;
    s.layerRate[spatial].add(nowUs, length + kWireOverhead);
    if (fresh)
      for (int32_t t : to) choose(receiver(t), nowUs, out);
    s.plain[f.seq] = plain;
    while (s.plain.size() > kKeptPlain) {
      // Drop the oldest in sequence order from the newest.
      auto oldest = s.plain.lower_bound(static_cast<uint16_t>(f.seq + 1));
      if (oldest == s.plain.end()) oldest = s.plain.begin();
      s.plain.erase(oldest);
    }
  }
  for (int32_t t : to) {
    Receiver& r = receiver(t);
    // Creates the pick on first sight of this SSRC, which is what makes choose() consider the
    // sender for this receiver. The reference sees the layer that choose() writes.
    Pick& p = r.picks[f.ssrc];
    if (p.spatial < 0) choose(r, nowUs, out);
    if (p.spatial != spatial) continue;
    uint16_t seq = 0;
    if (resend) {
      // Only to a receiver that asked for repairs of this sender lately, under the number it knows.
      auto m = p.seqMap.find(f.seq);
      // Without a mapping this receiver was never sent the packet, or it is too long ago, so a
      // resend would have no number to go under.
      if (nowUs - p.lastNackUs > 1500000 || m == p.seqMap.end()) continue;
      seq = m->second;
    } else {
      // Numbering starts at the sender's value and then counts forwarded packets only. If 100 and
      // 102 are of the picked layer and 101 is not, they leave as 100 and 101, so the receiver
      // sees no false loss.
      if (!p.seqStarted) {
        p.seqStarted = true;
        p.nextSeq = f.seq;
      }
      seq = p.nextSeq++;
      p.seqMap[f.seq] = seq;
      p.seqOrder.push_back(f.seq);
      while (p.seqOrder.size() > kKeptSeqMap) {
        p.seqMap.erase(p.seqOrder.front());
        p.seqOrder.pop_front();
      }
    }
    Bytes copy = plain;
    wr16(copy.data() + 2, seq);
    if (!resend) {
      // The low bits tell the receiver which layer it gets. Short form, layer 2: 6. Long form,
      // layer 2 with low bits 4: 6 + 4 % 3 = 7. A resend keeps its mark instead.
      const uint8_t announced = f.shortLayer ? uint8_t(spatial * 3) : uint8_t(spatial * 3 + (copy[f.layerPos] & 0x0F) % 3);
      copy[f.layerPos] = static_cast<uint8_t>((copy[f.layerPos] & 0xF0) | (announced & 0x0F));
    }
    // Protection comes last: SRTP authenticates the header and uses the sequence number for
    // encryption, so a later rewrite would make the packet fail at the receiver.
    if (r.srtp) {
      const size_t n = copy.size();
      copy.resize(n + rora::kSrtpMaxTrailer);
      const int protectedLength = r.srtp->protect(copy.data(), static_cast<int>(n), static_cast<int>(copy.size()));
      if (protectedLength < 0) continue;
      copy.resize(static_cast<size_t>(protectedLength));
    }
    r.sent.add(nowUs, copy.size() + kWireOverhead);
    out.push_back(Out{t, 14, std::move(copy)});
  }
}

// ---- layer choice

int LayerForwarding::sentLayer(int32_t from, int64_t nowUs) {
  auto s = senders_.find(from);
  return s == senders_.end() ? -1 : topLayer(s->second, nowUs);
}

// A layer counts as sent while its window holds bytes from the last 1.5 s; a layer that stops
// drops out by itself.
int LayerForwarding::topLayer(Sender& s, int64_t nowUs) {
  int top = -1;
  for (auto& l : s.layerRate)
    if (l.second.kbps(nowUs, 1500000) > 0) top = std::max(top, l.first);
  return top;
}

// Lists for each picked sender the layers now arriving up to the asked cap, spends the link
// estimate on them, then stores the result. Only a pick that changes leads to a key-frame request.
void LayerForwarding::choose(Receiver& r, int64_t nowUs, std::vector<Out>& out) {
  struct Option {
    uint32_t ssrc;
    std::vector<std::pair<int, double>> layers;  // spatial, kbit/s; lowest first
    // Index into layers, not a spatial number: with layers 0 and 2 arriving, level 1 means spatial
    // layer 2.
    size_t level = 0;
  };
  std::vector<Option> options;
  double audio = 0;
  for (auto& pk : r.picks) {
    const int32_t owner = ownerOf(pk.first);
    auto si = senders_.find(owner);
    if (si == senders_.end()) continue;
    Sender& s = si->second;
    audio += s.audioRate.kbps(nowUs);
    int cap = topLayer(s, nowUs);
    auto req = r.requested.find(pk.first);
    // Three quality ids make one spatial layer, so an asked 7 caps at layer 2. The value 255 sets
    // no cap.
    if (req != r.requested.end() && req->second >= 0 && req->second < 255) cap = std::min(cap, req->second / 3);
    Option o{pk.first, {}, 0};
    for (auto& l : s.layerRate) {
      if (l.first > cap) break;
      const double kbps = l.second.kbps(nowUs, 1500000);
      if (kbps > 0) o.layers.emplace_back(l.first, kbps);
    }
    // With nothing arriving at or below the cap, the cap itself stands in at zero cost. The list
    // is thus never empty, which front() and size() - 1 below depend on.
    if (o.layers.empty()) o.layers.emplace_back(std::max(cap, 0), 0.0);
    options.push_back(o);
  }
  if (r.estimateKbps <= 0) {
    for (Option& o : options) o.level = o.layers.size() - 1;
  } else {
    // Every sender's lowest layer first, then one step up at a time while the link takes it.
    const double budget = r.estimateKbps * 0.9 - audio;
    double total = 0;
    // The lowest layers are taken even when they alone exceed the budget; the estimate never stops
    // a sender's video altogether.
    for (const Option& o : options) total += o.layers.front().second;
    for (bool raised = true; raised;) {
      raised = false;
      for (Option& o : options) {
        if (o.level + 1 >= o.layers.size()) continue;
        // A receiver gets one layer at a time, so a step up costs only the difference between the
        // two rates.
        const double more = o.layers[o.level + 1].second - o.layers[o.level].second;
        if (total + more > budget) continue;
        total += more;
        ++o.level;
        raised = true;
      }
    }
  }
  r.lastChoiceUs = nowUs;
  for (const Option& o : options) {
    Pick& p = r.picks[o.ssrc];
    const int spatial = o.layers[o.level].first;
    if (p.spatial == spatial) continue;
    // The receiver moves to the new layer at its next key frame.
    p.spatial = spatial;
    requestKeyFrame(o.ssrc, nowUs, out);
  }
}

void LayerForwarding::requestKeyFrame(uint32_t ssrc, int64_t nowUs, std::vector<Out>& out) {
  const int32_t owner = ownerOf(ssrc);
  auto si = senders_.find(owner);
  // The interval is per sender and shared by all receivers: a request inside it sends nothing, so
  // many receivers changing at once cost the sender one key frame.
  if (si == senders_.end() || nowUs - si->second.lastKeyRequestUs < kKeyRequestIntervalUs) return;
  si->second.lastKeyRequestUs = nowUs;
  // A picture loss indication: version 2 with format 1, and a length of 2, meaning three 32-bit
  // words in all.
  Bytes pli = {0x81, 206, 0, 2};
  put32(pli, kServerSsrc);
  put32(pli, ssrc);
  out.push_back(Out{owner, 15, std::move(pli)});
}

void LayerForwarding::onRequests(int32_t from, const std::string& body) {
  if (body.empty()) return;
  const auto* d = reinterpret_cast<const uint8_t*>(body.data());
  const size_t count = d[0];
  Receiver& r = receiver(from);
  // The count byte is not taken on trust: entry i is read only if all five of its bytes are
  // present. A count of 2 in a 10-byte body yields one entry, as two need 11.
  for (size_t i = 0; i < count && 1 + 5 * (i + 1) <= body.size(); ++i) {
    const uint8_t* e = d + 1 + 5 * i;
    // The id is little-endian, unlike the RTP fields, and is later looked up as a sender's SSRC.
    // The new cap takes effect at the next choose().
    const uint32_t user = uint32_t(e[0]) | (uint32_t(e[1]) << 8) | (uint32_t(e[2]) << 16) | (uint32_t(e[3]) << 24);
    r.requested[user] = e[4];
  }
}

// ---- RTCP

void LayerForwarding::onReceiverReport(int32_t from, bool video, const uint8_t* blocks, int count, int64_t nowUs) {
  // Only video tells the receiver's own link: the server numbers it afresh for each receiver, so a
  // gap is a loss after the server; audio goes on as it came, with its sender's losses in it.
  if (!video) return;
  Receiver& r = receiver(from);
  // Stays negative when no block names a known SSRC, and the estimate is then left alone.
  double worst = -1;
  for (int i = 0; i < count; ++i) {
    const uint8_t* b = blocks + 24 * i;
    if (ownerOf(rd32(b)) == 0) continue;
    // Byte 4 of a report block is the fraction lost in 1/256 units, so 64 means 25 percent.
    worst = std::max(worst, b[4] / 256.0);
  }
  if (worst < 0) return;
  const double sent = r.sent.kbps(nowUs);
  if (worst > 0.05) {
    // At most one cut per 800 ms, so that one burst of loss seen in several reports is not
    // punished each time.
    if (nowUs - r.lastDecreaseUs < 800000) return;
    // What got through, less 15 percent: 1000 kbit/s sent with 20 percent lost gives 1000 * 0.8 *
    // 0.85 = 680. The floor is 100, and a standing estimate can only be lowered here.
    const double cut = std::max(100.0, sent * (1 - worst) * 0.85);
    r.estimateKbps = r.estimateKbps > 0 ? std::min(r.estimateKbps, cut) : cut;
    r.lastDecreaseUs = nowUs;
  } else if (worst < 0.02 && r.estimateKbps > 0) {
    // Growth waits 3 s after a cut and 0.9 s between steps. Loss from 2 to 5 percent changes
    // nothing.
    if (nowUs - r.lastDecreaseUs < 3000000 || nowUs - r.lastIncreaseUs < 900000) return;
    r.estimateKbps *= 1.1;
    r.lastIncreaseUs = nowUs;
    // Past 20000 the limit is lifted, since 0 means unlimited.
    if (r.estimateKbps > 20000) r.estimateKbps = 0;
  }
}

void LayerForwarding::onRtcp(int32_t from, bool video, const uint8_t* data, size_t length, int64_t nowUs,
                             const std::vector<int32_t>& to, std::vector<Out>& out) {
  Sender& s = sender(from);
  std::map<int32_t, Bytes> parts;  // by destination
  Bytes toAll;
  uint32_t senderSsrc = 0;
  // Remembered so that the end of this method can tell whether any report in the compound moved
  // the estimate.
  const double before = receiver(from).estimateKbps;
  for (size_t pos = 0; pos + 8 <= length;) {
    const uint8_t* p = data + pos;
    // The length field counts 32-bit words less one: 6 means 28 bytes. A bad length ends the walk,
    // but what was gathered before it is still sent.
    const size_t size = (size_t(rd16(p + 2)) + 1) * 4;
    if ((p[0] >> 6) != 2 || size < 8 || pos + size > length) break;
    const uint8_t fmt = p[0] & 0x1F;
    const uint8_t type = p[1];
    if (senderSsrc == 0) senderSsrc = rd32(p + 4);
    auto toOwner = [&](uint32_t media) {
      const int32_t owner = ownerOf(media);
      if (owner == 0 || owner == from || std::find(to.begin(), to.end(), owner) == to.end()) return;
      Bytes& b = parts[owner];
      b.insert(b.end(), p, p + size);
    };
    switch (type) {
      case 200: {  // sender report: its own figures go on, its report blocks are the server's
        if (size < 28) break;
        RxStats& rx = video ? s.video : s.audio;
        // The middle 32 bits of the 64-bit NTP time. tick() echoes them with the delay since
        // arrival, from which the sender works out its round trip.
        rx.lastSr = (rd32(p + 8) << 16) | (rd32(p + 12) >> 16);
        rx.lastSrUs = nowUs;
        // The block count is cut to what fits in the packet, so the loop over blocks cannot read
        // past its end.
        onReceiverReport(from, video, p + 28, std::min<int>(fmt, int((size - 28) / 24)), nowUs);
        Bytes sr(p, p + 28);
        // The copy ends before the report blocks, so the count becomes 0 and the length 6 (28 / 4
        // - 1).
        sr[0] = 0x80;
        wr16(sr.data() + 2, 6);
        toAll.insert(toAll.end(), sr.begin(), sr.end());
        break;
      }
      case 201:  // receiver report: about the server's forwarding to this member
        onReceiverReport(from, video, p + 8, std::min<int>(fmt, int((size - 8) / 24)), nowUs);
        break;
      case 202:
      case 203:
      case 204:
        toAll.insert(toAll.end(), p, p + size);
        break;
      case 205:  // repair requests go to the sender named; transport feedback ends here
        if (size < 12 || fmt == webrtc::rtcp::TransportFeedback::kFeedbackMessageType) break;
        // Opens the 1.5 s window in which onRtp() passes this sender's resends to the member.
        if (fmt == 1 || fmt == 14) receiver(from).picks[rd32(p + 8)].lastNackUs = nowUs;
        toOwner(rd32(p + 8));
        break;
      case 206:  // key-frame requests go to the sender named; estimates end here
        if (size < 12 || fmt == 15) break;
        // A full intra request (format 4) names its target in its first entry at offset 12; the
        // others name it in the media SSRC at offset 8.
        toOwner(fmt == 4 && size >= 16 ? rd32(p + 12) : rd32(p + 8));
        break;
      default:
        break;
    }
    pos += size;
  }
  const uint8_t msgType = video ? 15 : 5;
  auto lead = [&](Bytes& b) {
    // A compound starts with a report: an empty one from the same member where needed.
    if (!b.empty() && (b[1] == 200 || b[1] == 201)) return;
    Bytes rr = {0x80, 201, 0, 1};
    put32(rr, senderSsrc);
    b.insert(b.begin(), rr.begin(), rr.end());
  };
  for (int32_t t : to) {
    // Common packets come first, so a sender report, if there is one at the front, also leads the
    // compound.
    Bytes b = toAll;
    auto it = parts.find(t);
    if (it != parts.end()) b.insert(b.end(), it->second.begin(), it->second.end());
    if (b.empty()) continue;
    lead(b);
    out.push_back(Out{t, msgType, std::move(b)});
  }
  // A new link estimate is a new choice of layers.
  if (receiver(from).estimateKbps != before) choose(receiver(from), nowUs, out);
}

// ---- the server's own feedback

void LayerForwarding::tick(int64_t nowUs, std::vector<Out>& out) {
  for (auto& [token, s] : senders_) {
    if (!s.arrivals.empty() && nowUs - s.lastFeedbackUs >= kFeedbackIntervalUs) {
      s.lastFeedbackUs = nowUs;
      // Pairs sort by sequence and then by time, so for a number that came twice the earliest
      // arrival survives.
      std::sort(s.arrivals.begin(), s.arrivals.end());
      s.arrivals.erase(std::unique(s.arrivals.begin(), s.arrivals.end(),
                                   [](const auto& a, const auto& b) { return a.first == b.first; }),
                       s.arrivals.end());
      size_t i = 0;
      // One message may not take every arrival; the next one starts at the first that was refused.
      while (i < s.arrivals.size()) {
        webrtc::rtcp::TransportFeedback fb;
        fb.SetSenderSsrc(kServerSsrc);
        fb.SetMediaSsrc(s.ssrc);
        fb.SetBase(static_cast<uint16_t>(s.arrivals[i].first), s.arrivals[i].second);
        fb.SetFeedbackSequenceNumber(s.feedbackCount++);
        size_t added = 0;
        while (i < s.arrivals.size() &&
               fb.AddReceivedPacket(static_cast<uint16_t>(s.arrivals[i].first), s.arrivals[i].second)) {
          ++i;
          ++added;
        }
        // Without this step, an arrival refused even by a fresh message would keep the loop from
        // ending.
        if (added == 0) ++i;  // cannot be told: left out
        const Bytes b = fb.Build();
        if (!b.empty()) {
          Bytes rr = {0x80, 201, 0, 1};
          put32(rr, kServerSsrc);
          rr.insert(rr.end(), b.begin(), b.end());
          out.push_back(Out{token, 15, std::move(rr)});
        }
      }
      s.arrivals.clear();
    }
    if (nowUs - s.lastReportUs >= kReportIntervalUs) {
      s.lastReportUs = nowUs;
      for (RxStats* rx : {&s.audio, &s.video}) {
        if (!rx->any) continue;
        // One cycle and a highest number of 2 give 65538; with a first number of 65530 that makes
        // 9 packets expected.
        const uint32_t extended = (rx->cycles << 16) | rx->maxSeq;
        const uint32_t expected = extended - rx->baseSeq + 1;
        const uint32_t lostTotal = expected > rx->received ? expected - rx->received : 0;
        // The interval figures cover the time since the last report, so the prior totals are
        // replaced only after both differences are taken.
        const uint32_t expectedInterval = expected - rx->expectedPrior;
        const uint32_t receivedInterval = rx->received - rx->receivedPrior;
        rx->expectedPrior = expected;
        rx->receivedPrior = rx->received;
        const int64_t lostInterval = int64_t(expectedInterval) - int64_t(receivedInterval);
        // Loss in 1/256 units: 100 expected and 90 received give 10 * 256 / 100 = 25. Duplicates
        // can make the loss negative, which is reported as 0.
        const uint8_t fraction =
            expectedInterval == 0 || lostInterval <= 0 ? 0 : uint8_t(std::min<int64_t>(255, (lostInterval << 8) / expectedInterval));
        Bytes rr = {0x81, 201, 0, 7};
        put32(rr, kServerSsrc);
        put32(rr, rx->ssrc);
        // The fraction takes the top byte. The total is held to the largest positive value of the
        // signed 24-bit field below it.
        put32(rr, (uint32_t(fraction) << 24) | std::min<uint32_t>(lostTotal, 0x7FFFFF));
        put32(rr, extended);
        put32(rr, 0);
        put32(rr, rx->lastSr);
        // Delay since that sender report in 1/65536 s: half a second gives 32768. It is 0 when no
        // report has come.
        put32(rr, rx->lastSr == 0 ? 0 : uint32_t((nowUs - rx->lastSrUs) * 65536 / 1000000));
        out.push_back(Out{token, uint8_t(rx == &s.video ? 15 : 5), std::move(rr)});
      }
    }
  }
  // Repeated each second because new requests and layers that stopped arriving do not trigger a
  // choice themselves.
  for (auto& [token, r] : receivers_)
    if (nowUs - r.lastChoiceUs >= 1000000) choose(r, nowUs, out);
}

}  // namespace testing_support
