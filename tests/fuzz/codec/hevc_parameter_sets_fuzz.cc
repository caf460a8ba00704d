// An H.265 Annex B stream as the decoder side reads it: NAL unit split and sequence parameter
// sets, processed whole and from an offset.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/hevc/hevc_parser.h"

namespace {

class Consumer : public HEVC::Parser::Consumer {
 public:
  void onNALUnit(std::shared_ptr<HEVC::NALUnit> unit, const HEVC::Parser::Info* info) override {
    if (!unit || !info) __builtin_trap();
    if (auto sps = std::dynamic_pointer_cast<HEVC::SPS>(unit)) {
      sps->subWidthC();
      sps->subHeightC();
    }
  }
  void onWarning(const std::string&, const HEVC::Parser::Info*, HEVC::Parser::WarningType) override {}
  void onNALUnitOffset(const uint8_t*, size_t offset, size_t length) override {
    if (offset > length) __builtin_trap();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HEVC::HevcParserImpl parser;
  Consumer consumer;
  parser.addConsumer(&consumer);
  if (parser.process(data, size) > size) __builtin_trap();
  if (size > 3 && parser.process(data, size, 3) > size - 3) __builtin_trap();
  parser.releaseConsumer(&consumer);
  return 0;
}
