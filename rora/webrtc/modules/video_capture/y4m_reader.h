// YUV4MPEG2 (4:2:0) reading: the stream header, an index of the frames, and one frame at a time.
// Failures are logged as kit errors with the reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cricket {

struct Y4mHeader {
  int width = 0;
  int height = 0;
  int fps = 0;
  // width × height × 3 / 2
  int32_t frame_size = 0;
};

// Largest accepted width or height.
constexpr int kY4mMaxDimension = 8192;
// Longest accepted stream header line.
constexpr size_t kY4mMaxHeaderLine = 1024;

// Reads the stream header from the start of `file`; on success the file stands at the first frame.
bool ReadY4mHeader(std::FILE* file, Y4mHeader* header);

// From the current position, the offsets of the data of every whole frame, in file order. Stops
// (keeping what was found) at a bad frame line or a frame that the end of the file cuts short.
void IndexY4mFrames(std::FILE* file, const Y4mHeader& header, std::vector<int64_t>* data_offsets);

// Reads frame_size bytes of frame data at `offset` into `out` (sized by the caller). The camera
// reads with ReadY4mFrameDataAt; the benches, the fuzz target and tests read with this.
bool ReadY4mFrameData(std::FILE* file, int64_t offset, const Y4mHeader& header, uint8_t* out);

// As ReadY4mFrameData, from the descriptor `fd`, without moving its file position or going
// through a stream buffer. False when the file holds fewer bytes there (cut) or on a read error.
bool ReadY4mFrameDataAt(int fd, int64_t offset, const Y4mHeader& header, uint8_t* out);

}  // namespace cricket
