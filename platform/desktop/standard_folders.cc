/*
 * Looks up the user's folders through Qt on each call; nothing is cached or created, and a folder
 * Qt cannot determine comes back as an empty string.
 */
#include "platform/desktop/standard_folders.h"

#include <QStandardPaths>

namespace desktop {

QString homeFolder() { return QStandardPaths::writableLocation(QStandardPaths::HomeLocation); }
QString picturesFolder() { return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation); }
QString musicFolder() { return QStandardPaths::writableLocation(QStandardPaths::MusicLocation); }
QString documentsFolder() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }
QString desktopFolder() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }
// Shared by all applications: no application name is part of it.
QString roamingAppDataFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }

}  // namespace desktop
