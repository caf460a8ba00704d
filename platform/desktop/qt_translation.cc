/*
 * Swaps the application's Qt catalogue. The old one is removed before loading, so a failed call
 * leaves none from here installed.
 */
#include "platform/desktop/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace desktop {

bool installQtTranslation(const QLocale& locale, const QString& folder) {
  // The application does not own its translators, so this static keeps the installed one alive
  // between calls.
  static std::unique_ptr<QTranslator> installed;
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  auto translator = std::make_unique<QTranslator>();
  const QString from = folder.isEmpty() ? QLibraryInfo::location(QLibraryInfo::TranslationsPath) : folder;
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), from)) return false;
  if (!QCoreApplication::installTranslator(translator.get())) return false;
  installed = std::move(translator);
  return true;
}

}  // namespace desktop
