/*
 * Compares names and queries through one folded key, so accents and capitals count on neither
 * side.
 */
#include "kestro_process/source/ui/control/participant/namesearch.h"

#include <QStringList>

#include "kestro_process/source/kestro_process/processglobals.h"

namespace kestro_native {

QString searchKey(const QString& text) { return foldAccents(text).toLower(); }

bool nameMatches(const QString& name, const QString& query) {
  const QString key = searchKey(name);
  const QStringList words = query.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // Words match as substrings: "an ng" finds "Nguyen Van An".
  for (const QString& word : words)
    if (!key.contains(searchKey(word))) return false;
  return true;
}

}  // namespace kestro_native
