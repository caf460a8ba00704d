// A partner that speaks a call's SRTP: what it sends is protected with the call's key and suite as
// a member of the call protects it, so that the call takes it in as its partner's. With the test
// relay (test_relay.h) or the test group server it sends a call what the real partner never would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rora {
class SrtpTransport;
}

namespace testing_support {

class SrtpPartner {
 public:
  using Bytes = std::vector<uint8_t>;
  // `suite` 1..3 and the 30-byte key of the call; `sequenceMasking` as the call's "srtpNoSeq".
  SrtpPartner(int suite, const std::string& key, int sequenceMasking = 0);
  ~SrtpPartner();
  SrtpPartner(const SrtpPartner&) = delete;
  SrtpPartner& operator=(const SrtpPartner&) = delete;

  bool ok() const;
  // SRTCP or SRTP of the packet; empty when it could not be protected.
  Bytes protect(const Bytes& packet);

 private:
  std::unique_ptr<rora::SrtpTransport> transport_;
};

}  // namespace testing_support
