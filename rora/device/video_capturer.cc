#include "rora/device/video_capturer.h"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <thread>

#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"
#include "rora/common/rtc_log.h"
#include "rora/common/stage_trace.h"
#include "rora/webrtc/modules/video_capture/device_manager_factory.h"

namespace rora {

namespace {

std::mutex g_instanceMutex;
std::shared_ptr<VideoCapturer> g_instance;

bool excludedCode(const std::vector<uint32_t>& excluded, uint32_t code) {
  for (uint32_t e : excluded)
    if (e == code) return true;
  return false;
}

}  // namespace

VideoDevicePtr makeVideoDevice(const std::string& id, const std::string& name) {
  return rtc::make_ref_counted<GenericVideoDevice>(id, name);
}

VideoCapturer::VideoCapturer(DeviceManagerFactory factory)
    : factory_(factory ? std::move(factory) : DeviceManagerFactory(&cricket::CreateDeviceManager)),
      encoderThread_(&VideoCapturer::encoderLoop, this, "video_encoder_thread") {
  clockOffset_ = webrtc::Clock::GetRealTimeClock()->CurrentNtpInMilliseconds() - rtc::TimeMillis();
}

VideoCapturer::~VideoCapturer() {
  {
    rtc::CritScope lock(&deviceLock_);
    if (capturer_ && !isStopped()) capturer_->Stop();
    table_.clear();
    capturer_.reset();
    manager_.reset();
  }
  stopFlag_ = 1;
  wakeUp_.Set();
  encoderThread_.Stop();
}

std::shared_ptr<VideoCapturer> VideoCapturer::instance() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  if (!g_instance) g_instance = std::make_shared<VideoCapturer>();
  return g_instance;
}

void VideoCapturer::releaseInstance() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  g_instance.reset();
}

bool VideoCapturer::isKeptFormat(const cricket::VideoFormat& format) {
  return format.width <= 1280 && format.height <= 720 && format.framerate() > 11;
}

VideoCapturer::CameraRecord* VideoCapturer::findRecord(const std::string& id) {
  for (auto& r : table_)
    if (r.id == id) return &r;
  return nullptr;
}

VideoCapturer::CameraRecord VideoCapturer::buildRecord(const cricket::Device& device,
                                                       cricket::VideoCapturer& capturer) {
  CameraRecord record{device.name, device.id, {}};
  for (const auto& f : *capturer.GetSupportedFormats()) {
    if (!isKeptFormat(f)) continue;
    record.formats.push_back(f);
    RORA_LOG("Camera:%s, format:%dx%d", device.id.c_str(), f.width, f.height);
  }
  return record;
}

void VideoCapturer::storeRecord(CameraRecord record) {
  if (CameraRecord* existing = findRecord(record.id))
    *existing = std::move(record);
  else
    table_.push_back(std::move(record));
}

void VideoCapturer::connect(cricket::VideoCapturer& capturer) {
  capturer.ConnectFrameHandler([this](cricket::VideoCapturer*, const cricket::VideoFrame& f) { onKitFrame(f); });
}

bool VideoCapturer::initialize() {
  rtc::CritScope lock(&deviceLock_);
  manager_ = factory_();
  if (!manager_ || !manager_->Init()) {
    // A manager that did not start is not kept: no later operation lists or opens through it.
    manager_.reset();
    RORA_LOG_ERROR("Fail to initialize device manager");
    return false;
  }
  std::vector<cricket::Device> devices;
  if (!manager_->GetVideoCaptureDevices(&devices)) {
    RORA_LOG_ERROR("Fail to get list device manager");
    return false;
  }
  for (const auto& device : devices) {
    auto listing = manager_->CreateVideoCapturer(device, true);
    if (!listing) continue;
    CameraRecord record = buildRecord(device, *listing);
    std::string text = "[Id:" + record.id + ", Name:" + record.name + "]\nFormat:\n";
    for (const auto& f : record.formats) {
      char line[160];
      snprintf(line, sizeof(line), "(Width:%d, Height:%d, FPS:%d, fourcc:%s)\n", f.width, f.height, f.framerate(),
               cricket::FourccToString(f.fourcc).c_str());
      text += line;
    }
    RORA_LOG("Video capture device:%s", text.c_str());
    storeRecord(std::move(record));
    listing->Stop();
  }
  if (!table_.empty()) default_ = {table_.front().name, table_.front().id};
  current_ = default_;
  activity_.start();
  return true;
}

