// The "data" of an answer or event through the parser of a command chosen by the first byte;
// the last choices read the input as the application configuration, a room setting text or a
// statistics report.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <json/reader.h>

#include "kestro_process/source/communication/yparser.h"
#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/kestro_common/config/yconfigapp.h"
#include "kestro_process/source/kestro_common/data/ycommondata.h"

namespace {
const int kCommands[] = {511, 514, 515, 516, 550, 553, 2100, -13015, -13016, -13017,
                         552, 2065, 2071, 2072, 2102, 2103, -20071, -13071, -13014};
constexpr int kCount = sizeof(kCommands) / sizeof(kCommands[0]);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestro_native;
  if (size < 1) return 0;
  const int choice = data[0] % (kCount + 3);
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (choice == kCount) {
    YConfigApp config;
    config.apply(text);
    return 0;
  }
  if (choice == kCount + 1) {
    YInfoCache cache([] { return int64_t{0}; });
    cache.applyRoomSetting(text);
    return 0;
  }
  if (choice == kCount + 2) {
    KestroStatInfo stats(text);
    for (auto& entry : stats.partners) entry.second->format();
    return 0;
  }
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return 0;
  std::unique_ptr<ParserBase> parser(createResponseParser(kCommands[choice]));
  parser->parse(value);
  std::unique_ptr<ParserBase> copy(parser->clone());
  return 0;
}
