#include "app/ProcessSetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace glintmere {

void ensureSingleThreadedOcr(char **argv)
{
    if (std::getenv("OMP_THREAD_LIMIT"))
        return;
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::execv("/proc/self/exe", argv);
    // exec failed (no /proc): go on; OCR then runs with OpenMP's default threading.
}

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setOrganizationDomain(QString());
    QCoreApplication::setApplicationName(QStringLiteral("Glintmere"));
    QCoreApplication::setApplicationVersion(QStringLiteral(GLINTMERE_VERSION));
}

Expected<QString> enterPrivateCaptureDirectory()
{
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dataDir.isEmpty())
        return Expected<QString>::failure(QStringLiteral("no application data directory"));
    const QString captures = dataDir + QStringLiteral("/captures");
    if (!QDir().mkpath(captures))
        return Expected<QString>::failure(QStringLiteral("cannot create %1").arg(captures));
    const QByteArray path = QFile::encodeName(captures);
    // The screen history is private: only this user may list or read it.
    if (::chmod(path.constData(), S_IRWXU) != 0 || ::chdir(path.constData()) != 0)
        return Expected<QString>::failure(QStringLiteral("%1: %2").arg(captures, QString::fromLocal8Bit(std::strerror(errno))));
    return Expected<QString>(captures);
}

} // namespace glintmere
