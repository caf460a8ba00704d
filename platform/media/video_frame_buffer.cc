/*
 * Holds the three planes of a picture back to back in a single allocation and derives each plane's
 * address from the sizes of those before it. Sizes and strides are fixed at construction, so these
 * addresses stay valid for the buffer's lifetime. Creation and copying return counted references.
 */
#include "platform/media/video_frame_buffer.h"

#include <cstdlib>
#include <cstring>

#include "platform/rtc/checks.h"

namespace webrtc {
namespace {

constexpr size_t kBufferAlignment = 64;

// The mask works because the alignment is a power of two: 100 becomes 163 and is cut to 128, while
// 64 stays 64.
size_t AlignUp(size_t value) { return (value + kBufferAlignment - 1) & ~(kBufferAlignment - 1); }

}  // namespace

// Memory from aligned_alloc has to go back through free, not delete.
void I420Buffer::FreeDeleter::operator()(uint8_t* p) const { std::free(p); }

I420Buffer::I420Buffer(int width, int height)
    : I420Buffer(width, height, width, ChromaWidth(width), ChromaWidth(width)) {}

I420Buffer::I420Buffer(int width, int height, int stride_y, int stride_u, int stride_v)
    : width_(width), height_(height), stride_y_(stride_y), stride_u_(stride_u), stride_v_(stride_v) {
  // The checks come before PlaneSize, which casts strides to size_t and would turn a negative one
  // into a huge size.
  RTC_CHECK_GT(width, 0);
  RTC_CHECK_GT(height, 0);
  RTC_CHECK_GE(stride_y, width);
  RTC_CHECK_GE(stride_u, ChromaWidth(width));
  RTC_CHECK_GE(stride_v, ChromaWidth(width));
  size_t total = PlaneSize(kYPlane) + PlaneSize(kUPlane) + PlaneSize(kVPlane);
  // The size is rounded up to a multiple of the alignment, as aligned_alloc expects. A 5x3 picture
  // needs 15 + 6 + 6 = 27 bytes and gets 64.
  data_.reset(static_cast<uint8_t*>(std::aligned_alloc(kBufferAlignment, AlignUp(total))));
  RTC_CHECK(data_ != nullptr) << "out of memory for a " << width << "x" << height << " picture";
}

I420Buffer::~I420Buffer() = default;

rtc::scoped_refptr<I420Buffer> I420Buffer::Create(int width, int height) {
  // The protected destructor rules out a plain delete by callers, so the buffer is made as a
  // RefCountedObject that lives as long as its references.
  return new rtc::RefCountedObject<I420Buffer>(width, height);
}

rtc::scoped_refptr<I420Buffer> I420Buffer::Create(int width, int height, int stride_y, int stride_u,
                                                  int stride_v) {
  return new rtc::RefCountedObject<I420Buffer>(width, height, stride_y, stride_u, stride_v);
}

// The copy has tight strides whatever the source has: a 640 wide picture with stride 672 comes out
// with stride 640. Hence the copy by rows, each side stepping by its own stride.
rtc::scoped_refptr<I420Buffer> I420Buffer::Copy(const VideoFrameBuffer& source) {
  rtc::scoped_refptr<I420Buffer> copy = Create(source.width(), source.height());
  const int rows[3] = {source.height(), ChromaHeight(source.height()), ChromaHeight(source.height())};
  const int bytes[3] = {source.width(), ChromaWidth(source.width()), ChromaWidth(source.width())};
  for (int p = 0; p < 3; ++p) {
    PlaneType plane = static_cast<PlaneType>(p);
    const uint8_t* src = source.data(plane);
    uint8_t* dst = copy->MutableData(plane);
    for (int r = 0; r < rows[p]; ++r) {
      std::memcpy(dst + static_cast<size_t>(r) * copy->stride(plane),
                  src + static_cast<size_t>(r) * source.stride(plane), bytes[p]);
    }
  }
  return copy;
}

size_t I420Buffer::PlaneSize(PlaneType type) const {
  switch (type) {
    case kYPlane:
      return static_cast<size_t>(stride_y_) * height_;
    case kUPlane:
      return static_cast<size_t>(stride_u_) * ChromaHeight(height_);
    case kVPlane:
      return static_cast<size_t>(stride_v_) * ChromaHeight(height_);
    default:
      return 0;
  }
}

// The cast is sound because MutableData changes no member; the result is const again for the
// caller.
const uint8_t* I420Buffer::data(PlaneType type) const {
  return const_cast<I420Buffer*>(this)->MutableData(type);
}

uint8_t* I420Buffer::MutableData(PlaneType type) {
  uint8_t* base = data_.get();
  switch (type) {
    case kYPlane:
      return base;
    case kUPlane:
      // Planes follow without padding between them, so only Y is sure to start on a 64-byte
      // boundary.
      return base + PlaneSize(kYPlane);
    case kVPlane:
      return base + PlaneSize(kYPlane) + PlaneSize(kUPlane);
    default:
      return nullptr;
  }
}

int I420Buffer::stride(PlaneType type) const {
  switch (type) {
    case kYPlane:
      return stride_y_;
    case kUPlane:
      return stride_u_;
    case kVPlane:
      return stride_v_;
    default:
      return 0;
  }
}

// Fills whole strides, row padding included. Chroma is neutral at 128; zeros there would show as
// green.
void I420Buffer::SetToBlack() {
  std::memset(MutableData(kYPlane), 0, PlaneSize(kYPlane));
  std::memset(MutableData(kUPlane), 128, PlaneSize(kUPlane));
  std::memset(MutableData(kVPlane), 128, PlaneSize(kVPlane));
}

}  // namespace webrtc
