#pragma once

#include <QList>
#include <QtGlobal>

#include <utility>

namespace glintmere {

// Captures that every read of this process leaves out while their deletion can still
// be taken back: ranges of capture ids, both ends included. The rows stay in the store
// untouched, so that a process killed meanwhile leaves them all.
class HiddenCaptures
{
public:
    struct Range
    {
        qint64 lowId = 0;
        qint64 highId = 0;
    };

    void setRanges(const QList<Range> &ranges) { m_ranges = ranges; }
    bool isEmpty() const { return m_ranges.isEmpty(); }
    bool contains(qint64 id) const;
    // The parts of [lowId, highId) that no range hides, as half-open ranges, newest
    // first.
    QList<std::pair<qint64, qint64>> visibleParts(qint64 lowId, qint64 highId) const;

private:
    QList<Range> m_ranges;
};

} // namespace glintmere
