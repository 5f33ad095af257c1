#include "store/SegmentNames.h"

#include "store/CaptureIds.h"

#include <QDateTime>
#include <QRegularExpression>

namespace glintmere {

QString segmentName(qint64 firstId, int monitor, const std::function<bool(const QString &)> &taken)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(captureids::secondOfId(firstId));
    QString stem = start.toString(QStringLiteral("yyyy-MM-dd'T'HH")) + QLatin1Char('_') + QString::number(firstId);
    if (monitor != 1)
        stem += QStringLiteral("_m") + QString::number(monitor);
    QString name = stem + QStringLiteral(".mp4");
    for (int n = 2; taken && taken(name); ++n)
        name = stem + QLatin1Char('_') + QString::number(n) + QStringLiteral(".mp4");
    return name;
}

std::optional<SegmentNameParts> parseSegmentName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}_(-?[0-9]{1,19})(?:_m([1-9][0-9]{0,2}))?(?:_[0-9]+)?\\.mp4$"));
    const QRegularExpressionMatch match = pattern.match(name);
    bool ok = false;
    const qint64 id = match.hasMatch() ? match.captured(1).toLongLong(&ok) : 0;
    if (!ok || captureids::secondOfId(id) <= -captureids::secondLimit
        || captureids::secondOfId(id) >= captureids::secondLimit)
        return std::nullopt;
    return SegmentNameParts {id, match.hasCaptured(2) ? match.captured(2).toInt() : 1};
}

} // namespace glintmere