void VideoCapturer::terminate() {
  rtc::CritScope lock(&deviceLock_);
  manager_.reset();
  if (capturer_) {
    if (!isStopped()) capturer_->Stop();
    capturer_.reset();
  }
  table_.clear();
}

void VideoCapturer::registerCallback(VideoCapturerCallback* callback) {
  rtc::CritScope lock(&callbackLock_);
  callback_ = callback;
}

void VideoCapturer::setCaptureIssueHandler(cricket::VideoCaptureIssueHandler* handler) {
  rtc::CritScope lock(&deviceLock_);
  issueHandler_ = handler;
  // The open camera takes it at once too: an owner that hands over null before it goes must not
  // be told of a later issue by a camera that outlives it.
  if (capturer_) capturer_->set_capture_issue_handler(handler);
}

void VideoCapturer::setMeetingForm(bool meeting) { meetingForm_ = meeting; }

void VideoCapturer::setPreferredDevice(const VideoDevicePtr& device) {
  rtc::CritScope lock(&deviceLock_);
  if (!device) return;
  if (CameraRecord* r = findRecord(device->id))
    default_ = {r->name, r->id};
  else
    default_ = {device->name, device->id};
}

void VideoCapturer::listDevices(std::vector<VideoDevicePtr>& devices, VideoDevicePtr& current) {
  rtc::CritScope lock(&deviceLock_);
  devices.clear();
  current = nullptr;
  for (const auto& r : table_) {
    auto d = makeVideoDevice(r.id, r.name);
    for (const auto& f : r.formats) d->resolutions.emplace_back(f.width, f.height);
    devices.push_back(d);
    if (r.id == current_.id) {
      auto copy = makeVideoDevice(r.id, r.name);
      copy->resolutions = d->resolutions;
      current = copy;
    }
  }
}

bool VideoCapturer::findExactFormat(const std::vector<cricket::VideoFormat>& formats, int width, int height, int fps,
                                    const std::vector<uint32_t>& excluded, uint32_t* fourcc) {
  for (const auto& f : formats) {
    if (excludedCode(excluded, f.fourcc)) continue;
    if (f.width == width && f.height == height && f.framerate() == fps) {
      *fourcc = f.fourcc;
      return true;
    }
  }
  return false;
}

bool VideoCapturer::findNearestFormat(const std::vector<cricket::VideoFormat>& formats, int width, int height, int fps,
                                      const std::vector<uint32_t>& excluded, Format* out) {
  bool found = false;
  long long best = std::numeric_limits<long long>::max();
  for (const auto& f : formats) {
    if (excludedCode(excluded, f.fourcc)) continue;
    long long distance = std::llabs(static_cast<long long>(f.framerate()) - fps) +
                         std::llabs(static_cast<long long>(f.height) - height) +
                         std::llabs(static_cast<long long>(f.width) - width);
    if (distance < best) {
      best = distance;
      *out = {f.width, f.height, f.framerate(), f.fourcc};
      found = true;
    }
  }
  return found;
}

void VideoCapturer::setCaptureFormat(const Format& format) { capture_ = format; }

void VideoCapturer::startEncoderThread() {
  if (encoderThread_.IsRunning()) return;
  encoderThread_.Start();
  encoderThread_.SetPriority(rtc::kHighestPriority);
}

bool VideoCapturer::fallbackFormats(int rawVideoType, std::vector<uint32_t>& out) {
  out.clear();
  if (rawVideoType != 10) return false;
  out.push_back(static_cast<uint32_t>('M') | static_cast<uint32_t>('J') << 8 | static_cast<uint32_t>('P') << 16 |
                static_cast<uint32_t>('G') << 24);
  return true;
}

