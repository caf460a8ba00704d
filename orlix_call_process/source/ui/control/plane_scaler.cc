#include "orlix_call_process/source/ui/control/plane_scaler.h"

#include <immintrin.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <cstring>

namespace rora_call {

namespace {

bool haveAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("ssse3");
  return avx2;
}

// libyuv's 16.16 fixed-point step and its half-pixel centred start for a bilinear downscale.
int fixedDiv(int num, int div) { return static_cast<int>((static_cast<int64_t>(num) << 16) / div); }
int centreStart(int d) { return (d >> 1) - 32768; }

// The cases libyuv's ScalePlane sends to its general bilinear downscale (filter kept bilinear, no
// copy, vertical-only or special-ratio path).
bool generalBilinearDown(int sw, int sh, int dw, int dh) {
  if (sw <= 1 || sh <= 1 || dw <= 0 || dh <= 0) return false;
  if (dh == sh || dh * 3 == sh) return false;  // libyuv reduces these to linear
  if (dw == sw) return false;                  // vertical only
  if (dw > sw || dh > sh) return false;        // enlarging
  if (4 * dw == 3 * sw && 4 * dh == 3 * sh) return false;
  if (2 * dw == sw && 2 * dh == sh) return false;
  if (8 * dw == 3 * sw && 8 * dh == 3 * sh) return false;
  return sw < 32768;
}

// The cases libyuv's ARGBScale sends to its general bilinear downscale: shrinking in height with
// the filter kept bilinear, a width that changes, and steps that are not whole pixels both ways.
bool argbGeneralBilinearDown(int sw, int sh, int dw, int dh) {
  if (sw <= 1 || sh <= 1 || dw <= 0 || dh <= 0 || sw >= 32768 || sh >= 32768) return false;
  if (dh >= sh || dh * 3 == sh) return false;  // enlarging, or reduced to linear
  if (dw >= sw) return false;                  // enlarging, or vertical only
  return ((fixedDiv(sw, dw) | fixedDiv(sh, dh)) & 0xffff) != 0;
}

// One row: ((256 - f) * a + f * b + 128) >> 8, or a copy when f is 0.
__attribute__((target("avx2"))) void blendRows(const uint8_t* a, const uint8_t* b, uint8_t* out, int width, int f) {
  if (f == 0) {
    std::memcpy(out, a, static_cast<size_t>(width));
    return;
  }
  // Pixels less 128 as signed bytes against the weights as unsigned ones: the sum is the blend less
  // 128 * 256, in range; adding that back with the rounding gives it as an unsigned word.
  const __m256i weights = _mm256_set1_epi16(static_cast<int16_t>(f << 8 | (256 - f)));
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i bias = _mm256_set1_epi16(static_cast<int16_t>(0x8080));
  int i = 0;
  for (; i + 32 <= width; i += 32) {
    const __m256i va = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)), flip);
    const __m256i vb = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)), flip);
    const __m256i lo = _mm256_maddubs_epi16(weights, _mm256_unpacklo_epi8(va, vb));
    const __m256i hi = _mm256_maddubs_epi16(weights, _mm256_unpackhi_epi8(va, vb));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(lo, bias), 8),
                                            _mm256_srli_epi16(_mm256_add_epi16(hi, bias), 8)));
  }
  for (; i < width; ++i) out[i] = static_cast<uint8_t>(((256 - f) * a[i] + f * b[i] + 128) >> 8);
}

// libyuv's vertical walk of a bilinear downscale: for each output row, the blend of the two source
// rows at y (16.16, clamped to the last row) into `row`, then `filter` of it into that output row.
template <typename Filter>
void blendEachRow(const uint8_t* src, int srcStride, int srcHeight, int rowBytes, int y, int dy, int dstHeight,
                  uint8_t* row, Filter filter) {
  const int maxY = (srcHeight - 1) << 16;
  if (y > maxY) y = maxY;
  for (int j = 0; j < dstHeight; ++j) {
    const uint8_t* a = src + static_cast<ptrdiff_t>(y >> 16) * srcStride;
    const int f = (y >> 8) & 255;
    blendRows(a, f ? a + srcStride : a, row, rowBytes, f);
    filter(j);
    y += dy;
    if (y > maxY) y = maxY;
  }
}

