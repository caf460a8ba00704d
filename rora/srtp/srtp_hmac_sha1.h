// HMAC-SHA1 (RFC 2104) as a libsrtp authentication type: each authenticator keeps one keyed HMAC,
// so a packet's tag costs the hashing only, and the tag is the digest's first bytes.
#pragma once

struct srtp_auth_type_t;

namespace rora {

// Registered in libsrtp in place of its own HMAC-SHA1.
const srtp_auth_type_t& srtpHmacSha1AuthType();

}  // namespace rora
