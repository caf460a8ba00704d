// The process-wide camera capturer: lists the cameras, chooses a capture format, hands the
// newest camera frame to its owner on "video_encoder_thread", and recovers from cameras that
// vanish or stop delivering.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/capture/device_manager.h"
#include "platform/media/video_frame.h"
#include "platform/rtc/critical_section.h"
#include "platform/rtc/event.h"
#include "platform/rtc/platform_thread.h"
#include "platform/rtc/ref_count.h"
#include "rora/ycommon/atomic.h"
#include "rora/ycommon/timers.h"

namespace rora {

// A camera as handed to the peers and the application.
class GenericVideoDevice : public rtc::RefCountInterface {
 public:
  GenericVideoDevice() = default;
  GenericVideoDevice(std::string deviceId, std::string deviceName) : id(std::move(deviceId)), name(std::move(deviceName)) {}

  std::string id;
  std::string name;
  std::vector<std::pair<int32_t, int32_t>> resolutions;
};
using VideoDevicePtr = rtc::scoped_refptr<GenericVideoDevice>;
VideoDevicePtr makeVideoDevice(const std::string& id, const std::string& name);

class VideoCapturer {
 public:
  class VideoCapturerCallback {
   public:
    virtual ~VideoCapturerCallback() = default;
    // Every frame, on the capture thread; true queues it for encoding.
    virtual bool onCapturedFrame(webrtc::VideoFrame& frame, bool flag) = 0;
    // The newest queued frame, on "video_encoder_thread".
    virtual void onFrameToEncode(webrtc::VideoFrame& frame) = 0;
    virtual void onVideoDeviceAdded(VideoDevicePtr device) = 0;
    virtual void onVideoDeviceRemoved(VideoDevicePtr device) = 0;
    virtual void onVideoDeviceSelected(VideoDevicePtr device, int code) = 0;
  };

  using DeviceManagerFactory = std::function<std::unique_ptr<cricket::DeviceManagerInterface>()>;

  // Without a factory the engine's device manager (cameras and file cameras) is used.
  explicit VideoCapturer(DeviceManagerFactory factory = nullptr);
  ~VideoCapturer();
  VideoCapturer(const VideoCapturer&) = delete;
  VideoCapturer& operator=(const VideoCapturer&) = delete;

  static std::shared_ptr<VideoCapturer> instance();
  static void releaseInstance();

  bool initialize();
  void terminate();
  void registerCallback(VideoCapturerCallback* callback);
  void setCaptureIssueHandler(cricket::VideoCaptureIssueHandler* handler);
  // The meeting process's camera start (set by its peer): no nearest-format search, one retry at
  // 1280x720 on the kit's best format.
  void setMeetingForm(bool meeting);
  void setPreferredDevice(const VideoDevicePtr& device);
  void listDevices(std::vector<VideoDevicePtr>& devices, VideoDevicePtr& current);
  bool startCapture(int width, int height, const std::vector<uint32_t>& excludedFourccs);
  // The formats a restart leaves out after the camera failed to convert frames of a raw video
  // type (10: MJPEG); false for a type without a fallback.
  static bool fallbackFormats(int rawVideoType, std::vector<uint32_t>& out);
  void stopCapture();
  bool selectDevice(const VideoDevicePtr& device);
  void restartCapturer();
  void setMuted(bool muted);
  bool isStopped() const { return stopped_.get() != 0; }
  int64_t getClockOffset() const { return clockOffset_; }
  bool isRtpTimestampMode() const { return true; }
  bool checkDeviceChanges();
  void autoRefreshIfNoFrames(bool hold);
  bool isCapturerNotActiveFor(int ms);

  // Test seam: the no-frame checks counted since the last reset (every check while neither
  // held, stopped nor muted), read by the refresh tests.
  int silentCheckCount() const;

  // Format searches over a camera's kept formats (public for tests).
  struct Format {
    int width = 0;
    int height = 0;
    int fps = 0;
    uint32_t fourcc = 0;
  };
  static bool findExactFormat(const std::vector<cricket::VideoFormat>& formats, int width, int height, int fps,
                              const std::vector<uint32_t>& excluded, uint32_t* fourcc);
  static bool findNearestFormat(const std::vector<cricket::VideoFormat>& formats, int width, int height, int fps,
                                const std::vector<uint32_t>& excluded, Format* out);
  // Formats a camera keeps: at most 1280x720 and faster than 11 frames per second.
  static bool isKeptFormat(const cricket::VideoFormat& format);

 private:
  struct CameraRecord {
    std::string name;
    std::string id;
    std::vector<cricket::VideoFormat> formats;
  };
  struct DeviceName {
    std::string name;
    std::string id;
  };

  CameraRecord* findRecord(const std::string& id);
  CameraRecord buildRecord(const cricket::Device& device, cricket::VideoCapturer& capturer);
  void storeRecord(CameraRecord record);
  void connect(cricket::VideoCapturer& capturer);
  void startEncoderThread();
  bool restartCurrentCapturer();
  bool createCapturer(const std::string& id, int width, int height, int fps);
  void recreate();
  void setCaptureFormat(const Format& format);
  void onKitFrame(const cricket::VideoFrame& frame);
  static bool encoderLoop(void* self);
  bool encoderStep();

  DeviceManagerFactory factory_;
  std::unique_ptr<cricket::VideoCapturer> capturer_;
  std::unique_ptr<cricket::DeviceManagerInterface> manager_;
  rtc::CriticalSection deviceLock_;
  std::vector<CameraRecord> table_;  // in listing order
  DeviceName current_;
  DeviceName default_;
  Format capture_{640, 480, 30, cricket::FOURCC_ANY};
  rtc::CriticalSection callbackLock_;
  VideoCapturerCallback* callback_ = nullptr;
  cricket::VideoCaptureIssueHandler* issueHandler_ = nullptr;
  int32_t silentChecks_ = 0;
  ElapsedTimer activity_;
  std::mutex frameLock_;
  bool hasPending_ = false;
  webrtc::VideoFrame pending_;
  rtc::Event wakeUp_{false, false};
  std::atomic<int> stopFlag_{0};
  rtc::PlatformThread encoderThread_;
  int64_t clockOffset_ = 0;
  cricket::VideoFormat wanted_;
  AtomicFlag muted_;
  AtomicFlag stopped_;
  std::atomic<bool> meetingForm_{false};
};

}  // namespace rora
