// Framing of the pipe stream: messages end with "$"; a long inbound message arrives as part
// frames "chunk#id#count#index#" that the assembler joins in index order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "rora/common/refusal_log.h"

namespace rora_call {

class MessagePartAssembler {
 public:
  static constexpr int kCapacity = 200;
  static constexpr int kMaxParts = 2000;

  MessagePartAssembler() = default;

  // Reads one part frame (without its "$"); false when it is not well formed.
  bool parsePart(const std::string& piece, std::string& chunk, std::string& id, int& count,
                 int& index) const;
  // Stores one part; true when it completed its message and `message` holds the whole text.
  bool addPart(const std::string& id, int count, int index, std::string chunk,
               std::string& message);

  // Read by tests: the messages whose parts are still being collected.
  int slotCount() const { return static_cast<int>(slots_.size()); }

 private:
  struct Slot {
    int count = -1;
    std::string id;
    std::vector<std::pair<int, std::string>> parts;
  };

  bool join(Slot& slot, std::string& message);
  static void freeSlot(Slot& slot);

  const int capacity_ = kCapacity;
  const char delimiter_ = '#';
  const int maxParts_ = kMaxParts;
  std::vector<Slot> slots_;
  int nextSlot_ = 0;
};

// Cuts the text of successive reads into whole messages. Text after the last "$" of a read is
// kept and joined to the next read, so a frame cut by the end of a read still arrives whole.
// An unterminated tail beyond `maxTail` bytes is dropped with a log line, together with the
// rest of that frame.
class MessageFrameReader {
 public:
  static constexpr size_t kDefaultMaxTail = 16u << 20;

  explicit MessageFrameReader(size_t maxTail = kDefaultMaxTail) : maxTail_(maxTail) {}

  // Appends to `messages` every whole message (hexadecimal text) this read completed, in order.
  void feed(const std::string& text, std::vector<std::string>& messages);

  // The clock (ms) that spaces the lines about dropped frames; each kind logs one line a second.
  // Without one every drop is logged.
  void setClock(std::function<int64_t()> nowMs) { nowMs_ = std::move(nowMs); }

  // Read by tests: the bytes of a message still waiting for its end.
  size_t pendingBytes() const { return tail_.size(); }

 private:
  void handlePiece(std::string piece, std::vector<std::string>& messages);

  MessagePartAssembler assembler_;
  std::string tail_;
  bool discarding_ = false;
  const size_t maxTail_;
  std::function<int64_t()> nowMs_;
  rora::RefusalLog malformedLog_, overlongLog_;
};

}  // namespace rora_call
