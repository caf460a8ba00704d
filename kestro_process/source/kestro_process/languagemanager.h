// The meeting windows' numbered texts, each in Vietnamese and English; a lookup answers in the
// current language (1 English, anything else Vietnamese).
#pragma once

#include <QString>

#include <atomic>
#include <map>
#include <string>
#include <utility>

namespace kestro_native {

class LanguageManager {
 public:
  static LanguageManager& instance();

  // Empty for a key without a row.
  QString getText(int key) const;
  int language() const { return language_.load(); }
  void setLanguage(int language) { language_.store(language); }
  // 1 for exactly "en", else 0.
  static int languageOf(const std::string& code) { return code == "en" ? 1 : 0; }
  // Test seam: how many rows the table holds (read by the table's test).
  size_t rowCount() const { return texts_.size(); }

 private:
  LanguageManager();

  std::atomic<int> language_{0};
  std::map<int, std::pair<std::u16string, std::u16string>> texts_;
};

}  // namespace kestro_native
