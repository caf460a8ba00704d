#include "platform/capture/v4l2_capturer.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"

namespace cricket {

namespace {

int Xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ioctl(fd, request, arg);
  } while (r == -1 && errno == EINTR);
  return r;
}

bool Supported(uint32_t pixfmt, uint32_t* fourcc) {
  switch (pixfmt) {
    case V4L2_PIX_FMT_YUV420: *fourcc = FOURCC_I420; return true;
    case V4L2_PIX_FMT_YUYV: *fourcc = FOURCC_YUY2; return true;
    case V4L2_PIX_FMT_NV12: *fourcc = FOURCC_NV12; return true;
    case V4L2_PIX_FMT_MJPEG: *fourcc = FOURCC_MJPG; return true;
    default: return false;
  }
}

uint32_t ToV4l2(uint32_t fourcc) {
  switch (fourcc) {
    case FOURCC_I420: return V4L2_PIX_FMT_YUV420;
    case FOURCC_YUY2: return V4L2_PIX_FMT_YUYV;
    case FOURCC_NV12: return V4L2_PIX_FMT_NV12;
    case FOURCC_MJPG: return V4L2_PIX_FMT_MJPEG;
    default: return 0;
  }
}

void AddIntervals(int fd, uint32_t pixfmt, uint32_t fourcc, int w, int h, std::vector<VideoFormat>* out) {
  v4l2_frmivalenum iv{};
  iv.pixel_format = pixfmt;
  iv.width = static_cast<uint32_t>(w);
  iv.height = static_cast<uint32_t>(h);
  bool any = false;
  for (iv.index = 0; Xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) == 0; ++iv.index) {
    if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE && iv.discrete.numerator > 0 && iv.discrete.denominator > 0) {
      int64_t interval = VideoFormat::kNanosPerSecond * iv.discrete.numerator / iv.discrete.denominator;
      out->emplace_back(w, h, interval, fourcc);
      any = true;
    } else {
      break;
    }
  }
  if (!any) out->emplace_back(w, h, VideoFormat::FpsToInterval(30), fourcc);
}

}  // namespace

bool V4l2Capturer::IsCaptureDevice(const std::string& path, std::string* card_name) {
  int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_capability cap{};
  bool ok = Xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
  if (ok) {
    uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    ok = (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
    if (ok && card_name) *card_name = reinterpret_cast<const char*>(cap.card);
  }
  close(fd);
  return ok;
}

V4l2Capturer::V4l2Capturer(const Device& device) : device_(device) { SetId(device.id); }

V4l2Capturer::~V4l2Capturer() { Stop(); }

bool V4l2Capturer::Init() {
  int fd = open(device_.id.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<VideoFormat> formats;
  v4l2_fmtdesc desc{};
  desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  for (desc.index = 0; Xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
    uint32_t fourcc;
    if (!Supported(desc.pixelformat, &fourcc)) continue;
    v4l2_frmsizeenum size{};
    size.pixel_format = desc.pixelformat;
    for (size.index = 0; Xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
      if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
      AddIntervals(fd, desc.pixelformat, fourcc, static_cast<int>(size.discrete.width),
                   static_cast<int>(size.discrete.height), &formats);
    }
  }
  close(fd);
  SetSupportedFormats(formats);
  return true;
}

CaptureState V4l2Capturer::Start(const VideoFormat& format) {
  Stop();
  fd_ = open(device_.id.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    RTC_LOG(LS_WARNING) << "Unable to open camera " << device_.id << " err=" << errno;
    return CS_FAILED;
  }
  // Any pixel format: the device's first one of that size, else its first one.
  uint32_t wanted = format.fourcc;
  if (wanted == FOURCC_ANY || wanted == 0) {
    wanted = 0;
    for (const auto& f : *GetSupportedFormats())
      if (f.width == format.width && f.height == format.height) {
        wanted = f.fourcc;
        break;
      }
    if (wanted == 0 && !GetSupportedFormats()->empty()) wanted = GetSupportedFormats()->front().fourcc;
  }
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = static_cast<uint32_t>(format.width);
  fmt.fmt.pix.height = static_cast<uint32_t>(format.height);
  fmt.fmt.pix.pixelformat = ToV4l2(wanted);
  fmt.fmt.pix.field = V4L2_FIELD_NONE;
  uint32_t fourcc = 0;
  if (fmt.fmt.pix.pixelformat == 0 || Xioctl(fd_, VIDIOC_S_FMT, &fmt) != 0 ||
      !Supported(fmt.fmt.pix.pixelformat, &fourcc)) {
    close(fd_);
    fd_ = -1;
    return CS_FAILED;
  }
  if (format.interval > 0) {
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe.numerator = 1;
    parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(format.framerate());
    Xioctl(fd_, VIDIOC_S_PARM, &parm);
  }
  v4l2_requestbuffers req{};
  req.count = 4;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (Xioctl(fd_, VIDIOC_REQBUFS, &req) != 0 || req.count == 0) {
    close(fd_);
    fd_ = -1;
    return CS_FAILED;
  }
  for (uint32_t i = 0; i < req.count; ++i) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    if (Xioctl(fd_, VIDIOC_QUERYBUF, &buf) != 0) break;
    void* p = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
    if (p == MAP_FAILED) break;
    buffers_.push_back({p, buf.length});
    Xioctl(fd_, VIDIOC_QBUF, &buf);
  }
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (buffers_.empty() || Xioctl(fd_, VIDIOC_STREAMON, &type) != 0) {
    ReleaseBuffers();
    return CS_FAILED;
  }
  running_format_ = VideoFormat(static_cast<int>(fmt.fmt.pix.width), static_cast<int>(fmt.fmt.pix.height),
                                format.interval, fourcc);
  stop_ = false;
  thread_ = std::thread([this] { CaptureLoop(); });
  return CS_RUNNING;
}

void V4l2Capturer::CaptureLoop() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    int r = poll(&p, 1, 100);
    if (r <= 0) continue;
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    if (Xioctl(fd_, VIDIOC_DQBUF, &buf) != 0) {
      if (errno == EAGAIN) continue;
      RTC_LOG(LS_ERROR) << "Camera " << device_.id << " stopped delivering, err=" << errno;
      break;
    }
    if (buf.index < buffers_.size()) {
      CapturedFrame frame;
      frame.width = running_format_.width;
      frame.height = running_format_.height;
      frame.fourcc = running_format_.fourcc;
      frame.data = buffers_[buf.index].start;
      frame.data_size = buf.bytesused;
      frame.time_stamp = rtc::TimeNanos();
      OnFrameCaptured(frame);
    }
    Xioctl(fd_, VIDIOC_QBUF, &buf);
  }
}

void V4l2Capturer::ReleaseBuffers() {
  for (auto& m : buffers_) munmap(m.start, m.length);
  buffers_.clear();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void V4l2Capturer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    Xioctl(fd_, VIDIOC_STREAMOFF, &type);
  }
  ReleaseBuffers();
}

}  // namespace cricket
