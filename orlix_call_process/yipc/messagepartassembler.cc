/*
 * Cuts the pipe's byte stream into messages at "$" and rebuilds long ones from part frames. feed
 * joins a read to the tail kept from earlier reads and passes finished frames to handlePiece,
 * which delivers a plain frame as it is and sends a part frame through parsePart and addPart.
 * Parts wait in a slot under their message id until the announced count is reached, then join puts
 * them together. Reads must be fed in the order they arrived, because the tail carries over.
 */
#include "orlix_call_process/yipc/messagepartassembler.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "orlix_call_process/yipc/yipclog.h"
#include "rora/common/utils.h"

namespace rora_call {

namespace {

// Decimal 32-bit number: leading white space, a sign, at least one digit; trailing text ignored.
bool readInt(const std::string& text, int& out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtol sets errno on overflow but does not reset it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  long n = strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE || n < INT_MIN || n > INT_MAX) return false;
  out = static_cast<int>(n);
  return true;
}

}  // namespace

bool MessagePartAssembler::parsePart(const std::string& piece, std::string& chunk,
                                     std::string& id, int& count, int& index) const {
  std::vector<std::string> fields = rora::splitString(piece, delimiter_);
  if (fields.size() != 4) return false;
  if (!readInt(fields[2], count) || !readInt(fields[3], index)) return false;
  chunk = std::move(fields[0]);
  id = std::move(fields[1]);
  return true;
}

bool MessagePartAssembler::addPart(const std::string& id, int count, int index,
                                   std::string chunk, std::string& message) {
  if (count > maxParts_) return false;
  Slot* slot = nullptr;
  for (Slot& s : slots_) {
    if (s.id == id) {
      slot = &s;
      break;
    }
  }
  if (!slot) {
    if (static_cast<int>(slots_.size()) < capacity_) {
      slots_.emplace_back();
      slot = &slots_.back();
    } else {
      // Slots stay in the vector after their message is done. Once 200 exist, a new id takes over
      // the one at nextSlot_, going round in a circle, and parts still held there are lost.
      slot = &slots_[nextSlot_];
      nextSlot_ = (nextSlot_ + 1) % capacity_;
      slot->parts.clear();
    }
    slot->id = id;
    slot->count = count;
  }
  if (static_cast<int64_t>(slot->parts.size()) <= slot->count)
    slot->parts.emplace_back(index, std::move(chunk));
  if (static_cast<int64_t>(slot->parts.size()) < slot->count) return false;
  return join(*slot, message);
}

void MessagePartAssembler::freeSlot(Slot& slot) {
  slot.count = -1;
  slot.id.clear();
  slot.parts.clear();
}

bool MessagePartAssembler::join(Slot& slot, std::string& message) {
  message.clear();
  if (static_cast<int64_t>(slot.parts.size()) < slot.count) {
    freeSlot(slot);
    return false;
  }
  // Parts may arrive in any order: indexes 2, 0, 1 are joined as 0, 1, 2. Sorting also puts equal
  // indexes side by side, so the loop below finds a duplicate by comparing neighbours and drops
  // the whole message.
  std::stable_sort(slot.parts.begin(), slot.parts.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t total = 0;
  for (const auto& part : slot.parts) total += part.second.size();
  message.reserve(total);
  int previous = -2;
  for (const auto& part : slot.parts) {
    if (part.first == previous) {
      message.clear();
      freeSlot(slot);
      return false;
    }
    message += part.second;
    previous = part.first;
  }
  freeSlot(slot);
  return true;
}

void MessageFrameReader::handlePiece(std::string piece, std::vector<std::string>& messages) {
  if (piece.empty()) return;
  if (piece.back() == '#') {
    std::string chunk, id, message;
    int count = 0, index = 0;
    if (!assembler_.parsePart(piece, chunk, id, count, index)) {
      uint64_t unlogged = 0;
      if (!nowMs_ || malformedLog_.note(nowMs_(), unlogged))
        YIPC_LOG(1, "malformed part frame dropped (%zu bytes)%s", piece.size(),
                 rora::RefusalLog::unloggedSuffix(unlogged).c_str());
      return;
    }
    if (assembler_.addPart(id, count, index, std::move(chunk), message))
      messages.push_back(std::move(message));
    return;
  }
  messages.push_back(std::move(piece));
}

void MessageFrameReader::feed(const std::string& text, std::vector<std::string>& messages) {
  size_t start = 0;
  size_t end = text.find('$');
  if (end == std::string::npos) {
    if (discarding_) return;
    tail_.append(text);
  } else {
    // The first terminator of this read ends the carried tail.
    if (discarding_) {
      discarding_ = false;
    } else if (tail_.empty()) {
      handlePiece(text.substr(0, end), messages);
    } else {
      tail_.append(text, 0, end);
      handlePiece(std::move(tail_), messages);
    }
    tail_.clear();
    start = end + 1;
    while ((end = text.find('$', start)) != std::string::npos) {
      handlePiece(text.substr(start, end - start), messages);
      start = end + 1;
    }
    // Reads "ab$cd" and "ef$" give "ab" at once, with "cd" kept here, and then "cdef".
    tail_.assign(text, start, std::string::npos);
  }
  if (tail_.size() > maxTail_) {
    uint64_t unlogged = 0;
    if (!nowMs_ || overlongLog_.note(nowMs_(), unlogged))
      YIPC_LOG(1, "unterminated frame over %zu bytes dropped%s", maxTail_,
               rora::RefusalLog::unloggedSuffix(unlogged).c_str());
    tail_.clear();
    tail_.shrink_to_fit();
    // The rest of the dropped frame is still to come and would otherwise pass for a new message;
    // feed skips up to the next "$" and then reads normally.
    discarding_ = true;
  }
}

}  // namespace rora_call
