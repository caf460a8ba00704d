// Turns a binary message record into JavaScript objects.
#pragma once

#include <napi.h>

#include <cstddef>
#include <cstdint>

namespace dbbridge {

// Fills `answer` with dataSource 1 and data {property, attachs, quote, mentions}; -1 when the
// outer record cannot be parsed, else 0. Malformed records raise BinNetAssertion.
int parseBinNetRecord(const uint8_t* bytes, size_t count, Napi::Object answer);

// Fills one link object from a nested record; the outcome of its parse.
bool parseLinkObject(const uint8_t* bytes, size_t count, Napi::Object object);

}  // namespace dbbridge
