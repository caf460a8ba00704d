// Messages per second through the link's outbound path (encrypt, hex, frame) and inbound path
// (frame cut, unhex, decrypt, JSON parse), beside raw AES-128-CBC over the same bytes.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <json/json.h>

#include "orlix_call_process/source/ycall/common/yutils.h"
#include "orlix_call_process/yipc/messagepartassembler.h"
#include "orlix_call_process/yipc/ycrytomessage.h"

namespace {

// Key and IV are 16 bytes each, the length the raw functions pass on for AES-128; a shorter string
// would be read past its end.
const std::string kKey = "0123456789abcdef";
const std::string kIv = "fedcba9876543210";

// A JSON message of about `size` bytes: an envelope whose data holds many small members.
std::string makeMessage(size_t size) {
  Json::Value data(Json::objectValue);
  int i = 0;
  std::string text;
  do {
    data["key" + std::to_string(i)] = "value-" + std::to_string(i * 7919) + "-lorem-ipsum";
    data["num" + std::to_string(i)] = i * 31;
    ++i;
    // Serialising the whole object after each pair would make large messages quadratic to build.
    // From 4096 bytes up it is done once per 16 pairs, so the result can overshoot `size` by
    // several pairs; small messages stop at the first pair that reaches it.
    if (size < 4096 || i % 16 == 0) {
      Json::Value root(Json::objectValue);
      root["type"] = "update";
      root["command"] = "advancedOptions";
      root["data"] = data;
      text = rora_call::jsonToString(root);
    }
  } while (text.size() < size);
  return text;
}

// Runs `body` repeatedly for about `seconds`; returns calls per second.
double rate(const std::function<void()>& body, double seconds = 0.6) {
  using clock = std::chrono::steady_clock;
  // Three untimed calls warm caches and the allocator before the clock starts.
  for (int i = 0; i < 3; ++i) body();
  long n = 0;
  auto start = clock::now();
  double elapsed = 0;
  do {
    // Reading the clock once per 16 calls keeps its cost out of the figure. At least 16 calls are
    // made, and a slow body overruns `seconds` by up to one batch.
    for (int i = 0; i < 16; ++i) body();
    n += 16;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < seconds);
  return n / elapsed;
}

// The cipher object is built on each call because CBC carries its chaining state onwards; a reused
// one would not start from kIv again. Key setup is therefore part of the raw figure.
std::string rawEncrypt(const std::string& plain) {
  CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption e(
      reinterpret_cast<const CryptoPP::byte*>(kKey.data()), 16,
      reinterpret_cast<const CryptoPP::byte*>(kIv.data()));
  std::string out;
  // `true` pumps the whole input through in the constructor, so `out` is complete on the next
  // line. The source owns the filter and the filter owns the sink, which is why neither is deleted
  // here.
  CryptoPP::StringSource s(plain, true,
                           new CryptoPP::StreamTransformationFilter(e, new CryptoPP::StringSink(out)));
  return out;
}

std::string rawDecrypt(const std::string& cipher) {
  CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption d(
      reinterpret_cast<const CryptoPP::byte*>(kKey.data()), 16,
      reinterpret_cast<const CryptoPP::byte*>(kIv.data()));
  std::string out;
  CryptoPP::StringSource s(cipher, true,
                           new CryptoPP::StreamTransformationFilter(d, new CryptoPP::StringSink(out)));
  return out;
}

// A volatile write of each result's size keeps the compiler from discarding the measured work.
volatile size_t g_sink;

}  // namespace

int main() {
  rora_call::YCrytoMessage crypto(kKey, kIv);
  printf("%-8s %-34s %12s %10s %8s\n", "message", "path", "msgs/s", "MB/s", "vs raw");
  for (size_t size : {size_t(1024), size_t(65536)}) {
    const std::string json = makeMessage(size);
    // Both inputs of the decrypting runs are prepared here, outside the timing: the bare
    // ciphertext for the raw run and a complete frame ending in '$' for the link runs.
    const std::string cipher = rawEncrypt(json);
    const std::string frame = crypto.encrypt(json) + "$";
    // Megabytes of plain JSON, not of the longer hex text, so the MB/s of all paths can be
    // compared.
    const double mb = json.size() / 1e6;

    double rawEnc = rate([&] { g_sink = rawEncrypt(json).size(); });
    double linkOut = rate([&] {
      std::string f = crypto.encrypt(json);
      f += '$';
      g_sink = f.size();
    });
    double rawDec = rate([&] { g_sink = rawDecrypt(cipher).size(); });
    // One reader serves all inbound iterations. Each feeds a whole frame, and front() relies on
    // that feed having yielded a message.
    rora_call::MessageFrameReader reader;
    std::vector<std::string> messages;
    std::string plain;
    Json::Value value;
    double linkIn = rate([&] {
      messages.clear();
      reader.feed(frame, messages);
      crypto.decrypt(messages.front(), plain);
      rora_call::parseJson(plain, value);
      g_sink = value.size();
    });
    // The same inbound path without the JSON parse; the gap between this rate and linkIn is the
    // cost of parsing.
    double linkInNoParse = rate([&] {
      messages.clear();
      reader.feed(frame, messages);
      crypto.decrypt(messages.front(), plain);
      g_sink = plain.size();
    });
    char label[16];
    snprintf(label, sizeof(label), "%zu B", json.size());
    printf("%-8s %-34s %12.0f %10.1f %8s\n", label, "raw AES-128-CBC encrypt", rawEnc, rawEnc * mb, "1.00x");
    // The last column is raw rate over link rate: 20000 raw and 8000 link messages per second
    // print 2.50x, meaning the link path takes two and a half times as long.
    printf("%-8s %-34s %12.0f %10.1f %7.2fx\n", label, "link out: encrypt+hex+frame", linkOut,
           linkOut * mb, rawEnc / linkOut);
    printf("%-8s %-34s %12.0f %10.1f %8s\n", label, "raw AES-128-CBC decrypt", rawDec, rawDec * mb, "1.00x");
    printf("%-8s %-34s %12.0f %10.1f %7.2fx\n", label, "link in: frame+unhex+decrypt", linkInNoParse,
           linkInNoParse * mb, rawDec / linkInNoParse);
    printf("%-8s %-34s %12.0f %10.1f %7.2fx\n", label, "link in: frame+unhex+decrypt+parse", linkIn,
           linkIn * mb, rawDec / linkIn);
  }
  return 0;
}
