#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace glintmere {

// Free room on the volumes that hold the record. Capture holds off while any of them
// has less than its reserve free: 2 GiB, or 5% of a volume smaller than 40 GiB, so a
// small disk is not declared full while it is mostly empty. It goes on once the free
// room is a tenth above the reserve again, so that it does not flap at the edge.
class DiskGuard
{
public:
    explicit DiskGuard(QStringList folders);

    // Reads the volumes again: whether capture must hold off now.
    bool mustPause();
    bool isPausing() const { return m_pausing; }

    // The reserve of a volume of `totalBytes`. GLINTMERE_DISK_RESERVE_BYTES replaces
    // it (tests; 0 switches the guard off).
    static qint64 reserveBytes(qint64 totalBytes);

private:
    QStringList m_folders;
    bool m_pausing = false;
};

struct VolumeSpace
{
    qint64 freeBytes = 0; // what this user may still write
    qint64 totalBytes = 0;
};

// The volume holding `path`, or none when it cannot be read.
std::optional<VolumeSpace> volumeSpace(const QString &path);

} // namespace glintmere
