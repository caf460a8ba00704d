// Reader of binary message records: entries of a 4-byte big-endian id, a 4-byte big-endian signed
// length and the value, back to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace dbbridge {

// Raised on a malformed record; what() is the assertion text ("ASSERT : '...'").
class BinNetAssertion : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class BinNetBuffer {
 public:
  struct Entry {
    uint32_t id = 0;
    int32_t length = 0;
    std::string value;
  };

  // Fills the object from `count` bytes. False when already filled or `bytes` is null; raises
  // BinNetAssertion on a malformed record.
  bool parse(const uint8_t* bytes, size_t count);

  const std::vector<uint32_t>& ids() const { return order_; }
  bool readInt32(uint32_t id, int32_t& out) const;
  bool readInt64(uint32_t id, int64_t& out) const;
  // The first entry's value; empty when there is none; raises on an empty value.
  std::string readString(uint32_t id) const;
  std::vector<const Entry*> entriesOf(uint32_t id) const;

 private:
  const Entry* first(uint32_t id) const;

  std::string data_;
  std::multimap<uint32_t, Entry> entries_;
  std::vector<uint32_t> order_;
  bool filled_ = false;
};

}  // namespace dbbridge
