// A YUV4MPEG2 file read the way the file camera reads it: header, frame index, every frame.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/rtc/logging.h"
#include "rora/webrtc/modules/video_capture/y4m_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    rtc::LogMessage::LogToStderr(false);
    rtc::LogMessage::SetMinSeverity(rtc::LS_NONE);
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  cricket::Y4mHeader header;
  if (cricket::ReadY4mHeader(file, &header)) {
    std::vector<int64_t> offsets;
    cricket::IndexY4mFrames(file, header, &offsets);
    // Every indexed frame lies inside the input, so it is no bigger than the input.
    if (!offsets.empty() && static_cast<size_t>(header.frame_size) <= size) {
      std::vector<uint8_t> frame(static_cast<size_t>(header.frame_size));
      for (int64_t offset : offsets)
        if (!cricket::ReadY4mFrameData(file, offset, header, frame.data())) __builtin_trap();
    }
  }
  std::fclose(file);
  return 0;
}
