// The user's folders as the tools name them.
#pragma once

#include <QString>

namespace desktop {

QString homeFolder();
QString picturesFolder();  // empty when the system names none
QString musicFolder();
QString documentsFolder();
QString desktopFolder();
// The per-user roaming application data folder (the generic data location here).
QString roamingAppDataFolder();

}  // namespace desktop
