#include "capture/UnchangedScreen.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace glintmere {

std::optional<QString> UnchangedScreen::previousFileFor(int monitor, const QImage &image) const
{
    const QMutexLocker lock(&m_mutex);
    const auto last = m_last.constFind(monitor);
    // QImage compares size, format and every pixel.
    if (last == m_last.cend() || last->file.isEmpty() || last->image.isNull() || last->image != image)
        return std::nullopt;
    return last->file;
}

void UnchangedScreen::remember(int monitor, const QImage &image, const QString &file)
{
    const QMutexLocker lock(&m_mutex);
    m_last.insert(monitor, Last {image, file});
}

bool linkCaptureFile(const QString &existing, const QString &target)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QByteArray from = QFile::encodeName(existing);
    const QByteArray to = QFile::encodeName(target);
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray temporary = to + '.';
        for (int i = 0; i < 6; ++i)
            temporary += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        if (::link(from.constData(), temporary.constData()) != 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // Never over a capture file of the same second: its picture would be lost.
        bool moved = ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0;
        if (!moved && (errno == EINVAL || errno == ENOSYS))
            moved = ::link(temporary.constData(), to.constData()) == 0;
        if (moved && QFile::exists(QFile::decodeName(temporary)))
            ::unlink(temporary.constData());
        if (!moved)
            ::unlink(temporary.constData());
        return moved;
    }
    return false;
}

} // namespace glintmere
