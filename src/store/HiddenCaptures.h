#pragma once

#include <QList>
#include <QtGlobal>

#include <mutex>
#include <utility>

namespace glintmere {

// Captures that every read of this process leaves out while their deletion can still
// be taken back: ranges of capture ids, both ends included. The rows stay in the store
// untouched, so that a process killed meanwhile leaves them all. Set by the thread that
// holds deletions, read by any.
class HiddenCaptures
{
public:
    struct Range
    {
        qint64 lowId = 0;
        qint64 highId = 0;
    };

    void setRanges(const QList<Range> &ranges);
    QList<Range> ranges() const;
    bool isEmpty() const;
    bool contains(qint64 id) const;
    // The parts of [lowId, highId) that no range hides, as half-open ranges, newest
    // first.
    QList<std::pair<qint64, qint64>> visibleParts(qint64 lowId, qint64 highId) const;

private:
    mutable std::mutex m_mutex;
    QList<Range> m_ranges;
};

} // namespace glintmere
