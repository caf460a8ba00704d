// Base64 decoding of the first-format password text.
#pragma once

#include <string>

namespace dbbridge {

// The 64 characters of the standard alphabet (RFC 4648).
extern const std::string kBase64Alphabet;

// Decodes from the start up to the first "=" or character outside the alphabet; a final group of
// two or three characters gives one or two bytes, a single leftover character nothing.
std::string decodeBase64(const std::string& text);

}  // namespace dbbridge
