// A binary message record as the add-on reads it: the outer record, then the property (5),
// attachments (6), quote (7) and mentions (8) as nested records, every value read by its
// field's kind. A malformed record raises BinNetAssertion, which the add-on turns into a
// JavaScript error; anything else escaping is a finding.
#include <cstdint>
#include <string>

#include "backup_addon/src/binnet_buffer.h"

namespace {

using dbbridge::BinNetBuffer;

const uint8_t* bytesOf(const std::string& value) { return reinterpret_cast<const uint8_t*>(value.data()); }

// Reads every entry of a nested record the three ways the add-on's field tables do.
void readNested(const std::string& value) {
  BinNetBuffer nested;
  if (!nested.parse(bytesOf(value), value.size())) return;
  for (uint32_t id : nested.ids()) {
    int32_t i32 = 0;
    int64_t i64 = 0;
    nested.readInt32(id, i32);
    nested.readInt64(id, i64);
    try {
      nested.readString(id);
    } catch (const dbbridge::BinNetAssertion&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    BinNetBuffer outer;
    if (!outer.parse(data, size)) return 0;
    for (uint32_t id : outer.ids()) {
      if (id == 5 || id == 7) readNested(outer.readString(id));
      if (id == 6 || id == 8)
        for (const BinNetBuffer::Entry* e : outer.entriesOf(id)) readNested(e->value);
    }
  } catch (const dbbridge::BinNetAssertion&) {
  }
  return 0;
}
