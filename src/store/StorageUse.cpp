#include "store/StorageUse.h"

#include <QDirIterator>
#include <QFile>
#include <QSet>

#include <sys/stat.h>

namespace glintmere {

namespace {

qint64 bytesOnDisk(const struct stat &info)
{
    return qint64(info.st_blocks) * 512;
}

} // namespace

qint64 folderBytes(const QString &directory)
{
    qint64 total = 0;
    QSet<quint64> linked;
    QDirIterator it(directory, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        struct stat info
        {
        };
        if (::stat(QFile::encodeName(it.next()).constData(), &info) != 0)
            continue;
        if (info.st_nlink > 1) {
            if (linked.contains(quint64(info.st_ino)))
                continue;
            linked.insert(quint64(info.st_ino));
        }
        total += bytesOnDisk(info);
    }
    return total;
}

qint64 storeFileBytes(const QString &path)
{
    qint64 total = 0;
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        struct stat info
        {
        };
        if (::stat(QFile::encodeName(path + suffix).constData(), &info) == 0)
            total += bytesOnDisk(info);
    }
    return total;
}

} // namespace glintmere
