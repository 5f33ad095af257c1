#include "store/MachineActivity.h"

#include <QByteArray>
#include <QFile>
#include <QList>

namespace glintmere {

std::optional<MachineActivity::Sample> MachineActivity::sample()
{
    // /proc files report a size of 0: read them to their end.
    QFile stat(QStringLiteral("/proc/stat"));
    QFile self(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly) || !self.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "cpu  user nice system idle iowait irq softirq steal guest guest_nice"
    const QByteArray all = stat.readLine();
    const QList<QByteArray> fields = all.simplified().split(' ');
    if (fields.size() < 9 || fields.first() != "cpu")
        return std::nullopt;
    Sample sample;
    for (int i = 1; i <= 8; ++i) {
        bool ok = false;
        const qint64 ticks = fields.at(i).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        sample.total += ticks;
        if (i != 4 && i != 5) // idle and iowait
            sample.busy += ticks;
    }
    // The command name in parentheses may hold spaces: fields count from the last ')'.
    const QByteArray own = self.readAll();
    const qsizetype close = own.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> after = own.mid(close + 2).simplified().split(' ');
    // Fields 14 and 15 (utime, stime) of proc(5) are the 12th and 13th after the name.
    if (after.size() < 13)
        return std::nullopt;
    sample.own = after.at(11).toLongLong() + after.at(12).toLongLong();
    return sample;
}

std::optional<double> MachineActivity::othersShareSinceLast()
{
    const auto now = sample();
    if (!now)
        return std::nullopt;
    const auto last = std::exchange(m_last, now);
    if (!last || now->total <= last->total)
        return std::nullopt;
    const qint64 others = (now->busy - last->busy) - (now->own - last->own);
    return qBound(0.0, double(others) / double(now->total - last->total), 1.0);
}

} // namespace glintmere
