// The kit's desktop pictures: points, sizes, rectangles, regions and 32-bit BGRA frames (the
// memory order B, G, R, A: libyuv's "ARGB").
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace webrtc {

struct DesktopVector {
  int32_t x = 0;
  int32_t y = 0;
  DesktopVector() = default;
  DesktopVector(int32_t px, int32_t py) : x(px), y(py) {}
  bool operator==(const DesktopVector& o) const { return x == o.x && y == o.y; }
};

class DesktopSize {
 public:
  DesktopSize() = default;
  DesktopSize(int32_t width, int32_t height) : width_(width), height_(height) {}
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  bool is_empty() const { return width_ <= 0 || height_ <= 0; }
  // Test seam: read by the capture tests that compare frame sizes.
  bool equals(const DesktopSize& o) const { return width_ == o.width_ && height_ == o.height_; }

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
};

class DesktopRect {
 public:
  static DesktopRect MakeXYWH(int32_t x, int32_t y, int32_t w, int32_t h) { return DesktopRect(x, y, x + w, y + h); }
  static DesktopRect MakeWH(int32_t w, int32_t h) { return DesktopRect(0, 0, w, h); }
  static DesktopRect MakeLTRB(int32_t l, int32_t t, int32_t r, int32_t b) { return DesktopRect(l, t, r, b); }
  static DesktopRect MakeSize(const DesktopSize& s) { return MakeWH(s.width(), s.height()); }

  DesktopRect() = default;
  int32_t left() const { return left_; }
  int32_t top() const { return top_; }
  int32_t right() const { return right_; }
  int32_t bottom() const { return bottom_; }
  int32_t width() const { return right_ - left_; }
  int32_t height() const { return bottom_ - top_; }
  DesktopVector top_left() const { return DesktopVector(left_, top_); }
  DesktopSize size() const { return DesktopSize(width(), height()); }
  bool is_empty() const { return left_ >= right_ || top_ >= bottom_; }
  bool equals(const DesktopRect& o) const {
    return left_ == o.left_ && top_ == o.top_ && right_ == o.right_ && bottom_ == o.bottom_;
  }
  bool operator==(const DesktopRect& o) const { return equals(o); }
  bool Intersects(const DesktopRect& o) const {
    return std::max(left_, o.left_) < std::min(right_, o.right_) && std::max(top_, o.top_) < std::min(bottom_, o.bottom_);
  }
  void IntersectWith(const DesktopRect& o) {
    left_ = std::max(left_, o.left_);
    top_ = std::max(top_, o.top_);
    right_ = std::min(right_, o.right_);
    bottom_ = std::min(bottom_, o.bottom_);
    if (is_empty()) left_ = top_ = right_ = bottom_ = 0;
  }
  void Translate(int32_t dx, int32_t dy) {
    left_ += dx;
    right_ += dx;
    top_ += dy;
    bottom_ += dy;
  }

 private:
  DesktopRect(int32_t l, int32_t t, int32_t r, int32_t b) : left_(l), top_(t), right_(r), bottom_(b) {}
  int32_t left_ = 0;
  int32_t top_ = 0;
  int32_t right_ = 0;
  int32_t bottom_ = 0;
};

// A set of rectangles, kept as added (no merging).
class DesktopRegion {
 public:
  DesktopRegion() = default;
  explicit DesktopRegion(const DesktopRect& rect) { AddRect(rect); }
  void Clear() { rects_.clear(); }
  void SetRect(const DesktopRect& rect) {
    Clear();
    AddRect(rect);
  }
  void AddRect(const DesktopRect& rect) {
    if (!rect.is_empty()) rects_.push_back(rect);
  }

 private:
  std::vector<DesktopRect> rects_;
};

class DesktopFrame {
 public:
  static constexpr int kBytesPerPixel = 4;
  virtual ~DesktopFrame() = default;
  DesktopFrame(const DesktopFrame&) = delete;
  DesktopFrame& operator=(const DesktopFrame&) = delete;

  const DesktopSize& size() const { return size_; }
  int stride() const { return stride_; }
  uint8_t* data() const { return data_; }
  uint8_t* GetFrameDataAtPos(const DesktopVector& pos) const {
    return data_ + static_cast<ptrdiff_t>(stride_) * pos.y + kBytesPerPixel * pos.x;
  }
  // Where the frame's first pixel lies on the virtual screen.
  const DesktopVector& top_left() const { return top_left_; }
  void set_top_left(const DesktopVector& p) { top_left_ = p; }
  DesktopRegion* mutable_updated_region() { return &updated_region_; }
  const DesktopRegion& updated_region() const { return updated_region_; }
  int64_t capture_time_ms() const { return capture_time_ms_; }
  void set_capture_time_ms(int64_t ms) { capture_time_ms_ = ms; }

  // Copies a rectangle of `src` (at src_pos) to `dest` in this frame.
  void CopyPixelsFrom(const DesktopFrame& src, const DesktopVector& src_pos, const DesktopRect& dest);

 protected:
  DesktopFrame(DesktopSize size, int stride, uint8_t* data) : size_(size), stride_(stride), data_(data) {}
  DesktopSize size_;
  int stride_;
  uint8_t* data_;

 private:
  DesktopVector top_left_;
  DesktopRegion updated_region_;
  int64_t capture_time_ms_ = 0;
};

// A frame owning its zero-filled memory; the stride may be wider than the pixel rows.
class BasicDesktopFrame : public DesktopFrame {
 public:
  explicit BasicDesktopFrame(DesktopSize size, int stride = 0);
  ~BasicDesktopFrame() override;
  // Test seam: the test frame sinks keep a copy of the frames they are handed.
  static std::unique_ptr<DesktopFrame> CopyOf(const DesktopFrame& frame);

 private:
  std::vector<uint8_t> buffer_;
};

}  // namespace webrtc
