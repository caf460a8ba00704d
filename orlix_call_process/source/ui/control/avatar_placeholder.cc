#include "orlix_call_process/source/ui/control/avatar_placeholder.h"

#include <QStringList>

#include <cstdint>

QString avatarInitials(const QString& name) {
  if (name.isEmpty()) return QStringLiteral("#");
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
  static const char* const kPairs[12][2] = {
      {"#0068ff", "#408dfd"}, {"#7562d8", "#0068ff"}, {"#00bac0", "#72abff"}, {"#15a85f", "#00bac0"},
      {"#49bb82", "#15a85f"}, {"#ffda39", "#49bb82"}, {"#f5832f", "#ffd000"}, {"#db342e", "#f5832f"},
      {"#ea87ff", "#f2bdff"}, {"#eb8e8b", "#f2bdff"}, {"#b3a8e9", "#ea87ff"}, {"#7562d8", "#b3a8e9"},
  };
  int index = 0;
  if (key.size() >= 2) {
    // Latin-1 codes as signed bytes; a character outside Latin-1 counts 0.
    auto code = [](QChar c) { return c.unicode() > 0xff ? 0 : static_cast<int>(static_cast<int8_t>(c.unicode())); };
    index = (code(key.at(1)) + code(key.at(0))) % 12;
    if (index < 0) index = 0;
  }
  return {QColor(kPairs[index][0]), QColor(kPairs[index][1])};
}
