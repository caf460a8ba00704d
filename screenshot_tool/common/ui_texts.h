// Every user-visible text of the screenshot editor in English and Vietnamese, and the two switches of the last
// capture command that shape the action bar. Both live for the whole process.
#pragma once

#include <QMap>
#include <QString>

namespace shot {

class UiTexts {
 public:
  static UiTexts* instance();
  // The text in the current language; empty for an unknown key.
  QString text(int key) const;
  int language() const { return language_; }  // 1 English, 0 Vietnamese
  void setLanguage(int language) { language_ = language; }
  // 1 for exactly "_en", 0 for anything else.
  static int languageFor(const QString& value) { return value == QLatin1String("_en") ? 1 : 0; }
  void add(int key, const QString& english, const QString& vietnamese);

 private:
  UiTexts();
  QMap<int, QString> english_;
  QMap<int, QString> vietnamese_;
  int language_ = 0;
};

class CaptureOptions {
 public:
  static CaptureOptions* instance();
  bool enableSend2Me() const { return enableSend2Me_; }
  void setEnableSend2Me(bool on) { enableSend2Me_ = on; }
  bool enableAccept() const { return enableAccept_; }
  void setEnableAccept(bool on) { enableAccept_ = on; }

 private:
  CaptureOptions() = default;
  bool enableSend2Me_ = false;
  bool enableAccept_ = false;
};

}  // namespace shot
