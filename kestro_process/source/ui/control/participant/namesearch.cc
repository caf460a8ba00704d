#include "kestro_process/source/ui/control/participant/namesearch.h"

namespace kestro_native {

QString searchKey(const QString& text) {
  const QString decomposed = text.normalized(QString::NormalizationForm_KD);
  QString out;
  out.reserve(decomposed.size());
  for (const QChar c : decomposed) {
    const QChar::Category category = c.category();
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
        category == QChar::Mark_Enclosing)
      continue;
    if (c == QChar(0x0111) || c == QChar(0x0110)) {  // đ Đ have no decomposition
      out += QLatin1Char('d');
      continue;
    }
    out += c.toLower();
  }
  return out.simplified();
}

bool nameMatches(const QString& name, const QString& query) {
  const QString key = searchKey(query);
  return key.isEmpty() || searchKey(name).contains(key);
}

}  // namespace kestro_native
