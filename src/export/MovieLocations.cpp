#include "export/MovieLocations.h"

#include "core/Console.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace glintmere {

std::optional<QString> documentsDirectory()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty() || !QDir().mkpath(path))
        return std::nullopt;
    return path;
}

void removeOldMovie(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (std::remove(encoded.constData()) == 0)
        return;
    const int reason = errno;
    const QString name = QFileInfo(path).fileName();
    const QString description = reason == ENOENT
        ? QStringLiteral("\u201C%1\u201D couldn\u2019t be removed because there is no such file.").arg(name)
        : QStringLiteral("\u201C%1\u201D couldn\u2019t be removed: %2.")
              .arg(name, QString::fromLocal8Bit(std::strerror(reason)));
    console::line(QStringLiteral("Could not remove file ") + description);
}

QString partialMoviePath(const QString &finalPath)
{
    const QFileInfo info(finalPath);
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".partial"));
}

std::optional<QString> commitMovie(const QString &partialPath, const QString &finalPath)
{
    if (std::rename(QFile::encodeName(partialPath).constData(), QFile::encodeName(finalPath).constData()) == 0)
        return std::nullopt;
    return QStringLiteral("could not rename %1 to %2: %3")
        .arg(partialPath, finalPath, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace glintmere
