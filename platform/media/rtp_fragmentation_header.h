// Where the NAL units (or other fragments) of an encoded frame lie in its buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace webrtc {

class RTPFragmentationHeader {
 public:
  RTPFragmentationHeader() = default;
  ~RTPFragmentationHeader();
  RTPFragmentationHeader(const RTPFragmentationHeader& other);
  RTPFragmentationHeader& operator=(const RTPFragmentationHeader& other);

  void CopyFrom(const RTPFragmentationHeader& src);
  // Makes room for `size` fragments (keeping the existing ones) and sets the fragment count to
  // `size`; new entries are zero.
  void VerifyAndAllocateFragmentationHeader(size_t size);

  uint16_t fragmentationVectorSize = 0;
  size_t* fragmentationOffset = nullptr;
  size_t* fragmentationLength = nullptr;
  uint16_t* fragmentationTimeDiff = nullptr;
  uint8_t* fragmentationPlType = nullptr;

 private:
  void Free();
  uint16_t allocated_ = 0;
};

}  // namespace webrtc
