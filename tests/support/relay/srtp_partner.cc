#include "tests/support/relay/srtp_partner.h"

#include "rora/srtp/srtp_transport.h"

namespace testing_support {

SrtpPartner::SrtpPartner(int suite, const std::string& key, int sequenceMasking)
    : transport_(std::make_unique<rora::SrtpTransport>(1, sequenceMasking, false)) {
  if (!transport_->setKeys(suite, key, key)) transport_.reset();
}

SrtpPartner::~SrtpPartner() = default;

bool SrtpPartner::ok() const { return transport_ && transport_->isKeyed(); }

SrtpPartner::Bytes SrtpPartner::protect(const Bytes& packet) {
  if (!ok() || packet.size() + rora::kSrtpMaxTrailer > static_cast<size_t>(rora::kSrtpMaxPacketSize)) return {};
  Bytes out(packet);
  out.resize(packet.size() + rora::kSrtpMaxTrailer);
  const int length = transport_->protect(out.data(), static_cast<int>(packet.size()), static_cast<int>(out.size()));
  if (length < 0) return {};
  out.resize(static_cast<size_t>(length));
  return out;
}

}  // namespace testing_support
