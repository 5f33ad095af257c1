#include "store/CaptureLocations.h"

#include <QDir>
#include <QFileInfo>

namespace glintmere {

namespace {

const QLatin1String archivePrefix("archive/");
const QLatin1String framePrefix("frame=");

// A segment's name is a plain file name: nothing that reads as a path or URL syntax.
bool isSegmentName(const QString &name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('#')) && !name.contains(QLatin1Char('%')) && !name.contains(QLatin1Char('?'));
}

std::optional<int> frameIndexOf(const QString &fragment)
{
    if (!fragment.startsWith(framePrefix))
        return std::nullopt;
    bool ok = false;
    const int index = fragment.mid(framePrefix.size()).toInt(&ok);
    if (!ok || index < 0)
        return std::nullopt;
    return index;
}

} // namespace

CaptureLocations::CaptureLocations(const QString &storePath)
    : m_capturesDirectory(QDir::cleanPath(QFileInfo(storePath).absolutePath() + QStringLiteral("/captures")))
    , m_archiveDirectory(QDir::cleanPath(QFileInfo(storePath).absolutePath() + QStringLiteral("/archive")))
{
}

QString CaptureLocations::stored(const QUrl &url) const
{
    if (const auto frame = segmentFrameOf(url)) {
        const QFileInfo file(frame->file);
        if (QDir::cleanPath(file.absolutePath()) == m_archiveDirectory && isSegmentName(file.fileName()))
            return storedFrame(file.fileName(), frame->index);
    }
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
    if (const auto name = segmentNameOf(stored)) {
        QUrl url = QUrl::fromLocalFile(m_archiveDirectory + QLatin1Char('/') + *name);
        url.setFragment(stored.mid(stored.indexOf(QLatin1Char('#')) + 1));
        return url;
    }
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
    if (segmentNameOf(stored))
        return QString();
    const QUrl url = resolved(stored);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

QString CaptureLocations::storedFrame(const QString &name, int index)
{
    return archivePrefix + name + QLatin1Char('#') + framePrefix + QString::number(index);
}

std::optional<QString> CaptureLocations::segmentNameOf(const QString &stored)
{
    if (!stored.startsWith(archivePrefix))
        return std::nullopt;
    const qsizetype hash = stored.indexOf(QLatin1Char('#'));
    if (hash < 0 || !frameIndexOf(stored.mid(hash + 1)))
        return std::nullopt;
    const QString name = stored.mid(archivePrefix.size(), hash - archivePrefix.size());
    if (!isSegmentName(name))
        return std::nullopt;
    return name;
}

QString CaptureLocations::framesLow(const QString &name)
{
    return archivePrefix + name + QLatin1Char('#');
}

QString CaptureLocations::framesHigh(const QString &name)
{
    // '$' follows '#' in every collation SQLite's BINARY uses.
    return archivePrefix + name + QLatin1Char('$');
}

std::optional<SegmentFrame> CaptureLocations::segmentFrameOf(const QUrl &url)
{
    if (!url.isLocalFile() || !url.hasFragment())
        return std::nullopt;
    const auto index = frameIndexOf(url.fragment());
    if (!index)
        return std::nullopt;
    return SegmentFrame {url.toLocalFile(), *index};
}

} // namespace glintmere
