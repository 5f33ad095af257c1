#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

// A tmpfs of `size` (and, when given, at most `inodes` files and folders) mounted on
// `dir` while the object lives: a small disk that fills up. Mounting needs root (or
// CAP_SYS_ADMIN); isMounted() says whether it worked.
class TmpfsMount
{
public:
    TmpfsMount(const QString &dir, const char *size, int inodes = 0)
        : m_dir(QFile::encodeName(dir))
    {
        QByteArray options = QByteArray("mode=0700,size=") + size;
        if (inodes > 0)
            options += ",nr_inodes=" + QByteArray::number(inodes);
        if (::mount("tmpfs", m_dir.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~TmpfsMount()
    {
        if (m_error.isEmpty())
            ::umount2(m_dir.constData(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;
    bool isMounted() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    QByteArray m_dir;
    QString m_error;
};
