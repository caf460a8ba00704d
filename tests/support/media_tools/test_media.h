// Test media of our own and the measurements made on what a call delivers.
//
// Audio: 16-bit mono WAV, a fixed tone or a logarithmic sweep (one sweep per click period), with a
// short loud burst (the click) at the start of every period, for mouth-to-ear delay.
// Video: a moving pattern in 4:2:0 y4m with the frame number drawn into the picture as a row of
// 16 black or white blocks along the top edge (bits 0..11 the number, 12..15 its bit count), each
// block width/16 wide and as high, so it reads back after coding and scaling.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace media_tools {

// ---- audio
struct ToneParams {
  int rate = 48000;
  double seconds = 4.0;
  double toneHz = 440.0;     // fixed tone; ignored with a sweep
  double sweepFromHz = 0.0;  // > 0: sweep from here to sweepToHz over each click period
  double sweepToHz = 0.0;
  double toneDbfs = -20.0;
  int clickEveryMs = 1000;  // 0: no clicks
  int clickMs = 5;
  double clickHz = 2000.0;
  double clickDbfs = -3.0;
};
std::vector<int16_t> makeTone(const ToneParams& params);

bool writeWav(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels = 1);
// A steady tone without clicks, 48 kHz mono: a microphone feed that outlasts a test.
bool writeSteadyTone(const std::string& path, double hz, double seconds);
// The first channel of a 16-bit PCM WAV; a file whose header lengths were never written (an
// unclosed writer) is read to its end.
bool readWav(const std::string& path, std::vector<int16_t>& mono, int& rate);

// Full-scale sine = 0 dBFS; -200 for silence.
double dbfs(const int16_t* samples, size_t count);
// The loudest 100 ms of a WAV recording, in dBFS (-200 for silence or no readable recording).
double loudestDbfs(const std::string& wav);
struct AudioStats {
  double levelDbfs = -200;  // over the active part: 100 ms windows above -60 dBFS
  double activeSeconds = 0;
  double dominantHz = 0;    // of the active part, clicks (blocks well above the median) left out
};
AudioStats analyseAudio(const std::vector<int16_t>& samples, int rate);
// Level (dBFS, a full-scale sine = 0) of the `hz` component of the active part of `samples`,
// the median over 100 ms windows: tells apart tones mixed into one signal; -200 for silence.
double toneDbfs(const std::vector<int16_t>& samples, int rate, double hz);

// Sample positions where a click starts: a 1 ms window at least 12 dB above the mean level of the
// 300 ms before it (and above -45 dBFS), after at least `gapMs` without such a window.
std::vector<size_t> clickOnsets(const std::vector<int16_t>& samples, int rate, int gapMs = 300);

// Mouth-to-ear delays (ms) of the clicks found in `received`, each against the latest click of
// `sent` before it; `sent` is the looped source file. Start times are the monotonic times of each
// file's first sample (us).
std::vector<double> clickDelaysMs(const std::vector<int16_t>& sent, int64_t sentStartUs,
                                  const std::vector<int16_t>& received, int64_t receivedStartUs, int rate);
// The same with each click's time in `received` (monotonic us), in the order found.
struct TimedDelay {
  int64_t atUs = 0;
  double ms = 0;
};
std::vector<TimedDelay> timedClickDelays(const std::vector<int16_t>& sent, int64_t sentStartUs,
                                         const std::vector<int16_t>& received, int64_t receivedStartUs, int rate);
double median(std::vector<double> values);

// ---- video
struct Frame {
  int width = 0, height = 0;
  std::vector<uint8_t> data;  // I420
  const uint8_t* y() const { return data.data(); }
};
Frame makePatternFrame(int width, int height, int number);
// The top luma rows of a frame `width` wide that hold its number.
int frameNumberRows(int width);
// -1 when the strip does not read as a number (bad check bits).
int readFrameNumber(const Frame& frame);
Frame scaleFrame(const Frame& frame, int width, int height);
// Luma PSNR (dB) of `received` against `source` (scaled to the received size when they differ);
// 100 for identical pictures.
double psnr(const Frame& source, const Frame& received);

bool writeY4m(const std::string& path, int width, int height, int fps, int frames);
// Every frame of a y4m file; false for a file that is not one.
bool readY4m(const std::string& path, std::vector<Frame>& frames, int* fps = nullptr);
struct VideoStats {
  int frames = 0;
  int numbered = 0;  // frames whose number read back
  int width = 0, height = 0;
  double psnrDb = 0;  // mean over numbered frames against the source frame of that number
};
VideoStats compareVideo(const std::vector<Frame>& source, const std::vector<Frame>& received);

}  // namespace media_tools