// Sixteen output pixels per step, two groups of eight in the two lanes: (a * (128 - f) + b * f + 64) >> 7
// over the pixel pairs the tables pick. `groups` is even.
__attribute__((target("avx2"))) void filterGroups(const uint8_t* row, uint8_t* dst, int groups, const int32_t* base,
                                                  const uint8_t* shuffle, const uint8_t* weight) {
  const __m256i round = _mm256_set1_epi16(64);
  for (int g = 0; g < groups; g += 2) {
    const __m256i src = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base[g]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base[g + 1])), 1);
    const __m256i pairs =
        _mm256_shuffle_epi8(src, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shuffle + 16 * g)));
    // Pixels and weights are both at most 255 and 128 here: unsigned products summed in 16 bits.
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight + 16 * g));
    const __m256i lo = _mm256_and_si256(pairs, _mm256_set1_epi16(0x00ff));
    const __m256i hi = _mm256_srli_epi16(pairs, 8);
    const __m256i wlo = _mm256_and_si256(w, _mm256_set1_epi16(0x00ff));
    const __m256i whi = _mm256_srli_epi16(w, 8);
    __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(lo, wlo), _mm256_mullo_epi16(hi, whi));
    sum = _mm256_srli_epi16(_mm256_add_epi16(sum, round), 7);
    const __m256i packed = _mm256_packus_epi16(sum, sum);  // each lane's eight bytes in its low half
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 8 * g), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 8 * g + 8), _mm256_extracti128_si256(packed, 1));
  }
}

// Eight output pixels per step: per channel (a * (127 - f) + b * f) >> 7 over the two source pixels
// at each pixel's offset.
__attribute__((target("avx2"))) inline __m256i filterArgbFour(const uint8_t* row, const int32_t* offset,
                                                              const uint8_t* weight) {
  // Each pixel's eight bytes a0 a1 a2 a3 b0 b1 b2 b3 as the pairs a0 b0 a1 b1 a2 b2 a3 b3.
  const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
                                              0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m128i first = _mm_castpd_si128(
      _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offset[0]))),
                   reinterpret_cast<const double*>(row + offset[1])));
  const __m128i second = _mm_castpd_si128(
      _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offset[2]))),
                   reinterpret_cast<const double*>(row + offset[3])));
  const __m256i pairs =
      _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1), interleave);
  // Unsigned pixels by weights of at most 127: the sums stay below 32768.
  return _mm256_srli_epi16(
      _mm256_maddubs_epi16(pairs, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight))), 7);
}

// `octets` groups of eight output pixels.
__attribute__((target("avx2"))) void filterArgbOctets(const uint8_t* row, uint8_t* dst, int octets,
                                                      const int32_t* offset, const uint8_t* weight) {
  for (int q = 0; q < octets; ++q, offset += 8, weight += 64, dst += 32) {
    const __m256i a = filterArgbFour(row, offset, weight);
    const __m256i b = filterArgbFour(row, offset + 4, weight + 32);
    // Lanes hold pixels 0 1 4 5 | 2 3 6 7: put them in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xd8));
  }
}

}  // namespace

bool PlaneScaler::prepare(int sw, int sh, int dw, int dh) {
  if (sw == srcWidth_ && sh == srcHeight_ && dw == dstWidth_ && dh == dstHeight_) return usable_;
  srcWidth_ = sw, srcHeight_ = sh, dstWidth_ = dw, dstHeight_ = dh;
  usable_ = false;
  if (!haveAvx2() || !generalBilinearDown(sw, sh, dw, dh)) return false;
  const int dx = fixedDiv(sw, dw);
  const int x0 = centreStart(dx);
  dy_ = fixedDiv(sh, dh);
  y_ = centreStart(dy_);
  if (x0 < 0 || y_ < 0) return false;
  const int groups = (dw + 7) / 8;
  base_.assign(static_cast<size_t>(groups), 0);
  shuffle_.assign(static_cast<size_t>(groups) * 16, 0);
  weight_.assign(static_cast<size_t>(groups) * 16, 0);
  for (int g = 0; g < groups; ++g) {
    const int first = static_cast<int>((static_cast<int64_t>(x0) + static_cast<int64_t>(dx) * 8 * g) >> 16);
    base_[size_t(g)] = first;
    for (int k = 0; k < 8; ++k) {
      const int i = 8 * g + k;
      // Past the last pixel the group repeats its first pair; those bytes are never stored.
      const int64_t x = static_cast<int64_t>(x0) + static_cast<int64_t>(dx) * (i < dw ? i : 8 * g);
      const int xi = static_cast<int>(x >> 16);
      const int f = static_cast<int>((x & 0xffff) >> 9);
      const int offset = xi - first;
      if (offset < 0 || offset + 1 > 15 || xi + 1 >= sw) return false;
      shuffle_[size_t(16 * g + 2 * k)] = static_cast<uint8_t>(offset);
      shuffle_[size_t(16 * g + 2 * k + 1)] = static_cast<uint8_t>(offset + 1);
      weight_[size_t(16 * g + 2 * k)] = static_cast<uint8_t>(128 - f);
      weight_[size_t(16 * g + 2 * k + 1)] = static_cast<uint8_t>(f);
    }
  }
  row_.assign(static_cast<size_t>(sw) + 32, 0);
  usable_ = true;
  return true;
}

