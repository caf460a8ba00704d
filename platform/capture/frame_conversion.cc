#include "platform/capture/frame_conversion.h"

#include <libyuv.h>
#include <turbojpeg.h>

#include <vector>

#include "platform/capture/video_format.h"

namespace cricket {

namespace {

constexpr int kMaxDimension = 16384;

rtc::scoped_refptr<webrtc::I420Buffer> DecodeMjpeg(const uint8_t* data, size_t size, int width, int height) {
  tjhandle handle = tjInitDecompress();
  if (!handle) return nullptr;
  int jpeg_width = 0, jpeg_height = 0, subsampling = 0, colorspace = 0;
  rtc::scoped_refptr<webrtc::I420Buffer> out;
  if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &jpeg_width, &jpeg_height, &subsampling,
                          &colorspace) == 0 &&
      jpeg_width == width && jpeg_height == height) {
    if (subsampling == TJSAMP_420) {
      out = webrtc::I420Buffer::Create(width, height);
      unsigned char* planes[3] = {out->MutableDataY(), out->MutableDataU(), out->MutableDataV()};
      int strides[3] = {out->StrideY(), out->StrideU(), out->StrideV()};
      if (tjDecompressToYUVPlanes(handle, data, static_cast<unsigned long>(size), planes, width, strides, height, 0) != 0)
        out = nullptr;
    } else {
      // Other subsamplings (4:2:2 is common in cameras) go through BGRA.
      std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
      if (tjDecompress2(handle, data, static_cast<unsigned long>(size), bgra.data(), width, width * 4, height, TJPF_BGRA,
                        0) == 0) {
        out = webrtc::I420Buffer::Create(width, height);
        if (libyuv::ARGBToI420(bgra.data(), width * 4, out->MutableDataY(), out->StrideY(), out->MutableDataU(),
                               out->StrideU(), out->MutableDataV(), out->StrideV(), width, height) != 0)
          out = nullptr;
      }
    }
  }
  tjDestroy(handle);
  return out;
}

}  // namespace

rtc::scoped_refptr<webrtc::I420Buffer> ConvertToI420(uint32_t fourcc, const uint8_t* data, size_t size, int width,
                                                     int height) {
  if (!data || width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension) return nullptr;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  switch (fourcc) {
    case FOURCC_I420: {
      if (size < w * h + cw * ch * 2) return nullptr;
      auto out = webrtc::I420Buffer::Create(width, height);
      const uint8_t* u = data + w * h;
      const uint8_t* v = u + cw * ch;
      libyuv::I420Copy(data, width, u, static_cast<int>(cw), v, static_cast<int>(cw), out->MutableDataY(),
                       out->StrideY(), out->MutableDataU(), out->StrideU(), out->MutableDataV(), out->StrideV(), width,
                       height);
      return out;
    }
    case FOURCC_YUY2: {
      const size_t stride = cw * 4;
      if (size < stride * h) return nullptr;
      auto out = webrtc::I420Buffer::Create(width, height);
      if (libyuv::YUY2ToI420(data, static_cast<int>(stride), out->MutableDataY(), out->StrideY(), out->MutableDataU(),
                             out->StrideU(), out->MutableDataV(), out->StrideV(), width, height) != 0)
        return nullptr;
      return out;
    }
    case FOURCC_NV12: {
      if (size < w * h + cw * ch * 2) return nullptr;
      auto out = webrtc::I420Buffer::Create(width, height);
      if (libyuv::NV12ToI420(data, width, data + w * h, static_cast<int>(cw * 2), out->MutableDataY(), out->StrideY(),
                             out->MutableDataU(), out->StrideU(), out->MutableDataV(), out->StrideV(), width,
                             height) != 0)
        return nullptr;
      return out;
    }
    case FOURCC_MJPG:
      if (size < 4) return nullptr;
      return DecodeMjpeg(data, size, width, height);
    default:
      return nullptr;
  }
}

}  // namespace cricket
