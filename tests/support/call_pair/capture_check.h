// What tshark reads in a capture of a call's media (audio RTP on port 5004, audio RTCP on 5005,
// video RTP on 5006, video RTCP on 5007, as the test relay and the test group server write them),
// for the checks that the media went out as well-formed SRTP and SRTCP.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tests/support/pcap/pcap_file.h"

namespace testing_support {

struct CaptureFindings {
  ToolRun run;                   // tshark's exit code and errors
  size_t rows = 0;
  std::vector<std::string> malformed;  // "port type" of packets tshark calls malformed
  std::vector<std::string> clearRtcp;  // RTCP datagrams that carry no SRTCP index and tag
  std::vector<std::string> badRtp;     // RTP packets whose version is not 2
  std::set<std::string> rtcpTypes;     // of the RTCP packets that dissect
  int rtcp = 0;
  int video = 0;
  int videoForbiddenBit = 0;  // video payloads whose first byte has the NAL forbidden bit
  int transportFeedback = 0;  // encrypted transport-wide feedback (does not dissect)
  int padding = 0;            // RTP with the padding bit (padding only: no payload to judge)
  std::set<std::string> audioFirstBytes;
  bool toolMissing() const { return run.exitCode == 127 || run.exitCode == -1; }
};

CaptureFindings readSrtpCapture(const std::string& pcapPath);

}  // namespace testing_support
