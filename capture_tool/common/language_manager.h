// Texts of the capture tool by key, in Vietnamese ("_vi", the default) and English ("_en").
#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class LanguageManager : public QObject {
  Q_OBJECT
 public:
  static LanguageManager* instance();
  static void setLanguage(const QString& code);
  static QString getText(const QString& key);

  // Read by tests: the keys of one language's table (both tables hold every row).
  QStringList keys(const QString& code) const { return tables_.value(code).keys(); }

  static const QStringList& trickKeys();

 private:
  LanguageManager();
  QString language_ = "_vi";
  QMap<QString, QMap<QString, QString>> tables_;
};

// "TRICK_PREFIX" followed by one tip chosen from `r` (an unsigned 32-bit draw): index (r * 6) >> 32.
QString trickTextFor(quint32 r);
// The same with r drawn from a generator seeded with the low 32 bits of the current time in ms.
QString randomTrickText();
