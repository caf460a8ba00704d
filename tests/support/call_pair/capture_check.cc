#include "tests/support/call_pair/capture_check.h"

#include <algorithm>

namespace testing_support {

CaptureFindings readSrtpCapture(const std::string& pcapPath) {
  CaptureFindings f;
  const std::vector<std::string> decode = {"udp.port==5004,rtp", "udp.port==5006,rtp", "udp.port==5005,srtcp",
                                           "udp.port==5007,srtcp"};
  auto rows = tsharkFields(pcapPath, decode,
                           {"udp.dstport", "_ws.malformed", "rtp.version", "rtp.p_type", "rtp.payload", "rtcp.pt",
                            "rtcp.rtpfb.fmt", "udp.length", "rtcp.length", "rtp.padding"},
                           &f.run);
  f.rows = rows.size();
  auto has = [](const std::vector<std::string>& list, const char* v) {
    return std::find(list.begin(), list.end(), v) != list.end();
  };
  for (const auto& r : rows) {
    if (r.size() < 6) {
      f.malformed.push_back("short row");
      continue;
    }
    // Encrypted transport-wide feedback (205, format 15) does not dissect: counted, not failed.
    const bool feedback = r.size() > 6 && has(tsharkList(r[5]), "205") && has(tsharkList(r[6]), "15");
    if (feedback) ++f.transportFeedback;
    // SRTP encrypts the padding with the payload: tshark takes the count from the tag's last byte.
    const bool padded = (r[0] == "5004" || r[0] == "5006") && r.size() > 9 && (r[9] == "1" || r[9] == "True");
    if (padded) ++f.padding;
    if (!feedback && !padded && !r[1].empty()) f.malformed.push_back(r[0] + " " + r[5]);
    if (r[0] == "5004" || r[0] == "5006") {
      if (r[2] != "2") f.badRtp.push_back(r[0] + " version " + r[2]);
      if (padded) continue;
      const std::string& payload = r[4];
      if (payload.size() < 2) continue;
      if (r[0] == "5004") f.audioFirstBytes.insert(payload.substr(0, 2));
      if (r[0] == "5006") {
        ++f.video;
        // A plain H.264 payload never has the NAL header's forbidden bit set.
        if (std::stoi(payload.substr(0, 2), nullptr, 16) & 0x80) ++f.videoForbiddenBit;
      }
    } else {
      ++f.rtcp;
      // SRTCP always adds its index (and tag) after the RTCP bytes: a datagram holding exactly one
      // RTCP packet's length went out in the clear.
      if (r.size() > 8 && !r[7].empty() && !tsharkList(r[8]).empty()) {
        const int datagram = std::stoi(r[7]) - 8;
        const int first = (std::stoi(tsharkList(r[8]).front()) + 1) * 4;
        if (datagram == first) f.clearRtcp.push_back(r[0] + " type " + r[5]);
      }
      // The undissectable feedback packets yield no trustworthy types.
      if (!feedback)
        for (const auto& pt : tsharkList(r[5])) f.rtcpTypes.insert(pt);
    }
  }
  return f;
}

}  // namespace testing_support
