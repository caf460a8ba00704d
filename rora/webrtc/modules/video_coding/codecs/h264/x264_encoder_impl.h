// Single-stream H.264 encoder over x264.
#pragma once

#include <cstdint>
#include <deque>

#include <x264.h>

#include "platform/rtc/critical_section.h"
#include "rora/webrtc/modules/video_coding/codecs/common/encoder_common.h"
#include "rora/webrtc/modules/video_coding/codecs/h264/h264.h"

namespace webrtc {

// Preset choice shared with the simulcast encoder.
struct X264PresetChoice {
  const char* preset;
  int deblocking;  // filled by ChooseX264Preset, called by both x264 encoders' set-up
};
// The preset and deblocking strength of a `presetLevel` (1..5), else `encoderPreset` with 0.
X264PresetChoice ChooseX264Preset(int presetLevel, const char* encoderPreset);
// Level_idc of a `levelH264` index (-1 gives 31) and profile name of a `profileH264` index
// (-1 gives "baseline"); null / 0 for indexes outside the tables.
int X264LevelIdc(int levelH264);
const char* X264ProfileName(int profileH264);
// The common InitEncode checks; 0 or -4.
int32_t CheckX264Settings(const VideoCodec* settings, int32_t number_of_cores);
// The parameters both x264 adapters take from the codec settings, for pictures of `width` x
// `height` at `bitrate` kbit/s; lookahead, slicing and deblocking are each adapter's own.
void ApplyX264CodecSettings(x264_param_t& params, const VideoCodec& settings, int width, int height, int bitrate);
// Target bitrate, VBV maximum rate and VBV buffer size, all `kbps`.
void SetX264Bitrate(x264_param_t& params, int kbps);
// An I420 input picture of three planes.
void InitX264Picture(x264_picture_t& picture);
// The time base of the pictures' presentation times (1 / 90 kHz).
constexpr int kX264TimebaseDen = 90000;
// Whether the pictures carry capture-clock time stamps: with variable-rate input, or time-base encoding.
bool X264CaptureClockStamps(const x264_param_t& params, const VideoCodec& settings);
// Points the picture at the buffer's planes and sets its presentation time: the capture time since
// the first frame in 90 kHz units with `capture_clock`, else `frame_number`.
void SetX264Input(x264_picture_t& picture, const VideoFrameBuffer& buffer, bool capture_clock, int64_t render_time_ms,
                  int64_t first_capture_ms, int64_t frame_number);
// Closes `encoder` and opens one from `requested` (the effective record points into the closed
// encoder's memory); reads back the effective parameters, or keeps the requested ones when the
// open fails. 0 or -1.
int OpenX264Encoder(x264_t*& encoder, x264_param_t& requested, x264_param_t& effective);

class X264EncoderImpl : public H264Encoder {
 public:
  X264EncoderImpl();
  ~X264EncoderImpl() override;

  int32_t InitEncode(const VideoCodec* codec_settings, int32_t number_of_cores, size_t max_payload_size) override;
  int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t Encode(const VideoFrame& frame, const CodecSpecificInfo* codec_specific_info,
                 const std::vector<FrameType>* frame_types) override;
  int32_t SetChannelParameters(uint32_t packet_loss, int64_t rtt) override;
  int32_t SetRates(uint32_t bitrate, uint32_t framerate) override;
  void OnDroppedFrame() override {}
  void setPacketMode(int mode) override;

  // For inspection by the adapter's tests: the effective x264 parameters and the frame count
  // that stamps the pictures (kept over a new InitEncode).
  const x264_param_t& params() const { return params_; }
  int64_t frameCounter() const { return frameCounter_; }

 private:
  int32_t OpenEncoder();
  // Hands on the frames x264 still holds (before the encoder is replaced).
  void FlushDelayedFrames();
  int32_t DeliverOutput(x264_nal_t* nals, int nal_count, int size);
  // With capture-clock stamps on constant-rate input, x264 budgets bitrate / its opening frame rate per frame
  // whatever the camera delivers: follows the camera's rate from the frames' capture times and gives x264 the
  // target scaled by its frame rate over the camera's, so each real second gets the target.
  void FollowInputRate(int64_t render_time_ms);
  void ApplyRealTimeBitrate();

  EncodedImage encodedImage_;
  EncodedImageCallback* callback_ = nullptr;
  VideoCodec codecSettings_;
  bool initialized_ = false;
  bool firstFrameDone_ = false;
  bool firstCaptureSet_ = false;
  int64_t firstCaptureMs_ = 0;
  x264_t* encoder_ = nullptr;
  x264_param_t params_;      // effective parameters of the open encoder
  x264_param_t requested_;   // the adapter's own record, used to open a new encoder
  x264_picture_t pictureIn_;
  x264_picture_t pictureOut_;
  int64_t frameCounter_ = 0;
  int targetKbps_ = 0;             // the bitrate asked for
  double openFps_ = 0;             // the frame rate x264 was opened with (reconfiguration keeps it)
  int64_t lastInputMs_ = -1;       // capture time of the previous input frame
  double inputIntervalMs_ = 0;     // running mean of the camera's frame interval
  int appliedKbps_ = 0;            // the bitrate x264 runs with
  // Frames inside x264 (frame threads and lookahead delay its output), oldest first.
  std::deque<PendingFrame> pending_;
  int packetMode_ = 2;
  rtc::CriticalSection packetModeLock_;
};

}  // namespace webrtc
