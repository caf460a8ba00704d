#include "rora/webrtc/modules/video_capture/y4m_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "platform/rtc/logging.h"

namespace cricket {

namespace {

// A decimal value of at most `max`; false for anything else (sign, junk, overflow).
bool ParseBounded(const std::string& text, long max, long* value) {
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > max) return false;
  *value = v;
  return true;
}

// Frame rate of "num:den", 0 when the text is not two non-zero parts.
int ParseFps(const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) return 0;
  long num = 0, den = 0;
  if (!ParseBounded(text.substr(0, colon), 999999999, &num) || !ParseBounded(text.substr(colon + 1), 999999999, &den))
    return 0;
  if (num == 0 || den == 0) return 0;
  float rate = std::floor(static_cast<float>(num) / static_cast<float>(den) + 0.5f);
  if (rate < 1.0f || rate > 1000.0f) return 0;
  return static_cast<int>(rate);
}

int64_t FileSize(std::FILE* file) {
  long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  long end = std::ftell(file);
  std::fseek(file, here, SEEK_SET);
  return end;
}

}  // namespace

bool ReadY4mHeader(std::FILE* file, Y4mHeader* header) {
  std::rewind(file);
  char magic[9];
  if (std::fread(magic, 1, sizeof(magic), file) != sizeof(magic) || std::memcmp(magic, "YUV4MPEG2", 9) != 0) {
    RTC_LOG(LS_ERROR) << "Video file does not start with YUV4MPEG2 header";
    return false;
  }
  int c;
  while ((c = std::fgetc(file)) == ' ' || c == '\n' || c == '\r' || c == '\t') {
  }
  std::string line;
  while (c != EOF && c != '\n') {
    if (line.size() >= kY4mMaxHeaderLine) {
      RTC_LOG(LS_ERROR) << "Video file header line is longer than " << kY4mMaxHeaderLine << " characters";
      return false;
    }
    line += static_cast<char>(c);
    c = std::fgetc(file);
  }
  if (c == EOF) {
    RTC_LOG(LS_ERROR) << "Could not read header line";
    return false;
  }
  RTC_LOG(LS_INFO) << line;

  long width = 0, height = 0;
  int fps = 0;
  size_t pos = 0;
  while (pos <= line.size()) {
    size_t end = line.find(' ', pos);
    if (end == std::string::npos) end = line.size();
    std::string param = line.substr(pos, end - pos);
    pos = end + 1;
    if (param.empty()) continue;
    const std::string value = param.substr(1);
    switch (param[0]) {
      case 'W':
      case 'H': {
        long v = 0;
        if (!ParseBounded(value, kY4mMaxDimension, &v)) {
          RTC_LOG(LS_ERROR) << "Video size in file header is not a number up to " << kY4mMaxDimension << ": "
                            << param;
          return false;
        }
        (param[0] == 'W' ? width : height) = v;
        break;
      }
      case 'F':
        fps = ParseFps(value);
        break;
      case 'C':
        if (value != "420" && value != "420mpeg2") {
          RTC_LOG(LS_ERROR) << "Does not support any other color space than I420 or 420mpeg2, but was: " << value;
          return false;
        }
        break;
      default:
        break;
    }
  }
  if (width == 0 || height == 0) {
    RTC_LOG(LS_ERROR) << "Could not find width and height in file header";
    return false;
  }
  if (fps == 0) {
    RTC_LOG(LS_ERROR) << "Could not find fps in file header";
    return false;
  }
  RTC_LOG(LS_INFO) << "Video has resolution: " << width << "x" << height << " " << "fps=" << fps;
  if (width % 2 != 0 || height % 2 != 0) {
    RTC_LOG(LS_ERROR) << "Only supports even width/height so that chroma size is a whole number.";
    return false;
  }
  header->width = static_cast<int>(width);
  header->height = static_cast<int>(height);
  header->fps = fps;
  // Both sides are at most kY4mMaxDimension, so the size fits in 32 bits.
  header->frame_size = static_cast<int32_t>(width * height * 3 / 2);
  return true;
}

void IndexY4mFrames(std::FILE* file, const Y4mHeader& header, std::vector<int64_t>* data_offsets) {
  data_offsets->clear();
  const int64_t size = FileSize(file);
  if (size < 0 || header.frame_size <= 0) return;
  char magic[5];
  while (std::fread(magic, 1, sizeof(magic), file) == sizeof(magic)) {
    if (std::memcmp(magic, "FRAME", 5) != 0) {
      RTC_LOG(LS_ERROR) << "Bad magic frame header: " << std::string(magic, 5);
      break;
    }
    int count = 0, c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
      if (++count >= 80) break;
    }
    if (c != '\n') {
      if (c != EOF) RTC_LOG(LS_ERROR) << "Bad frame header";
      break;
    }
    const int64_t offset = std::ftell(file);
    if (offset < 0 || offset + header.frame_size > size) break;  // cut short: dropped
    data_offsets->push_back(offset);
    if (std::fseek(file, header.frame_size, SEEK_CUR) != 0) break;
  }
}

bool ReadY4mFrameData(std::FILE* file, int64_t offset, const Y4mHeader& header, uint8_t* out) {
  if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, static_cast<size_t>(header.frame_size), file) == static_cast<size_t>(header.frame_size);
}

bool ReadY4mFrameDataAt(int fd, int64_t offset, const Y4mHeader& header, uint8_t* out) {
  if (fd < 0 || offset < 0 || header.frame_size <= 0) return false;
  size_t done = 0;
  const size_t size = static_cast<size_t>(header.frame_size);
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace cricket
