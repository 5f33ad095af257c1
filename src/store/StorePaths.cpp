#include "store/StorePaths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace glintmere {

Expected<QString> defaultStorePath()
{
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dataDir.isEmpty())
        return Expected<QString>::failure(QStringLiteral("no application data directory"));
    if (!QDir().mkpath(dataDir))
        return Expected<QString>::failure(QStringLiteral("cannot create %1").arg(dataDir));
    // The store holds every text the screen showed: only this user may reach it.
    if (::chmod(QFile::encodeName(dataDir).constData(), S_IRWXU) != 0)
        return Expected<QString>::failure(QStringLiteral("cannot make %1 private: %2").arg(dataDir, QString::fromLocal8Bit(std::strerror(errno))));
    return Expected<QString>(dataDir + QStringLiteral("/Glintmere.sqlite"));
}

} // namespace glintmere
