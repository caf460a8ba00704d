// Encodes a few synthetic frames with libx264 into Annex B access units (tests and benchmarks).
#pragma once

#include <x264.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace rtp_test {

// One encoded picture as its own access unit, with every NAL unit it needs in a single buffer that
// it owns.
struct EncodedTestFrame {
  std::vector<uint8_t> annexb;
  bool key = false;
  uint32_t timestamp = 0;  // 90 kHz
};

// `noise` adds per-pixel noise so frames are large (many fragments per NAL unit); `qp` -1 takes
// 10 with noise and 30 without.
inline std::vector<EncodedTestFrame> EncodeX264Frames(int width, int height, int frames,
                                                      int slices = 1, bool noise = false,
                                                      int qp = -1) {
  std::vector<EncodedTestFrame> out;
  x264_param_t param;
  // A failed preset or encoder open gives an empty vector, so callers have to check for one before
  // using the frames.
  if (x264_param_default_preset(&param, "ultrafast", "zerolatency") < 0) return out;
  param.i_width = width;
  param.i_height = height;
  param.i_csp = X264_CSP_I420;
  param.i_fps_num = 30;
  param.i_fps_den = 1;
  param.i_threads = 1;
  param.i_slice_count = slices;
  // SPS and PPS are written again before each key frame, so decoding can begin at any frame with
  // `key` set.
  param.b_repeat_headers = 1;
  param.b_annexb = 1;
  // Ten frames give an interval of 4 and so several key frames; three frames give 3, with only the
  // first forced.
  param.i_keyint_max = frames > 4 ? 4 : frames;
  param.rc.i_rc_method = X264_RC_CQP;
  param.rc.i_qp_constant = qp >= 0 ? qp : (noise ? 10 : 30);
  param.i_log_level = X264_LOG_NONE;
  x264_param_apply_profile(&param, "baseline");
  x264_t* encoder = x264_encoder_open(&param);
  if (!encoder) return out;
  x264_picture_t pic_in;
  x264_picture_t pic_out;
  x264_picture_alloc(&pic_in, X264_CSP_I420, width, height);
  // The fixed seed makes the noise the same on every run.
  std::mt19937 random(7);
  for (int f = 0; f < frames; ++f) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        int v = (x + y + f * 4) & 0xFF;
        if (noise) v = (v + static_cast<int>(random() % 64)) & 0xFF;
        // Rows are addressed by stride, which may be wider than the picture.
        pic_in.img.plane[0][y * pic_in.img.i_stride[0] + x] = static_cast<uint8_t>(v);
      }
    }
    for (int p = 1; p < 3; ++p) {
      for (int y = 0; y < height / 2; ++y) {
        std::memset(pic_in.img.plane[p] + y * pic_in.img.i_stride[p], 128 + f, width / 2);
      }
    }
    pic_in.i_pts = f;
    x264_nal_t* nals = nullptr;
    int nal_count = 0;
    const int size = x264_encoder_encode(encoder, &nals, &nal_count, &pic_in, &pic_out);
    if (size <= 0) continue;
    EncodedTestFrame frame;
    // x264 lays the payloads of one call end to end and returns their total size, so one copy from
    // the first NAL unit takes them all. The memory belongs to the encoder and is reused by the
    // next call.
    frame.annexb.assign(nals[0].p_payload, nals[0].p_payload + size);
    frame.key = pic_out.b_keyframe != 0;
    // 90000 / 30 = 3000 ticks per picture, so f = 2 gives 6000. A skipped picture leaves a gap
    // instead of shifting later ones.
    frame.timestamp = static_cast<uint32_t>(f * 3000);
    out.push_back(std::move(frame));
  }
  x264_picture_clean(&pic_in);
  x264_encoder_close(encoder);
  return out;
}

}  // namespace rtp_test
