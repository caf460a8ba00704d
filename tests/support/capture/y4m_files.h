// YUV4MPEG2 files for capture tests and benchmarks, written into a private temporary folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace testing_support {

// A temporary folder removed (with its files) on destruction.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/rora_capture_XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "/tmp";
  }
  // RORA_KEEP_TEST_FILES set: the folder stays, for a look after a failure.
  ~TempDir() {
    if (path_ == "/tmp") return;
    if (std::getenv("RORA_KEEP_TEST_FILES")) {
      std::fprintf(stderr, "test files kept in %s\n", path_.c_str());
      return;
    }
    std::system(("rm -rf '" + path_ + "'").c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Luma of frame `index`, pixel (x, y): distinct per frame and position.
inline uint8_t y4mLuma(int index, int x, int y) { return static_cast<uint8_t>(index * 37 + x + 3 * y); }

// Frame data of a width × height 4:2:0 picture numbered `index`.
inline std::string y4mFrameData(int width, int height, int index) {
  std::string data;
  data.reserve(static_cast<size_t>(width) * height * 3 / 2);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) data += static_cast<char>(y4mLuma(index, x, y));
  data.append(static_cast<size_t>(width / 2) * (height / 2), static_cast<char>(64 + index));
  data.append(static_cast<size_t>(width / 2) * (height / 2), static_cast<char>(192 - index));
  return data;
}

// Header line (without "YUV4MPEG2 " and the line feed) and `frames` frames.
inline std::string y4mFile(const std::string& params, int width, int height, int frames,
                           const std::string& frameParams = "") {
  std::string out = "YUV4MPEG2 " + params + "\n";
  for (int i = 0; i < frames; ++i) out += "FRAME" + frameParams + "\n" + y4mFrameData(width, height, i);
  return out;
}

inline bool writeFile(const std::string& path, const std::string& content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace testing_support