bool VideoCapturer::startCapture(int width, int height, const std::vector<uint32_t>& excluded) {
  RORA_LOG("Video capturer start setting:%dx%d", width, height);
  stopped_.set(1);
  rtc::CritScope lock(&deviceLock_);
  if (!manager_) return false;
  startEncoderThread();
  wanted_ = cricket::VideoFormat(width, height, cricket::VideoFormat::FpsToInterval(capture_.fps), cricket::FOURCC_ANY);
  activity_.start();
  if (!capturer_) {
    capturer_ = manager_->CreateVideoCapturer(cricket::Device(default_.name, default_.id), false);
    if (!capturer_) return false;
    connect(*capturer_);
    current_ = default_;
  }
  // Every camera here (V4L2, the file camera) reports running rather than starting, so each
  // start below counts when it reports either.
  auto started = [](cricket::CaptureState s) { return s == cricket::CS_STARTING || s == cricket::CS_RUNNING; };
  cricket::VideoFormat format;
  if (meetingForm_) {
    // The meeting's start: the kit's best format as it is, then once more at 1280x720 on that
    // format (its interval and pixel format kept), without a stop in between.
    if (!capturer_->GetBestCaptureFormat(wanted_, excluded, &format)) return false;
    capturer_->set_capture_issue_handler(issueHandler_);
    if (!started(capturer_->Start(format))) {
      format.width = 1280;
      format.height = 720;
      if (!started(capturer_->Start(format))) return false;
    }
    setCaptureFormat({format.width, format.height, format.framerate(), format.fourcc});
    stopped_.set(0);
    return true;
  }
  const CameraRecord* record = findRecord(current_.id);
  const std::vector<cricket::VideoFormat> none;
  const auto& kept = record ? record->formats : none;
  Format nearest;
  if (!capturer_->GetBestCaptureFormat(wanted_, excluded, &format)) {
    RORA_LOG_ERROR("Cannot found best video format");
    if (!findNearestFormat(kept, width, height, capture_.fps, {}, &nearest)) {
      RORA_LOG_ERROR("Cannot found nearest video format");
      return false;
    }
    format = cricket::VideoFormat(nearest.width, nearest.height, cricket::VideoFormat::FpsToInterval(nearest.fps),
                                  nearest.fourcc);
  }
  capturer_->set_capture_issue_handler(issueHandler_);
  if (!started(capturer_->Start(format))) {
    if (format.width == 1280 && format.height == 720) return false;
    format = cricket::VideoFormat(1280, 720, cricket::VideoFormat::FpsToInterval(capture_.fps), cricket::FOURCC_ANY);
    capturer_->Stop();
    if (!started(capturer_->Start(format))) {
      if (!findNearestFormat(kept, width, height, capture_.fps, {}, &nearest)) return false;
      RORA_LOG("Try nearest res in mapinfo %d-%d", nearest.width, nearest.height);
      format = cricket::VideoFormat(nearest.width, nearest.height, cricket::VideoFormat::FpsToInterval(nearest.fps),
                                    nearest.fourcc);
      capturer_->Stop();
      if (!started(capturer_->Start(format))) return false;
    }
  }
  setCaptureFormat({format.width, format.height, format.framerate(), format.fourcc});
  stopped_.set(0);
  return true;
}

void VideoCapturer::stopCapture() {
  rtc::CritScope lock(&deviceLock_);
  if (isStopped()) return;
  stopped_.set(1);
  if (capturer_) {
    capturer_->Stop();
    capturer_.reset();
  }
}

bool VideoCapturer::restartCurrentCapturer() {
  startEncoderThread();
  if (!capturer_) {
    RORA_LOG("restartCurrentCapturer create default video capturer");
    if (!manager_) return false;
    capturer_ = manager_->CreateVideoCapturer(cricket::Device(default_.name, default_.id), false);
    if (!capturer_) return false;
    capturer_->set_capture_issue_handler(issueHandler_);
    connect(*capturer_);
    RORA_LOG("restartCurrentCapturer create video capturer success");
  }
  if (capture_.width == 0 || capture_.height == 0 || capture_.fps == 0) return false;
  capturer_->MuteToBlackThenPause(false);
  const CameraRecord* record = findRecord(capturer_->GetId());
  if (record) {
    uint32_t fourcc = 0;
    Format nearest;
    if (findExactFormat(record->formats, capture_.width, capture_.height, capture_.fps, {}, &fourcc)) {
      capture_.fourcc = fourcc;
    } else if (findNearestFormat(record->formats, capture_.width, capture_.height, capture_.fps, {}, &nearest)) {
      setCaptureFormat(nearest);
    }
  }
  bool ok = capturer_->Restart(cricket::VideoFormat(capture_.width, capture_.height,
                                                    cricket::VideoFormat::FpsToInterval(capture_.fps), capture_.fourcc));
  if (muted_.get() || isStopped()) capturer_->Stop();
  return ok;
}

