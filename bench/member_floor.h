// The floor of a call member's CPU: the codec work it cannot avoid. The engine's own codec
// adapters encode the frames the member sends (its camera file, at the file's rate, with the
// encoder settings the engine builds from the call's configuration) and decode what the member
// receives (one decoder per received stream, each fed the layer the member rendered of that
// partner), and the audio codec encodes its microphone and decodes each partner's packets. The
// work is paced as in the call and its CPU time (every thread of this process) is taken per
// second of media, so a member's CPU can be given as a ratio to it on any machine.
#pragma once

#include <json/json.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/media/video_codec.h"
#include "platform/voice/audio_codec.h"
#include "tests/support/call_pair/call_figures.h"
#include "tests/support/call_pair/call_processes.h"

namespace bench_support {

struct FloorPlan {
  int codec = 0;                    // engine codec id of the camera's encoder
  webrtc::VideoCodec send;          // the settings the engine builds for it
  int sendKbps = 0;                 // the rate the encoder is given
  int sentLayers = 1;               // layered encoders: the layers sent (the partners ask for them)
  int encodeWidth = 0, encodeHeight = 0;  // the size the engine scales the camera to (0: the camera's)
  double inputFps = 0;              // frames handed to the encoder per second (0: the camera file's rate)
  int cores = 1;                    // as the engine hands the encoder
  int h264Decoder = 0;              // the configuration's decoder choice
  std::vector<int> decodedLayers;   // per received video stream: its layer (-1: the whole image)
  webrtc::CodecInst audio;          // the microphone's send codec
  int audioFrameMs = 20;
  int audioStreams = 0;             // received audio streams decoded
  std::string cameraY4m, microphoneWav;
  double seconds = 10;
};

struct FloorFigures {
  bool ok = false;
  std::string error;
  double cpuSeconds = 0, mediaSeconds = 0;
  double decodeCpuSeconds = 0, audioCpuSeconds = 0;  // the calling thread's share of each
  int framesIn = 0, imagesOut = 0, framesDecoded = 0, audioPackets = 0;
  int width = 0, height = 0;  // of the frames encoded
  double share() const { return mediaSeconds > 0 ? cpuSeconds / mediaSeconds : 0; }
};

// A group call's or a meeting's member, from the "roraConfig" the member gets: the layered camera
// encoder with every layer (the loopback's rate reaches the top), `partners` audio streams and as
// many video streams of the top layer (setDecodedLayers puts the rendered ones in).
FloorPlan groupFloorPlan(const Json::Value& roraConfig, bool meeting, int partners, const std::string& cameraY4m,
                         const std::string& microphoneWav, double seconds);
// A one-to-one call's side: the single-stream encoder at `sendKbps` (the encoder's target in the
// call) on frames of the size and at the rate the call encoded (from its stage trace), one video and
// one audio stream received.
FloorPlan oneToOneFloorPlan(const Json::Value& roraConfig, int sendKbps, const std::string& cameraY4m,
                            const std::string& microphoneWav, double seconds);

// The layer of the plan's encoder whose frames have this size for a camera of cameraWidth x
// cameraHeight (the nearest by area; -1 for a single-stream encoder).
int layerOfSize(const FloorPlan& plan, int cameraWidth, int cameraHeight, int width, int height);
// Member `i`'s received streams from its frame times between two monotonic times (seconds): per
// partner that rendered a frame, the layer of its most common size. Leaves the plan as it was
// when no partner frame was recorded.
void setDecodedLayers(FloorPlan& plan, testing_support::CallProcesses& call, int i, double fromSec, double toSec);
// The highest layer member `i`'s partners rendered of it (-1: none rendered).
int topRenderedLayer(const FloorPlan& plan, testing_support::CallProcesses& call, int i, double fromSec, double toSec);
// The layers a member sent: up to `topLayer` (as the group server saw them), with the rate of those
// layers; a negative `topLayer` leaves the plan as it was.
void setSentLayers(FloorPlan& plan, int topLayer);

// Runs the plan in this process (nothing else of it busy meanwhile).
FloorFigures runFloor(const FloorPlan& plan);

// measureUsage over `ms` in one-second steps, asking `sentLayer` for each member's top sent layer
// (-1: not known) after each step: per member, how many steps saw each top layer.
using LayerSamples = std::vector<std::map<int, int>>;
bool measureUsageSampling(testing_support::CallProcesses& call, int ms, testing_support::ProcessUsage& usage,
                          const std::function<int(int member)>& sentLayer, LayerSamples& samples);
// The floor as the member's sending went: one run per top layer it sent (as long as its share of
// the steps, at least 5 s), weighted by that share; without samples one run of `plan` as it is.
// `description` gets a line per run.
FloorFigures runSampledFloor(FloorPlan plan, const std::map<int, int>& topLayers, std::string* description);

// "decodes 5 streams (layers 2 2 1 1 1), 5 audio streams; floor 14.2 % of one core (encode ..."
std::string describeFloor(const FloorPlan& plan, const FloorFigures& f);

// The ratio rows: per member count the member CPU (median of the highest), the floor beside it
// and their ratio (median over the runs), against the goal at 6 members and more.
struct FloorRun {
  double memberShare = 0, floorShare = 0;
  double ratio() const { return floorShare > 0 ? memberShare / floorShare : 0; }
};
constexpr double kFloorRatioGoal = 1.6;
// Also the CPU beyond the floor (median member CPU less median floor) against `beyondGoals` (share
// of one core by member count; counts without one get no goal).
void printFloorTable(const char* unit, const std::vector<std::pair<int, std::vector<FloorRun>>>& runs,
                     const std::map<int, double>& beyondGoals);
// "  caller beyond the floor        16.2 % of one core (CPU less floor)     goal <= 8.10 % over"
void printBeyondFloor(const std::string& who, double cpuShare, double floorShare, double goal);

}  // namespace bench_support
