#include "backup_addon/src/binnet_buffer.h"

namespace dbbridge {
namespace {

uint32_t readU32(const char* p) {
  auto* b = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

// Big-endian integer of `width` bytes from a value; a shorter value reads as if zero-filled.
uint64_t readBigEndian(const std::string& value, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i)
    v = (v << 8) | (i < value.size() ? static_cast<unsigned char>(value[i]) : 0u);
  return v;
}

}  // namespace

bool BinNetBuffer::parse(const uint8_t* bytes, size_t count) {
  if (filled_ || bytes == nullptr) return false;
  if (count < 1) throw BinNetAssertion("ASSERT : 'buffersize>0'");
  data_.assign(reinterpret_cast<const char*>(bytes), count);
  size_t offset = 0;
  while (offset < count) {
    if (offset + 4 >= count) throw BinNetAssertion("ASSERT : 'offset + sizeof(int) < buffersize'");
    uint32_t id = readU32(data_.data() + offset);
    if (offset + 8 >= count) throw BinNetAssertion("ASSERT : 'offset + sizeof(int) < buffersize'");
    int32_t length = static_cast<int32_t>(readU32(data_.data() + offset + 4));
    if (length < 0) throw BinNetAssertion("ASSERT : 'length>=0'");
    uint64_t end = uint64_t(offset) + 8 + uint64_t(length);
    if (end > count) throw BinNetAssertion("ASSERT : 'offset + length <= buffersize'");
    Entry entry;
    entry.id = id;
    entry.length = length;
    entry.value.assign(data_, offset + 8, static_cast<size_t>(length));
    entries_.emplace(id, std::move(entry));
    order_.push_back(id);
    offset = static_cast<size_t>(end);
  }
  filled_ = true;
  return true;
}

const BinNetBuffer::Entry* BinNetBuffer::first(uint32_t id) const {
  auto it = entries_.find(id);  // equal keys keep their insertion order
  return it == entries_.end() ? nullptr : &it->second;
}

bool BinNetBuffer::readInt32(uint32_t id, int32_t& out) const {
  const Entry* e = first(id);
  if (e == nullptr) return false;
  out = static_cast<int32_t>(static_cast<uint32_t>(readBigEndian(e->value, 4)));
  return true;
}

bool BinNetBuffer::readInt64(uint32_t id, int64_t& out) const {
  const Entry* e = first(id);
  if (e == nullptr) return false;
  out = static_cast<int64_t>(readBigEndian(e->value, 8));
  return true;
}

std::string BinNetBuffer::readString(uint32_t id) const {
  const Entry* e = first(id);
  if (e == nullptr) return std::string();
  if (e->value.empty()) throw BinNetAssertion("ASSERT : 'length>0'");
  return e->value;
}

std::vector<const BinNetBuffer::Entry*> BinNetBuffer::entriesOf(uint32_t id) const {
  std::vector<const Entry*> out;
  auto range = entries_.equal_range(id);
  for (auto it = range.first; it != range.second; ++it) out.push_back(&it->second);
  return out;
}

}  // namespace dbbridge
