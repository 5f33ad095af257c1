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
    // The store holds every text the screen showed: only this user may reach it. The
    // owner's own rights are left as they are, so that a folder made read-only stays so
    // (its store is then read, not written). On a read-only file system nothing can be
    // changed, or written.
    const QByteArray path = QFile::encodeName(dataDir);
    struct stat status = {};
    if (::stat(path.constData(), &status) == 0 && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0
        && ::chmod(path.constData(), status.st_mode & S_IRWXU) != 0 && errno != EROFS)
        return Expected<QString>::failure(
            QStringLiteral("cannot make %1 private: %2").arg(dataDir, QString::fromLocal8Bit(std::strerror(errno))));
    return Expected<QString>(dataDir + QStringLiteral("/Glintmere.sqlite"));
}

} // namespace glintmere
