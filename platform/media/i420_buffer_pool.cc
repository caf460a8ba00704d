/*
 * Hands out reference-counted I420 pictures and reuses one once the list holds its only reference.
 * Each look at the list takes the same lock, so finding a free buffer and adding the caller's
 * reference happen as one step for other callers of the pool.
 */
#include "platform/media/i420_buffer_pool.h"

namespace webrtc {

I420BufferPool::I420BufferPool(bool zero_initialize) : zero_initialize_(zero_initialize) {}

I420BufferPool::~I420BufferPool() = default;

rtc::scoped_refptr<I420Buffer> I420BufferPool::CreateBuffer(int width, int height) {
  rtc::CritScope lock(&lock_);
  // Checking the front is enough: a size change empties the list before a new buffer is added, so
  // the entries share one size.
  if (!buffers_.empty() &&
      (buffers_.front()->width() != width || buffers_.front()->height() != height)) {
    buffers_.clear();
  }
  for (auto& buffer : buffers_) {
    // Only the pool's own reference left: the buffer is free.
    if (buffer->HasOneRef()) {
      if (zero_initialize_) buffer->SetToBlack();
      return rtc::scoped_refptr<I420Buffer>(buffer.get());
    }
  }
  rtc::scoped_refptr<PooledBuffer> buffer(new PooledBuffer(width, height));
  if (zero_initialize_) buffer->SetToBlack();
  buffers_.push_back(buffer);
  return rtc::scoped_refptr<I420Buffer>(buffer.get());
}

void I420BufferPool::Release() {
  rtc::CritScope lock(&lock_);
  buffers_.clear();
}

size_t I420BufferPool::size() const {
  rtc::CritScope lock(&lock_);
  return buffers_.size();
}

}  // namespace webrtc