void PlaneScaler::filterRow(const uint8_t* row, uint8_t* dst) const {
  const int groups = dstWidth_ / 16 * 2;
  filterGroups(row, dst, groups, base_.data(), shuffle_.data(), weight_.data());
  // The last pixels, fewer than sixteen.
  for (int i = 8 * groups; i < dstWidth_; ++i) {
    const int g = i / 8, k = i % 8;
    const uint8_t* s = row + base_[size_t(g)];
    const uint8_t* sh = shuffle_.data() + 16 * g;
    const uint8_t* w = weight_.data() + 16 * g;
    dst[i] = static_cast<uint8_t>((s[sh[2 * k]] * w[2 * k] + s[sh[2 * k + 1]] * w[2 * k + 1] + 64) >> 7);
  }
}

void PlaneScaler::scale(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstStride,
                        int dstWidth, int dstHeight) {
  lastUsedTables_ = prepare(srcWidth, srcHeight, dstWidth, dstHeight);
  if (!lastUsedTables_) {
    libyuv::ScalePlane(src, srcStride, srcWidth, srcHeight, dst, dstStride, dstWidth, dstHeight,
                       libyuv::kFilterBilinear);
    return;
  }
  blendEachRow(src, srcStride, srcHeight, srcWidth, y_, dy_, dstHeight, row_.data(),
               [&](int j) { filterRow(row_.data(), dst + static_cast<ptrdiff_t>(j) * dstStride); });
}

bool ArgbScaler::prepare(int sw, int sh, int dw, int dh) {
  if (sw == srcWidth_ && sh == srcHeight_ && dw == dstWidth_ && dh == dstHeight_) return usable_;
  srcWidth_ = sw, srcHeight_ = sh, dstWidth_ = dw, dstHeight_ = dh;
  usable_ = false;
  if (!haveAvx2() || !argbGeneralBilinearDown(sw, sh, dw, dh)) return false;
  const int dx = fixedDiv(sw, dw);
  const int x0 = centreStart(dx);
  dy_ = fixedDiv(sh, dh);
  y_ = centreStart(dy_);
  if (x0 < 0 || y_ < 0) return false;
  offset_.assign(static_cast<size_t>(dw), 0);
  weight_.assign(static_cast<size_t>(dw) * 8, 0);
  for (int i = 0; i < dw; ++i) {
    const int64_t x = static_cast<int64_t>(x0) + static_cast<int64_t>(dx) * i;
    const int xi = static_cast<int>(x >> 16);
    const int f = static_cast<int>((x & 0xffff) >> 9);
    if (xi + 1 >= sw) return false;
    offset_[size_t(i)] = 4 * xi;
    for (int c = 0; c < 4; ++c) {
      weight_[size_t(8 * i + 2 * c)] = static_cast<uint8_t>(127 - f);
      weight_[size_t(8 * i + 2 * c + 1)] = static_cast<uint8_t>(f);
    }
  }
  row_.assign(static_cast<size_t>(sw) * 4, 0);
  usable_ = true;
  return true;
}

bool ArgbScaler::scale(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstStride,
                       int dstWidth, int dstHeight) {
  lastUsedTables_ = src && dst && prepare(srcWidth, srcHeight, dstWidth, dstHeight);
  if (!lastUsedTables_)
    return libyuv::ARGBScale(src, srcStride, srcWidth, srcHeight, dst, dstStride, dstWidth, dstHeight,
                             libyuv::kFilterBilinear) == 0;
  const int octets = dstWidth / 8;
  blendEachRow(src, srcStride, srcHeight, 4 * srcWidth, y_, dy_, dstHeight, row_.data(), [&](int j) {
    uint8_t* out = dst + static_cast<ptrdiff_t>(j) * dstStride;
    filterArgbOctets(row_.data(), out, octets, offset_.data(), weight_.data());
    // The last pixels, fewer than eight.
    for (int i = 8 * octets; i < dstWidth; ++i) {
      const uint8_t* s = row_.data() + offset_[size_t(i)];
      const uint8_t* w = weight_.data() + 8 * i;
      for (int c = 0; c < 4; ++c) out[4 * i + c] = static_cast<uint8_t>((s[c] * w[2 * c] + s[c + 4] * w[2 * c + 1]) >> 7);
    }
  });
  return true;
}

}  // namespace rora_call
