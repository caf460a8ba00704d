// The call process's own user-visible texts in Vietnamese (language index 0) and English (1),
// keyed by text id. The table is built once before main and is read-only afterwards, so any
// thread may look texts up without a lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace rora_call {

class LocalizedTextTable {
 public:
  static constexpr int kEntryCount = 214;
  static constexpr int kVietnamese = 0;
  static constexpr int kEnglish = 1;
  // The help article's path; the site (scheme and host) is a setting of the process.
  static constexpr const char* kHelpPath = "/help/article/loi-khong-goi-duoc";
  // The environment variable naming the help site, read once at start-up, e.g.
  // ORLIX_HELP_ORIGIN=https://help.example.org
  static constexpr const char* kHelpOriginVariable = "ORLIX_HELP_ORIGIN";
  // Where the help texts point until the help site is set.
  static constexpr const char* kDefaultHelpLink =
      "https://help.orlix.invalid/help/article/loi-khong-goi-duoc";
  // The marker in stored texts that lookups replace with the help link.
  static constexpr const wchar_t* kHelpLinkMarker = L"{HELP_LINK}";

  struct Entry {
    std::wstring texts[2];
  };
  using Map = std::map<int32_t, Entry>;

  LocalizedTextTable();

  // The entry's text at `language` (0 or 1); the empty text for an unknown id or index.
  static std::wstring lookup(const Map& table, int32_t id, int32_t language);
  // The process-wide table at the current language.
  static std::wstring text(int32_t id);
  // The current-language text used as a printf-style wide format ("%ls", "%d"), cut to its
  // first 255 characters. Wide texts into a wide buffer need no locale, so the process's locale
  // is neither needed nor changed (setting it on every call would race with every other thread
  // that reads it, the engine's number formatting among them).
  static std::wstring format(int32_t id, ...);
  // "en" gives the English text, every other code the Vietnamese one ("vi" included).
  static std::wstring textFor(const std::string& languageCode, int32_t id);
  // False and no change when `index` is already current.
  static bool setLanguage(int32_t index);
  static int32_t language();

  // The help site, an http or https address of a host with nothing after it (a port is kept):
  // the help link becomes it followed by kHelpPath. False, and nothing changes, for anything
  // else (the link goes unquoted into the texts' markup).
  static bool setHelpOrigin(const std::string& origin);
  // The help link placed in the help texts and opened by the help buttons.
  static std::string helpLink();

  static const Map& table();

 private:
  Map entries_;
};

}  // namespace rora_call
