#include "capture/DiskGuard.h"

#include <QFile>

#include <sys/statvfs.h>

namespace glintmere {

std::optional<VolumeSpace> volumeSpace(const QString &path)
{
    struct statvfs info
    {
    };
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return VolumeSpace {qint64(info.f_bavail) * qint64(info.f_frsize), qint64(info.f_blocks) * qint64(info.f_frsize)};
}

DiskGuard::DiskGuard(QStringList folders)
    : m_folders(std::move(folders))
{
}

qint64 DiskGuard::reserveBytes(qint64 totalBytes)
{
    bool overridden = false;
    const qint64 forced = qEnvironmentVariable("GLINTMERE_DISK_RESERVE_BYTES").toLongLong(&overridden);
    if (overridden && forced >= 0)
        return forced;
    constexpr qint64 reserve = qint64(2) << 30;
    return qMin(reserve, totalBytes / 20);
}

bool DiskGuard::mustPause()
{
    bool low = false;
    bool recovered = true;
    for (const QString &folder : std::as_const(m_folders)) {
        const auto space = volumeSpace(folder);
        if (!space)
            continue; // an unreadable volume is for the write itself to report
        const qint64 reserve = reserveBytes(space->totalBytes);
        low = low || space->freeBytes < reserve;
        recovered = recovered && space->freeBytes >= reserve + reserve / 10;
    }
    m_pausing = m_pausing ? !recovered : low;
    return m_pausing;
}

} // namespace glintmere
