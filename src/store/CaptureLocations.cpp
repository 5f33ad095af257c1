#include "store/CaptureLocations.h"

#include <QDir>
#include <QFileInfo>

namespace glintmere {

CaptureLocations::CaptureLocations(const QString &storePath)
    : m_capturesDirectory(QDir::cleanPath(QFileInfo(storePath).absolutePath() + QStringLiteral("/captures")))
{
}

QString CaptureLocations::stored(const QUrl &url) const
{
    if (url.isLocalFile()) {
        const QFileInfo file(url.toLocalFile());
        if (QDir::cleanPath(file.absolutePath()) == m_capturesDirectory && !file.fileName().isEmpty()) {
            // A relative reference: the name, with any character that would read as
            // URL syntax encoded.
            QUrl name;
            name.setPath(file.fileName());
            return name.toString(QUrl::FullyEncoded);
        }
    }
    return url.toString(QUrl::FullyEncoded);
}

QUrl CaptureLocations::resolved(const QString &stored) const
{
    const QUrl url(stored, QUrl::StrictMode);
    if (url.isRelative() && !url.path().isEmpty() && !url.path().contains(QLatin1Char('/')))
        return QUrl::fromLocalFile(m_capturesDirectory + QLatin1Char('/') + url.path());
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) {
        const QString name = QFileInfo(url.toLocalFile()).fileName();
        const QString moved = m_capturesDirectory + QLatin1Char('/') + name;
        if (!name.isEmpty() && QFileInfo::exists(moved))
            return QUrl::fromLocalFile(moved);
    }
    return url;
}

QString CaptureLocations::resolvedFile(const QString &stored) const
{
    const QUrl url = resolved(stored);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace glintmere
