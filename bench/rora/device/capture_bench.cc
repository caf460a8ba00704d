// Capture throughput: 1080p screen capture with the I420 conversion under a private Xvfb (with and
// without XShm), and the y4m file camera's 720p read + conversion, each beside a memcpy of the
// same frame bytes in the same run. XGetImage of a large area is slow in the X server itself, which
// is what XShm avoids.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_rate.h"
#include "platform/capture/display_source.h"
#include "platform/capture/frame_conversion.h"
#include "platform/capture/video_format.h"
#include "platform/media/i420_buffer_pool.h"
#include "platform/rtc/logging.h"
#include "rora/device/desktop_frame_delivery.h"
#include "rora/webrtc/modules/video_capture/y4m_reader.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/xvfb/xvfb_server.h"

namespace {

using bench_support::memcpyRate;
using bench_support::rate;

void row(const std::string& name, double fps, double reference) {
  printf("%-44s %10.1f frames/s   memcpy %10.1f /s   %6.1fx of memcpy time\n", name.c_str(), fps, reference,
         reference / fps);
}

}  // namespace

int main() {
  rtc::LogMessage::LogToStderr(false);
  const int width = 1920, height = 1080;
  testing_support::XvfbServer xvfb;
  if (!xvfb.start(width, height, 24)) {
    printf("Xvfb did not start: %s\n", xvfb.error().c_str());
    return 1;
  }
  printf("Screen capture %dx%d + BGRA to I420\n", width, height);
  const double screenCopy = memcpyRate(static_cast<size_t>(width) * height * 4);
  for (bool shm : {true, false}) {
    auto source = capture::openX11Display(xvfb.display(), shm);
    if (!source) {
      printf("cannot open %s\n", xvfb.display().c_str());
      return 1;
    }
    rora::DesktopFrameDelivery delivery;
    bool ok = true;
    const double fps = rate([&] {
      auto frame = source->captureArea(webrtc::DesktopRect::MakeWH(width, height));
      ok = ok && frame && delivery.convert(*frame);
    });
    if (!ok) {
      printf("capture failed (%s)\n", shm ? "XShm" : "XGetImage");
      return 1;
    }
    row(shm ? "capture + convert (XShm)" : "capture + convert (XGetImage)", fps, screenCopy);
  }
  xvfb.stop();

  printf("\ny4m file camera 1280x720: a frame's read + I420 frame (kit conversion copy, then one read straight into an I420 buffer, as the camera loads each frame at start)\n");
  testing_support::TempDir dir;
  const std::string path = dir.file("bench.y4m");
  const int fw = 1280, fh = 720, frames = 30;
  if (!testing_support::writeFile(path, testing_support::y4mFile("W1280 H720 F30:1 C420", fw, fh, frames))) return 1;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  cricket::Y4mHeader header;
  std::vector<int64_t> offsets;
  if (!file || !cricket::ReadY4mHeader(file, &header)) return 1;
  cricket::IndexY4mFrames(file, header, &offsets);
  std::vector<uint8_t> data(static_cast<size_t>(header.frame_size));
  size_t next = 0;
  bool ok = true;
  const double fps = rate([&] {
    ok = ok && cricket::ReadY4mFrameData(file, offsets[next], header, data.data()) &&
         cricket::ConvertToI420(cricket::FOURCC_I420, data.data(), data.size(), fw, fh);
    next = (next + 1) % offsets.size();
  });
  // One read straight into a pooled I420 buffer (the camera loads each frame of its file so at start).
  webrtc::I420BufferPool pool;
  rtc::scoped_refptr<webrtc::I420Buffer> held;
  next = 0;
  const double direct = rate([&] {
    held = nullptr;
    held = pool.CreateBuffer(fw, fh);
    ok = ok && cricket::ReadY4mFrameDataAt(fileno(file), offsets[next], header, held->MutableDataY());
    next = (next + 1) % offsets.size();
  });
  std::fclose(file);
  if (!ok) return 1;
  row("read + convert 720p", fps, memcpyRate(data.size()));
  row("read into pooled buffer 720p", direct, memcpyRate(data.size()));
  return 0;
}
