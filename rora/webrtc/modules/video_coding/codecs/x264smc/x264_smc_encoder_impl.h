// H.264 simulcast encoder: up to four x264 streams of decreasing size from one input. Streams
// from the smallest up to the one of the current sending quality are encoded into the layer
// buffers of one image.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <x264.h>

#include "platform/media/scaler.h"
#include "platform/media/video_encoder.h"
#include "platform/rtc/critical_section.h"
#include "platform/vcm/frame_dropper.h"
#include "rora/webrtc/modules/video_coding/codecs/common/quality_table.h"
#include "rora/ycommon/stat_counters.h"

namespace webrtc {

constexpr int kMaxX264SmcStreams = 4;

class X264SmcEncoderImpl : public VideoEncoder {
 public:
  // `meetingForm`: the meeting engine's adapter, which always encodes profile "baseline" at
  // level_idc 31 and logs less.
  explicit X264SmcEncoderImpl(bool meetingForm = false);
  ~X264SmcEncoderImpl() override;

  int32_t InitEncode(const VideoCodec* codec_settings, int32_t number_of_cores, size_t max_payload_size) override;
  int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t Encode(const VideoFrame& frame, const CodecSpecificInfo* codec_specific_info,
                 const std::vector<FrameType>* frame_types) override;
  int32_t SetChannelParameters(uint32_t packet_loss, int64_t rtt) override;
  // Bitrate in kbit/s for the streams up to the current quality; the frame rate is ignored.
  int32_t SetRates(uint32_t bitrate, uint32_t framerate) override;
  void setSendQuality(uint8_t quality_id) override;
  void OnDroppedFrame() override {}
  void setPacketMode(int mode) override;

  // For inspection by the adapter's tests: the quality table and the streams' bitrates and
  // target frame rates, which the encoded output does not show.
  const std::vector<QualityEntry>& qualityTable() const { return qualityTable_; }
  int streamBitrate(int stream) const { return streams_[stream].params.rc.i_bitrate; }
  int streamTargetFps(int stream) const;

 private:
  struct PendingFrame {
    uint32_t timestamp;
    int64_t renderTimeMs;
  };
  struct Stream {
    x264_t* encoder = nullptr;
    x264_param_t params;     // effective parameters of the open encoder
    x264_param_t requested;  // the adapter's own record, used to open a new encoder
    x264_picture_t pictureIn;
    x264_picture_t pictureOut;
    int64_t frameCounter = 0;
    int width = 0;
    int height = 0;
    bool dropperStream = false;
    bool openFailureLogged = false;
    Scaler scaler;
    FrameDropper frameDropper;
    std::unique_ptr<rora::FrameRateLimiter> rateLimiter;
    std::deque<PendingFrame> pending;
  };

  int32_t OpenStream(int index);
  void SetStreamSize(int index, int width, int height);
  void ReconfigureStream(int index, int bitrate, int fps, int width, int height);
  void StreamSizeFor(int shortSide, int& width, int& height) const;
  int StreamCount() const { return codecSettings_.numberOfSimulcastStreams; }
  // Applies a pending quality change; true when one was applied. Caller holds qualityLock_.
  bool ApplyNextQuality();

  EncodedImage encodedImage_;
  EncodedImageCallback* callback_ = nullptr;
  VideoCodec codecSettings_;
  bool initialized_ = false;
  bool firstFrameDone_ = false;
  bool frameDropperMode_ = false;
  const bool meetingForm_;
  int64_t firstCaptureMs_ = 0;
  float aspect_ = 1.0f;
  int shortSide_ = 0;
  std::array<Stream, kMaxX264SmcStreams> streams_;
  int packetMode_ = 2;
  rtc::CriticalSection packetModeLock_;

  std::vector<QualityEntry> qualityTable_;
  int nextQualityId_ = 0;
  int currentQualityId_ = 0;
  bool keyFrameRequested_ = false;
  rtc::CriticalSection qualityLock_;
};

}  // namespace webrtc
