#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace glintmere {

// ~/.config/Glintmere/Glintmere.conf (under XDG_CONFIG_HOME when set): the one settings
// file, whatever the application's organisation name is.
QString settingsFilePath();

// The settings object every part of the program reads and writes. A plain QSettings()
// would follow the organisation name, which is empty here, and read
// "~/.config/Unknown Organization/Glintmere.conf" instead. Settings left in that file by
// earlier versions are carried over once.
std::unique_ptr<QSettings> appSettings();

// Creates the settings file if needed and makes it readable by its owner only, before a
// secret goes in. QSettings rewrites the file through a temporary copy that keeps the
// permissions of the file it replaces, but a new file would get the umask's.
bool makeSettingsFilePrivate();

} // namespace glintmere
