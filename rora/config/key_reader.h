// Typed reading of configuration keys from one JSON object, with the engine's complaint lines.
#pragma once

#include <string>

namespace Json {
class Value;
}

namespace rora {
namespace config {

enum Complaint {
  kSilent,   // nothing logged when the key is not taken
  kInvalid,  // "Invalid <key>"
};

// Each read takes the key only when it is present with the right JSON type (the rules of the
// getJson* helpers) and returns whether it did; `out` is left unchanged otherwise. A key that is
// not taken logs its complaint through the engine log.
class KeyReader {
 public:
  explicit KeyReader(const Json::Value& object) : object_(object) {}

  bool readInt(const char* key, int& out, Complaint complaint);
  bool readInt(const char* key, int& out, const char* message);
  bool readBool(const char* key, bool& out, Complaint complaint);
  bool readFloat(const char* key, float& out, Complaint complaint);
  bool readString(const char* key, std::string& out, Complaint complaint);
  bool readString(const char* key, std::string& out, const char* message);
  // Any JSON value but null, kept as the styled JSON text of the value.
  bool readStyled(const char* key, std::string& out);

  const Json::Value& object() const { return object_; }

 private:
  bool complain(bool taken, const char* key, Complaint complaint);
  bool complain(bool taken, const char* message);

  const Json::Value& object_;
};

// The text of a configuration as it may be logged: values of key-like members blanked.
std::string loggableConfigText(const std::string& text);

}  // namespace config
}  // namespace rora
