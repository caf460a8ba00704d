// The picture shown for a person while no avatar picture is known: initials on a two-colour disc whose
// colours follow from a key text (the name, or a user id).
#pragma once

#include <QColor>
#include <QString>

#include <utility>

// "#" for an empty name; the first letters of the first two space-separated parts (an empty part gives
// nothing); the first two letters of a one-part name. Upper case.
QString avatarInitials(const QString& name);

// The gradient's start and end colours for a key: one of twelve pairs, chosen by the first two characters.
std::pair<QColor, QColor> avatarColours(const QString& key);
