#include "core/PrivateFiles.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glintmere {

namespace {

QString failure(const char *what, const QString &path)
{
    return QStringLiteral("cannot %1 %2: %3")
        .arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QString keepPrivate(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    if (::stat(name.constData(), &status) != 0)
        return errno == ENOENT ? QString() : failure("read the rights of", path);
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return {};
    if (::chmod(name.constData(), status.st_mode & S_IRWXU) != 0 && errno != EROFS)
        return failure("make private", path);
    return {};
}

QString createPrivate(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    if (errno == EEXIST)
        return keepPrivate(path);
    // A folder that cannot be written: whoever opens the file next says so.
    if (errno == EACCES || errno == EROFS || errno == ENOENT)
        return {};
    return failure("create", path);
}

} // namespace glintmere
