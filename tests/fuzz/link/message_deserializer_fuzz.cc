// One decrypted message of the chat client: JSON text to records and callbacks. A value that
// cannot be converted throws JsonConversionError (the link drops that message); anything else
// escaping is a finding.
#include <cstdint>
#include <string>

#include "orlix_call_process/source/communication/ymessagedeseralizer.h"
#include "orlix_call_process/source/ycall/common/yutils.h"
#include "tests/orlix_call_process/source/communication/recording_callback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testsupport::RecordingCallback callback;
  rora_call::YMessageDeserializer deserializer(&callback);
  try {
    deserializer.parse(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const rora_call::JsonConversionError&) {
  }
  return 0;
}
