// A pool of I420 buffers of one size. A buffer handed out returns to the pool when its last
// outside reference goes; a request for another size drops the pooled buffers.
#pragma once

#include <list>

#include "platform/media/video_frame_buffer.h"
#include "platform/rtc/critical_section.h"

namespace webrtc {

class I420BufferPool {
 public:
  explicit I420BufferPool(bool zero_initialize = false);
  ~I420BufferPool();

  // A buffer nobody else holds, or a new one. Its content is undefined unless the pool zeroes.
  rtc::scoped_refptr<I420Buffer> CreateBuffer(int width, int height);
  // Forgets every pooled buffer; buffers still in use live on with their holders.
  void Release();
  // Buffers the pool currently keeps (in use or free).
  size_t size() const;

 private:
  using PooledBuffer = rtc::RefCountedObject<I420Buffer>;

  const bool zero_initialize_;
  rtc::CriticalSection lock_;
  std::list<rtc::scoped_refptr<PooledBuffer>> buffers_;
};

}  // namespace webrtc