bool VideoCapturer::createCapturer(const std::string& id, int width, int height, int fps) {
  if (capturer_ && id == current_.id) {
    if (width == capture_.width && height == capture_.height && fps == capture_.fps) return false;
    const CameraRecord* record = findRecord(id);
    if (!record || record->formats.empty()) return false;
    capturer_->Stop();
    capture_.width = width;
    capture_.height = height;
    capture_.fps = fps;
    setCaptureFormat(capture_);
    return restartCurrentCapturer();
  }
  CameraRecord* record = findRecord(id);
  if (!record) {
    RORA_LOG_ERROR("Can not find device:%s", id.c_str());
    return false;
  }
  if (!manager_) return false;
  RORA_LOG("Create new device:%s", id.c_str());
  if (capturer_) {
    capturer_->Stop();
    capturer_.reset();
  }
  const cricket::Device device(record->name, record->id);
  auto fresh = manager_->CreateVideoCapturer(device, false);
  if (!fresh) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    RORA_LOG("try create capturer again");
    fresh = manager_->CreateVideoCapturer(device, false);
    if (!fresh) {
      RORA_LOG_ERROR("Fail to create device:%s", id.c_str());
      restartCurrentCapturer();
      return false;
    }
  }
  storeRecord(buildRecord(device, *fresh));
  record = findRecord(id);
  Format request{width, height, fps, cricket::FOURCC_ANY};
  if (!findExactFormat(record->formats, width, height, fps, {}, &request.fourcc) &&
      !findNearestFormat(record->formats, width, height, fps, {}, &request)) {
    RORA_LOG_ERROR("Can not get supported format:%s", id.c_str());
    restartCurrentCapturer();
    return false;
  }
  capturer_ = std::move(fresh);
  setCaptureFormat(request);
  capturer_->set_capture_issue_handler(issueHandler_);
  connect(*capturer_);
  current_ = {record->name, record->id};
  default_ = current_;
  restartCurrentCapturer();
  return true;
}

bool VideoCapturer::selectDevice(const VideoDevicePtr& device) {
  if (!device) return false;
  rtc::CritScope lock(&deviceLock_);
  if (silentChecks_ >= 5) {
    wanted_.width = 640;
    wanted_.height = 480;
  }
  bool ok = createCapturer(device->id, wanted_.width, wanted_.height, wanted_.framerate());
  if (!ok) {
    rtc::CritScope cb(&callbackLock_);
    if (callback_) callback_->onVideoDeviceSelected(makeVideoDevice(current_.id, current_.name), 0);
  }
  return ok;
}

void VideoCapturer::recreate() {
  const DeviceName previous = current_;
  if (!findRecord(previous.id) && manager_ && !previous.id.empty()) {
    // A camera opened without being listed (a file camera): opened again the same way.
    if (capturer_) capturer_->Stop();
    capturer_ = manager_->CreateVideoCapturer(cricket::Device(previous.name, previous.id), false);
    if (!capturer_) {
      current_ = {};
      return;
    }
    connect(*capturer_);
    capturer_->set_capture_issue_handler(issueHandler_);
    capturer_->Start(cricket::VideoFormat(capture_.width, capture_.height,
                                          cricket::VideoFormat::FpsToInterval(capture_.fps), capture_.fourcc));
    // As a restart of a listed camera: a muted or stopped camera stays stopped.
    if (muted_.get() || isStopped()) capturer_->Stop();
    return;
  }
  capturer_.reset();
  current_ = {};
  createCapturer(previous.id, wanted_.width, wanted_.height, wanted_.framerate());
}

void VideoCapturer::restartCapturer() {
  stopped_.set(0);
  activity_.start();
  rtc::CritScope lock(&deviceLock_);
  recreate();
}

void VideoCapturer::setMuted(bool muted) {
  muted_.set(muted ? 1 : 0);
  activity_.start();
}

