#include "store/HiddenCaptures.h"

#include <algorithm>

namespace glintmere {

void HiddenCaptures::setRanges(const QList<Range> &ranges)
{
    const std::lock_guard lock(m_mutex);
    m_ranges = ranges;
}

QList<HiddenCaptures::Range> HiddenCaptures::ranges() const
{
    const std::lock_guard lock(m_mutex);
    return m_ranges;
}

bool HiddenCaptures::isEmpty() const
{
    const std::lock_guard lock(m_mutex);
    return m_ranges.isEmpty();
}

bool HiddenCaptures::contains(qint64 id) const
{
    const std::lock_guard lock(m_mutex);
    return std::any_of(m_ranges.cbegin(), m_ranges.cend(),
        [id](const Range &range) { return id >= range.lowId && id <= range.highId; });
}

QList<std::pair<qint64, qint64>> HiddenCaptures::visibleParts(qint64 lowId, qint64 highId) const
{
    QList<std::pair<qint64, qint64>> parts;
    if (highId <= lowId)
        return parts;
    QList<Range> ranges = this->ranges();
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.highId > b.highId; });
    // Walks down from the top, cutting out each hidden range met on the way.
    qint64 top = highId;
    for (const Range &range : std::as_const(ranges)) {
        if (range.highId < lowId)
            break;
        if (range.lowId >= top)
            continue;
        if (range.highId + 1 < top)
            parts.append({qMax(lowId, range.highId + 1), top});
        top = qMin(top, range.lowId);
        if (top <= lowId)
            return parts;
    }
    parts.append({lowId, top});
    return parts;
}

} // namespace glintmere
