/*
 * Keeps four parallel arrays with one entry per fragment, grown together and released together.
 * Capacity (allocated_) is tracked apart from the fragment count, so a smaller request just lowers
 * the count and a later one reuses the memory. Copying goes through the same sizing step before
 * the entries are filled.
 */
#include "platform/media/rtp_fragmentation_header.h"

#include <algorithm>

namespace webrtc {
namespace {

template <typename T>
void Grow(T*& array, uint16_t old_size, uint16_t new_size) {
  T* grown = new T[new_size]();
  if (array && old_size > 0) std::copy(array, array + old_size, grown);
  delete[] array;
  array = grown;
}

}  // namespace

RTPFragmentationHeader::~RTPFragmentationHeader() { Free(); }

// Relies on the in-class initialisers: with null arrays and capacity 0, Grow has no old entries to
// copy.
RTPFragmentationHeader::RTPFragmentationHeader(const RTPFragmentationHeader& other) { CopyFrom(other); }

RTPFragmentationHeader& RTPFragmentationHeader::operator=(const RTPFragmentationHeader& other) {
  CopyFrom(other);
  return *this;
}

void RTPFragmentationHeader::Free() {
  delete[] fragmentationOffset;
  delete[] fragmentationLength;
  delete[] fragmentationTimeDiff;
  delete[] fragmentationPlType;
  fragmentationOffset = nullptr;
  fragmentationLength = nullptr;
  fragmentationTimeDiff = nullptr;
  fragmentationPlType = nullptr;
  allocated_ = 0;
  fragmentationVectorSize = 0;
}

void RTPFragmentationHeader::CopyFrom(const RTPFragmentationHeader& src) {
  if (this == &src) return;
  VerifyAndAllocateFragmentationHeader(src.fragmentationVectorSize);
  const uint16_t n = src.fragmentationVectorSize;
  if (n == 0) return;
  std::copy(src.fragmentationOffset, src.fragmentationOffset + n, fragmentationOffset);
  std::copy(src.fragmentationLength, src.fragmentationLength + n, fragmentationLength);
  std::copy(src.fragmentationTimeDiff, src.fragmentationTimeDiff + n, fragmentationTimeDiff);
  std::copy(src.fragmentationPlType, src.fragmentationPlType + n, fragmentationPlType);
}

void RTPFragmentationHeader::VerifyAndAllocateFragmentationHeader(size_t size) {
  // The count is 16 bits wide, so larger requests are capped: 70000 gives 65535 entries.
  const uint16_t wanted = static_cast<uint16_t>(std::min<size_t>(size, UINT16_MAX));
  if (wanted > allocated_) {
    // Each Grow call needs the old capacity, so allocated_ changes after all four.
    Grow(fragmentationOffset, allocated_, wanted);
    Grow(fragmentationLength, allocated_, wanted);
    Grow(fragmentationTimeDiff, allocated_, wanted);
    Grow(fragmentationPlType, allocated_, wanted);
    allocated_ = wanted;
  }
  // Reused entries may hold old values: with counts going 5, 2, 4, nothing is allocated the last
  // time, and entries 2 and 3 are cleared here.
  for (uint16_t i = fragmentationVectorSize; i < wanted; ++i) {
    fragmentationOffset[i] = 0;
    fragmentationLength[i] = 0;
    fragmentationTimeDiff[i] = 0;
    fragmentationPlType[i] = 0;
  }
  fragmentationVectorSize = wanted;
}

}  // namespace webrtc
