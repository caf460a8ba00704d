// What one side of a two-process call measured: read from its call summary, the frames it
// rendered and the audio its speaker wrote.
#pragma once

#include <json/value.h>

#include <string>
#include <vector>

#include "tests/support/call_pair/group_process_call.h"
#include "tests/support/call_pair/two_process_call.h"
#include "tests/support/media_tools/test_media.h"

namespace testing_support {

struct FrameTime {
  bool partner = false;
  int partnerId = 0;  // group calls: whose frame
  int number = -1;
  long long us = 0;
  int width = 0, height = 0;
};
std::vector<FrameTime> readFrameTimes(const std::string& path);

struct CallFigures {
  double connectedMs = -1;     // dial to the answer's acknowledgement
  double firstFrameMs = -1;    // dial to the first frame of the partner
  int framesSent = 0;          // frames of the own camera shown locally
  int framesReceived = 0;      // frames of the partner rendered
  int width = 0, height = 0;   // of the last partner frame
  double psnrDb = 0;           // received frames against the source, by drawn number
  int psnrFrames = 0;
  double levelDbfs = -200, toneHz = 0, activeSeconds = 0;  // the speaker's file
  Json::Value summary;         // the call summary the side reported (null without one)
  std::string rtt, sendBitrate, packetsLost;  // from the summary; "n/a" when absent
  std::string protection;      // "SRTP mode N" or "not protected", from the summary's SRTP mode
};

// `sourceY4m` empty: no PSNR.
CallFigures measureSide(TwoProcessCall& call, int side, const std::string& sourceY4m);
std::string formatFigures(const std::string& name, const CallFigures& f);
// Audio and video RTP packets a side sent by its call summary (-1 without the figures).
long long sentRtpPackets(const Json::Value& summary);
// The relay's line: what it relayed and, with both sides' sent RTP packets known, how many went
// on the direct path instead.
std::string formatRelayFigures(int relayed, int relayedRtp, long long sentRtpCaller, long long sentRtpCallee);

// A value of the summary found by key anywhere in it (objects, and JSON texts inside it);
// "n/a" without one.
std::string findSummaryValue(const Json::Value& summary, const std::vector<std::string>& keys);

// Mouth-to-ear delays (ms): the clicks of `sentWav` played by `from`'s microphone, found in the
// speaker file of `to`.
std::vector<double> mouthToEar(CallProcesses& call, int from, int to, const std::string& sentWav);
// The same with the time each click reached `to`'s speaker file (monotonic us).
std::vector<media_tools::TimedDelay> timedMouthToEar(CallProcesses& call, int from, int to, const std::string& sentWav);
// The microphone files of `members` members of a group call or meeting, written into `dir`:
// member i plays 440 + 220·i Hz; only member 0 clicks, over the quiet tones of the others (another
// member's click, or a mix louder than the click's rise, would hide it in a speaker file).
std::vector<std::string> writeMemberTones(const std::string& dir, int members);
// Prints the median of the first ten mouth-to-ear delays against the goal.
void printMouthToEar(const std::string& label, std::vector<double> delays, double goalMs);
// Each process's CPU time as a share of one core and its resident memory over `ms` of the run;
// false when a process ended meanwhile.
struct ProcessUsage {
  std::vector<double> cpuShare;
  std::vector<long long> rssKb;
  // Of cpuShare: what the test entry's frame recording took (-1 when it wrote no cost file).
  std::vector<double> recorderShare;
};
bool measureUsage(CallProcesses& call, int ms, ProcessUsage& usage);

// Glass-to-glass delays (ms): each frame number `to` rendered from the partner against the time
// `from` showed the same number locally (its camera's own frame), in the order received; frames
// of the first `settleMs` after the first one (the receiver's start-up) are left out.
std::vector<double> glassToGlass(CallProcesses& call, int from, int to, int settleMs = 0);
// The same with the time each frame reached `to`'s window (monotonic us).
std::vector<media_tools::TimedDelay> timedGlassToGlass(CallProcesses& call, int from, int to, int settleMs = 0);

// What one member of a group call received from another: that partner's video (its own file,
// against the source) and its tone in the member's speaker file.
struct PartnerFigures {
  std::string name;
  int userId = 0;
  int frames = 0;
  int width = 0, height = 0;        // of the recorded file (its first frame's size)
  int maxWidth = 0, maxHeight = 0;  // the largest frame shown, by area
  double psnrDb = 0;
  int psnrFrames = 0;
  double toneHz = 0;
  double toneDbfs = -200;
};
struct GroupFigures {
  int framesSent = 0;  // own camera frames shown locally
  double levelDbfs = -200, activeSeconds = 0;  // the whole speaker file
  std::vector<PartnerFigures> partners;
};
// `toneHz[i]`: the tone member i's microphone plays.
GroupFigures measureGroupSide(CallProcesses& call, int side, const std::string& sourceY4m,
                              const std::vector<double>& toneHz);
// The largest frame of `partnerId` among the frame-time lines, by area (0x0 without one).
void largestPartnerFrame(const std::vector<FrameTime>& times, int partnerId, int* width, int* height);
std::string formatGroupFigures(const std::string& name, const GroupFigures& f);

// The synthetic desktop the meeting processes share (KESTRO_TEST_DESKTOP=1): a 320x240 blue
// screen "main" with a yellow window "Editor" at (20, 20, 160, 120). Its luma: 72 and 173.
media_tools::Frame syntheticShareScreen();
// What a side received of a share stream: its frames and how its last one reads against the
// synthetic desktop (PSNR, the luma in the background and in the window, away from the edges).
struct ShareFigures {
  int frames = 0, width = 0, height = 0;
  double psnrDb = 0;
  int backgroundLuma = -1, windowLuma = -1;
};
ShareFigures measureShare(const CallProcesses::Side& s, int streamId);

}  // namespace testing_support
