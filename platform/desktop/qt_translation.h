// Qt's own texts (standard dialogs, context menus) in the desktop session's language.
#pragma once

#include <QLocale>
#include <QString>

namespace desktop {

// Loads Qt's translation catalogue for `locale` from `folder` (Qt's translations folder when empty) and
// installs it in the application, replacing one installed earlier. False, with Qt's English texts kept,
// when Qt has no translation for that language.
bool installQtTranslation(const QLocale& locale, const QString& folder = QString());

}  // namespace desktop
