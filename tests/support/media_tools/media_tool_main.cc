// media_tool: makes the call test media and measures what a call delivered.
//   media_tool tone OUT.wav [--hz F | --sweep F0:F1] [--seconds S] [--click-every MS] [--level DBFS]
//   media_tool pattern OUT.y4m WIDTH HEIGHT FPS FRAMES
//   media_tool audio IN.wav                      level_dbfs= active_s= tone_hz=
//   media_tool delay SENT.wav SENT_START_US RECEIVED.wav RECEIVED_START_US
//                                                clicks= median_ms= (mouth-to-ear)
//   media_tool video SOURCE.y4m RECEIVED.y4m     frames= numbered= width= height= psnr_db=
//   media_tool numbers IN.y4m                    one frame number a line (-1: unreadable)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/media_tools/test_media.h"

using namespace media_tools;

namespace {

// Returns 2, so a script can tell a bad command line from exit code 1, which means a file could
// not be read or written or two WAV rates differ.
int usage() {
  std::fprintf(stderr,
               "usage: media_tool tone OUT.wav [--hz F | --sweep F0:F1] [--seconds S] [--click-every MS] [--level DBFS]\n"
               "       media_tool pattern OUT.y4m WIDTH HEIGHT FPS FRAMES\n"
               "       media_tool audio IN.wav\n"
               "       media_tool delay SENT.wav SENT_START_US RECEIVED.wav RECEIVED_START_US\n"
               "       media_tool video SOURCE.y4m RECEIVED.y4m\n"
               "       media_tool numbers IN.y4m\n");
  return 2;
}

// The complaint goes to stderr, so stdout carries nothing but the key=value results that scripts
// parse. The caller just turns false into exit code 1.
bool loadWav(const char* path, std::vector<int16_t>& s, int& rate) {
  if (readWav(path, s, rate)) return true;
  std::fprintf(stderr, "media_tool: %s is not a 16-bit PCM WAV file\n", path);
  return false;
}

bool loadY4m(const char* path, std::vector<Frame>& frames) {
  if (readY4m(path, frames)) return true;
  std::fprintf(stderr, "media_tool: %s is not a y4m file\n", path);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Checked once for all commands, since each takes a path in argv[2].
  if (argc < 3) return usage();
  const std::string cmd = argv[1];
  if (cmd == "tone") {
    ToneParams params;
    // Options are name and value pairs from argv[3] on; the i + 1 bound keeps argv[i + 1] a real
    // argument.
    for (int i = 3; i + 1 < argc; i += 2) {
      const std::string opt = argv[i];
      if (opt == "--hz")
        params.toneHz = std::atof(argv[i + 1]);
      else if (opt == "--sweep" && std::sscanf(argv[i + 1], "%lf:%lf", &params.sweepFromHz, &params.sweepToHz) == 2) {
      } else if (opt == "--seconds")
        params.seconds = std::atof(argv[i + 1]);
      else if (opt == "--click-every")
        params.clickEveryMs = std::atoi(argv[i + 1]);
      else if (opt == "--level")
        params.toneDbfs = std::atof(argv[i + 1]);
      else
        return usage();
    }
    // atof gives 0 for text that is not a number, so that is refused here too. The upper bound
    // limits the sample buffer: an hour at 48000 Hz is 172.8 million samples.
    if (params.seconds <= 0 || params.seconds > 3600) return usage();
    if (!writeWav(argv[2], makeTone(params), params.rate)) {
      std::fprintf(stderr, "media_tool: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (cmd == "pattern") {
    if (argc != 7) return usage();
    const int w = std::atoi(argv[3]), h = std::atoi(argv[4]), fps = std::atoi(argv[5]), n = std::atoi(argv[6]);
    // The frame number strip has 16 blocks across, so a width under 16 leaves no pixel per block.
    // Both sizes must be even because 4:2:0 chroma planes are half as wide and half as high.
    if (w < 16 || h < 16 || w % 2 || h % 2 || w > 4096 || h > 4096 || fps < 1 || n < 1) return usage();
    if (!writeY4m(argv[2], w, h, fps, n)) {
      std::fprintf(stderr, "media_tool: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (cmd == "audio") {
    std::vector<int16_t> s;
    int rate = 0;
    if (!loadWav(argv[2], s, rate)) return 1;
    const AudioStats st = analyseAudio(s, rate);
    std::printf("level_dbfs=%.1f active_s=%.1f tone_hz=%.0f\n", st.levelDbfs, st.activeSeconds, st.dominantHz);
    return 0;
  }
  if (cmd == "delay") {
    if (argc != 6) return usage();
    std::vector<int16_t> sent, received;
    int rate = 0, rate2 = 0;
    if (!loadWav(argv[2], sent, rate) || !loadWav(argv[4], received, rate2)) return 1;
    // clickDelaysMs converts sample positions of both recordings to time with a single rate.
    if (rate != rate2) {
      std::fprintf(stderr, "media_tool: the two files have different rates (%d, %d)\n", rate, rate2);
      return 1;
    }
    std::vector<double> d = clickDelaysMs(sent, std::atoll(argv[3]), received, std::atoll(argv[5]), rate);
    // Keeps the first ten delays in the order found, so clicks= tops out at 10. With no delays the
    // median prints as 0.0.
    if (d.size() > 10) d.resize(10);
    std::printf("clicks=%zu median_ms=%.1f\n", d.size(), median(d));
    return 0;
  }
  if (cmd == "video") {
    if (argc != 4) return usage();
    std::vector<Frame> source, received;
    if (!loadY4m(argv[2], source) || !loadY4m(argv[3], received)) return 1;
    // Source frames are looked up by the number read from the received picture, so dropped or
    // repeated frames do not shift the comparison.
    const VideoStats st = compareVideo(source, received);
    std::printf("frames=%d numbered=%d width=%d height=%d psnr_db=%.1f\n", st.frames, st.numbered, st.width, st.height,
                st.psnrDb);
    return 0;
  }
  if (cmd == "numbers") {
    std::vector<Frame> frames;
    if (!loadY4m(argv[2], frames)) return 1;
    for (const auto& f : frames) std::printf("%d\n", readFrameNumber(f));
    return 0;
  }
  return usage();
}
