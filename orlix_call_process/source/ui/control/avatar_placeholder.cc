/*
 * Derives the placeholder's initials from a name and its gradient from a key's first two
 * characters, so equal keys get equal colours.
 */
#include "orlix_call_process/source/ui/control/avatar_placeholder.h"

#include <QStringList>

#include "orlix_call_process/source/ui/control/avatar_palette.h"

#include <cstdint>

QString avatarInitials(const QString& name) {
  if (name.isEmpty()) return QStringLiteral("#");
  // Empty parts are kept and take a slot: " An" splits into "" and "An" and gives "A".
  const QStringList parts = name.split(QLatin1Char(' '), Qt::KeepEmptyParts);
  QString initials;
  if (parts.size() > 1) {
    if (!parts[0].isEmpty()) initials += parts[0].at(0);
    if (!parts[1].isEmpty()) initials += parts[1].at(0);
  } else {
    initials = name.left(2);
  }
  return initials.toUpper();
}

std::pair<QColor, QColor> avatarColours(const QString& key) {
  int index = 0;
  if (key.size() >= 2) {
    // Latin-1 codes as signed bytes; a character outside Latin-1 counts 0.
    auto code = [](QChar c) { return c.unicode() > 0xff ? 0 : static_cast<int>(static_cast<int8_t>(c.unicode())); };
    index = (code(key.at(1)) + code(key.at(0))) % 12;
    // The remainder keeps the sum's sign: "éé" is -23 - 23 = -46, remainder -10, so index 0.
    if (index < 0) index = 0;
  }
  return {QColor(avatarPalette[index].startColor), QColor(avatarPalette[index].endColor)};
}
