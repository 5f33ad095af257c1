#include "core/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glintmere {

namespace {

QString configDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// Where a plain QSettings() wrote while the organisation name was empty.
QString strayFilePath()
{
    return configDirectory() + QStringLiteral("/Unknown Organization/Glintmere.conf");
}

// Copies keys of the stray file that the real file lacks (the real one wins), then renames
// the stray file so that it is read only once; it is kept, not deleted.
void adoptStraySettings()
{
    const QString stray = strayFilePath();
    if (!QFileInfo::exists(stray))
        return;
    QSettings from(stray, QSettings::IniFormat);
    const QStringList keys = from.allKeys();
    if (!keys.isEmpty()) {
        if (!makeSettingsFilePrivate())
            return; // left in place, to be tried again next start
        QSettings to(settingsFilePath(), QSettings::IniFormat);
        for (const QString &key : keys) {
            if (!to.contains(key))
                to.setValue(key, from.value(key));
        }
        to.sync();
        if (to.status() != QSettings::NoError)
            return;
    }
    QFile::rename(stray, stray + QStringLiteral(".adopted"));
}

} // namespace

QString settingsFilePath()
{
    return configDirectory() + QStringLiteral("/Glintmere/Glintmere.conf");
}

std::unique_ptr<QSettings> appSettings()
{
    adoptStraySettings();
    return std::make_unique<QSettings>(settingsFilePath(), QSettings::IniFormat);
}

bool makeSettingsFilePrivate()
{
    const QString path = settingsFilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    return ok;
}

} // namespace glintmere