bool VideoCapturer::checkDeviceChanges() {
  rtc::CritScope lock(&deviceLock_);
  if (!manager_) return false;
  std::vector<cricket::Device> devices;
  if (!manager_->GetVideoCaptureDevices(&devices)) return false;
  auto listed = [&devices](const std::string& id) {
    for (const auto& d : devices)
      if (d.id == id) return true;
    return false;
  };
  bool changed = false;
  bool currentRemoved = false;
  // A file camera cannot be unplugged: one opened without being listed stays.
  const std::string filePrefix = cricket::V4l2DeviceManager::kFileDevicePrefix;
  for (auto it = table_.begin(); it != table_.end();) {
    if (listed(it->id) || it->id.compare(0, filePrefix.size(), filePrefix) == 0) {
      ++it;
      continue;
    }
    auto gone = makeVideoDevice(it->id, it->name);
    if (it->id == current_.id) currentRemoved = true;
    it = table_.erase(it);
    rtc::CritScope cb(&callbackLock_);
    if (callback_) callback_->onVideoDeviceRemoved(gone);
  }
  for (const auto& device : devices) {
    if (findRecord(device.id)) continue;
    auto listing = manager_->CreateVideoCapturer(device, true);
    if (!listing) continue;
    storeRecord(buildRecord(device, *listing));
    {
      rtc::CritScope cb(&callbackLock_);
      if (callback_) callback_->onVideoDeviceAdded(makeVideoDevice(device.id, device.name));
    }
    listing->Stop();
    changed = true;
  }
  if ((currentRemoved || current_.id.empty()) && !table_.empty()) {
    restartCurrentCapturer();
    const CameraRecord first = table_.front();
    if (createCapturer(first.id, wanted_.width, wanted_.height, wanted_.framerate())) {
      rtc::CritScope cb(&callbackLock_);
      if (callback_) callback_->onVideoDeviceSelected(makeVideoDevice(first.id, first.name), 0);
      return true;
    }
  }
  if (table_.empty() && current_.id.compare(0, filePrefix.size(), filePrefix) != 0) {
    current_ = {};
    if (capturer_) capturer_->Stop();
  }
  return changed;
}

int VideoCapturer::silentCheckCount() const {
  rtc::CritScope lock(&deviceLock_);
  return silentChecks_;
}

void VideoCapturer::autoRefreshIfNoFrames(bool hold) {
  rtc::CritScope lock(&deviceLock_);
  if (isStopped() || muted_.get() || hold) {
    silentChecks_ = 0;
    return;
  }
  ++silentChecks_;
  if (silentChecks_ == 5) {
    if (capturer_) capturer_->Stop();
    capturer_.reset();
    RORA_LOG("Refresh capturer with current format");
    recreate();
  } else if (silentChecks_ >= 10 && silentChecks_ % 5 == 0) {
    if (capturer_) capturer_->Stop();
    capturer_.reset();
    wanted_.width = 640;
    wanted_.height = 480;
    RORA_LOG("Refresh capturer with 640x480 format");
    recreate();
  }
}

bool VideoCapturer::isCapturerNotActiveFor(int ms) {
  if (isStopped() || muted_.get() || !activity_.isRunning()) return false;
  int32_t elapsed = 0;
  if (!activity_.hasElapsedGet(ms, elapsed)) return false;
  RTC_LOG(LS_WARNING) << "Capturer has not active for:" << elapsed;
  return true;
}

void VideoCapturer::onKitFrame(const cricket::VideoFrame& kitFrame) {
  activity_.start();
  webrtc::VideoFrame frame(kitFrame.buffer, 0, 0, kitFrame.rotation);
  {
    rtc::CritScope cb(&callbackLock_);
    if (callback_ && !callback_->onCapturedFrame(frame, false)) return;
  }
  frame.set_render_time_ms(rtc::TimeMillis());
  frame.set_ntp_time_ms(frame.render_time_ms() + clockOffset_);
  frame.set_timestamp(static_cast<uint32_t>(frame.ntp_time_ms() * 90));
  frame.set_frame_index(kitFrame.frame_index);
  markStage("capture", frame.timestamp());
  {
    std::lock_guard<std::mutex> lock(frameLock_);
    pending_ = frame;
    hasPending_ = true;
  }
  wakeUp_.Set();
}

bool VideoCapturer::encoderLoop(void* self) { return static_cast<VideoCapturer*>(self)->encoderStep(); }

bool VideoCapturer::encoderStep() {
  if (wakeUp_.Wait(100) && stopFlag_.load()) return false;
  webrtc::VideoFrame frame;
  bool taken = false;
  {
    std::lock_guard<std::mutex> lock(frameLock_);
    if (hasPending_) {
      frame = pending_;
      pending_ = webrtc::VideoFrame();
      hasPending_ = false;
      taken = true;
    }
  }
  if (taken) {
    rtc::CritScope cb(&callbackLock_);
    if (callback_) callback_->onFrameToEncode(frame);
  }
  return true;
}

}  // namespace rora
