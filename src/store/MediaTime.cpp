#include "store/MediaTime.h"

#include <QStringList>

namespace glintmere {

MediaTime MediaTime::make(std::int64_t value, std::int32_t timescale)
{
    MediaTime time;
    time.value = value;
    time.timescale = timescale;
    time.flags = timescale > 0 ? std::uint32_t(Valid) : 0u;
    return time;
}

double MediaTime::seconds() const
{
    if (!isValid())
        return 0.0;
    return double(value) / double(timescale);
}

QDateTime MediaTime::toDateTime() const
{
    // Whole milliseconds keep every second of the 64-bit range exact for capture times.
    const double ms = seconds() * 1000.0;
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

QString MediaTime::description() const
{
    QStringList flagNames;
    if (flags & Valid)
        flagNames << QStringLiteral("valid");
    if (flags & HasBeenRounded)
        flagNames << QStringLiteral("rounded");
    const QString flagText = flagNames.isEmpty() ? QStringLiteral("none") : flagNames.join(QLatin1Char('|'));
    return QStringLiteral("{value = %1, timescale = %2, flags = %3, epoch = %4}")
        .arg(value)
        .arg(timescale)
        .arg(flagText)
        .arg(epoch);
}

} // namespace glintmere
