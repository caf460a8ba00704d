// Reference-counted picture buffers: the abstract buffer and the planar I420 buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/rtc/ref_count.h"

namespace webrtc {

enum PlaneType {
  kYPlane = 0,
  kUPlane = 1,
  kVPlane = 2,
  kNumOfPlanes = 3,
};

class VideoFrameBuffer : public rtc::RefCountInterface {
 public:
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual const uint8_t* data(PlaneType type) const = 0;
  // Writable plane; null for buffers that cannot be written.
  virtual uint8_t* MutableData(PlaneType type) = 0;
  virtual int stride(PlaneType type) const = 0;

  const uint8_t* DataY() const { return data(kYPlane); }
  const uint8_t* DataU() const { return data(kUPlane); }
  const uint8_t* DataV() const { return data(kVPlane); }
  int StrideY() const { return stride(kYPlane); }
  int StrideU() const { return stride(kUPlane); }
  int StrideV() const { return stride(kVPlane); }

 protected:
  ~VideoFrameBuffer() override = default;
};

// Planar 4:2:0 picture in one aligned allocation. Chroma planes are (w+1)/2 x (h+1)/2.
class I420Buffer : public VideoFrameBuffer {
 public:
  I420Buffer(int width, int height);
  I420Buffer(int width, int height, int stride_y, int stride_u, int stride_v);

  static rtc::scoped_refptr<I420Buffer> Create(int width, int height);
  static rtc::scoped_refptr<I420Buffer> Create(int width, int height, int stride_y, int stride_u,
                                               int stride_v);
  // A new buffer holding a copy of `source`'s three planes.
  static rtc::scoped_refptr<I420Buffer> Copy(const VideoFrameBuffer& source);

  int width() const override { return width_; }
  int height() const override { return height_; }
  const uint8_t* data(PlaneType type) const override;
  uint8_t* MutableData(PlaneType type) override;
  int stride(PlaneType type) const override;

  uint8_t* MutableDataY() { return MutableData(kYPlane); }
  uint8_t* MutableDataU() { return MutableData(kUPlane); }
  uint8_t* MutableDataV() { return MutableData(kVPlane); }

  // Sets the picture to black (luma 0, chroma 128).
  void SetToBlack();
  // Bytes of the allocation behind one plane.
  size_t PlaneSize(PlaneType type) const;

 protected:
  ~I420Buffer() override;

 private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const;
  };

  const int width_;
  const int height_;
  const int stride_y_;
  const int stride_u_;
  const int stride_v_;
  std::unique_ptr<uint8_t, FreeDeleter> data_;
};

// Sizes of the chroma planes of a 4:2:0 picture.
inline int ChromaWidth(int width) { return (width + 1) / 2; }
inline int ChromaHeight(int height) { return (height + 1) / 2; }

}  // namespace webrtc
