#include "app/ProcessSetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glintmere {

void ensureSingleThreadedOcr(char **argv)
{
    if (std::getenv("OMP_THREAD_LIMIT")) {
        // Run again through /proc/self/exe, the process is named "exe" (in ps, top,
        // pgrep and killall): it takes back the name it was started by.
        if (argv[0] && *argv[0]) {
            const char *slash = std::strrchr(argv[0], '/');
            ::prctl(PR_SET_NAME, slash ? slash + 1 : argv[0], 0, 0, 0);
        }
        return;
    }
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::execv("/proc/self/exe", argv);
    // exec failed (no /proc): go on; OCR then runs with OpenMP's default threading.
}

void keepHeapSmall()
{
    // Blocks of 256 KB and more get pages of their own, handed back when freed: the
    // pictures decoded for the gallery and the viewer, made between recognition's
    // long-lived blocks, otherwise leave holes that keep the heap at its peak after
    // the window closes. Setting the threshold also turns off its growth.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ::mallopt(M_ARENA_MAX, 2);
}

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setOrganizationDomain(QString());
    QCoreApplication::setApplicationName(QStringLiteral("Glintmere"));
    QCoreApplication::setApplicationVersion(QStringLiteral(GLINTMERE_VERSION));
}

CaptureDirectory enterPrivateCaptureDirectory()
{
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dataDir.isEmpty())
        return {QString(), QStringLiteral("there is no application data folder (HOME is not set)")};
    CaptureDirectory captures {dataDir + QStringLiteral("/captures"), QString()};
    if (!QDir().mkpath(captures.path)) {
        captures.problem = QStringLiteral("cannot create the captures folder %1").arg(captures.path);
        return captures;
    }
    const QByteArray path = QFile::encodeName(captures.path);
    struct stat status = {};
    // The screen history is private: only this user may list or read it. A folder that
    // cannot be made so (on a read-only file system) is still read, but nothing more is
    // written into it.
    if (::stat(path.constData(), &status) == 0 && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0
        && ::chmod(path.constData(), status.st_mode & S_IRWXU) != 0) {
        captures.problem = QStringLiteral("cannot make the captures folder %1 private: %2")
                               .arg(captures.path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (::chdir(path.constData()) != 0) {
        captures.problem = QStringLiteral("cannot enter the captures folder %1: %2")
                               .arg(captures.path, QString::fromLocal8Bit(std::strerror(errno)));
        return captures;
    }
    if (captures.problem.isEmpty() && ::access(".", W_OK) != 0) {
        captures.problem = QStringLiteral("the captures folder %1 is read-only (%2)")
                               .arg(captures.path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return captures;
}

} // namespace glintmere
