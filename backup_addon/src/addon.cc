// dbbridge: the Node-API entry points.
#include <napi.h>

#include <exception>
#include <string>

#include "backup_addon/src/backup_v1.h"
#include "backup_addon/src/backup_v2.h"
#include "backup_addon/src/base64.h"
#include "backup_addon/src/binnet_record.h"

namespace dbbridge {
namespace {

constexpr int kResultDone = 0;
constexpr int kResultArgumentCount = 1;
constexpr int kResultArgumentType = 2;
constexpr int kResultWorkFailed = 3;
constexpr int kResultError = 4;
constexpr int kResultUnknownError = 5;

Napi::Object failure(Napi::Object answer, int result, const std::string& message) {
  Napi::Env env = answer.Env();
  answer.Set("result", Napi::Number::New(env, result));
  answer.Set("error_message", Napi::String::New(env, message));
  return answer;
}

// Runs the guarded work; an error raised inside it becomes result 4 (with its message) or 5.
template <typename Work>
Napi::Object guarded(Napi::Object answer, Work&& work) {
  try {
    work();
    return answer;
  } catch (const Napi::Error& e) {
    return failure(answer, kResultError, e.Message());
  } catch (const std::exception& e) {
    return failure(answer, kResultError, e.what());
  } catch (...) {
    return failure(answer, kResultUnknownError, "Unknown exception");
  }
}

Napi::Value getVersion(const Napi::CallbackInfo& info) {
  return Napi::String::New(info.Env(), "1.0.0");
}

Napi::Value decompressAndDecryptDb(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  Napi::Object answer = Napi::Object::New(env);
  if (info.Length() != 3) return failure(answer, kResultArgumentCount, "Wrong number of arguments");
  for (size_t i = 0; i < 3; ++i)
    if (!info[i].IsString()) return failure(answer, kResultArgumentType, "Wrong arguments");
  std::string input = info[0].As<Napi::String>().Utf8Value();
  std::string output = info[1].As<Napi::String>().Utf8Value();
  std::string passwordText = info[2].As<Napi::String>().Utf8Value();
  return guarded(answer, [&] {
    std::string password = decodeBase64(passwordText);
    char message[kBackupV1MessageSize] = {0};
    int code = decodeBackupV1(input, output, reinterpret_cast<const uint8_t*>(password.data()),
                              password.size(), message);
    if (code == 0) {
      answer.Set("result", Napi::Number::New(env, kResultDone));
    } else {
      answer.Set("result", Napi::Number::New(env, kResultWorkFailed));
      answer.Set("inner_error", Napi::Number::New(env, code));
      answer.Set("error_message", Napi::String::New(env, "Something went wrong while decrypting"));
    }
  });
}

Napi::Value decompressAndDecryptDbV2(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  Napi::Object answer = Napi::Object::New(env);
  if (info.Length() < 4) return failure(answer, kResultArgumentCount, "Wrong number of arguments");
  for (size_t i = 0; i < 3; ++i)
    if (!info[i].IsString()) return failure(answer, kResultArgumentType, "Wrong arguments");
  // The callback is checked for but never called: the answer object is the only report.
  if (!info[3].IsFunction()) return failure(answer, kResultArgumentType, "Wrong arguments");
  std::string input = info[0].As<Napi::String>().Utf8Value();
  std::string folder = info[1].As<Napi::String>().Utf8Value();
  std::string key = info[2].As<Napi::String>().Utf8Value();
  return guarded(answer, [&] {
    std::string failureText;
    int code = restoreArchive(input, folder, key, failureText);
    if (code == 0) {
      answer.Set("result", Napi::Number::New(env, kResultDone));
    } else {
      answer.Set("result", Napi::Number::New(env, kResultWorkFailed));
      answer.Set("inner_error", Napi::Number::New(env, code));
      answer.Set("error_message", Napi::String::New(env, failureText));
    }
  });
}

Napi::Value parseBinNet(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  Napi::Object answer = Napi::Object::New(env);
  if (info.Length() != 1) return failure(answer, kResultArgumentCount, "Wrong number of arguments");
  if (!info[0].IsBuffer()) return failure(answer, kResultArgumentType, "Wrong arguments");
  return guarded(answer, [&] {
    Napi::Buffer<uint8_t> buffer = info[0].As<Napi::Buffer<uint8_t>>();
    // An empty Buffer holds no record, whatever data pointer the host gives it.
    const uint8_t* bytes = buffer.Length() == 0 ? nullptr : buffer.Data();
    if (parseBinNetRecord(bytes, buffer.Length(), answer) != 0) {
      answer.Set("result", Napi::Number::New(env, kResultWorkFailed));
      answer.Set("error_message", Napi::String::New(env, "Something went wrong while parsing"));
    } else {
      answer.Set("result", Napi::Number::New(env, kResultDone));
    }
  });
}

Napi::Object initModule(Napi::Env env, Napi::Object exports) {
  exports.Set("getVersion", Napi::Function::New(env, getVersion, "getVersion"));
  exports.Set("parseBinNet", Napi::Function::New(env, parseBinNet, "parseBinNet"));
  exports.Set("decompressAndDecryptDb",
              Napi::Function::New(env, decompressAndDecryptDb, "decompressAndDecryptDb"));
  exports.Set("decompressAndDecryptDb_V2",
              Napi::Function::New(env, decompressAndDecryptDbV2, "decompressAndDecryptDb_V2"));
  return exports;
}

napi_value registerModule(napi_env env, napi_value exports) {
  return Napi::RegisterModule(env, exports, initModule);
}

napi_module moduleRecord = {
    1,                 // nm_version
    0,                 // nm_flags
    __FILE__,          // nm_filename
    registerModule,    // nm_register_func
    "addon",           // nm_modname
    nullptr,           // nm_priv
    {nullptr, nullptr, nullptr, nullptr},
};

// Called by the dynamic loader as the host loads the library: registers the module with the host.
__attribute__((constructor)) void registerWithHost() { napi_module_register(&moduleRecord); }

}  // namespace
}  // namespace dbbridge
