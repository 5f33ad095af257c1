#pragma once

#include <QtGlobal>

namespace glintmere::captureids {

// A capture's row id is its capture second times 1024 plus its place among the
// captures of that second. Id order is then exactly the newest-first order of the
// lists (timestamp, then insertion), so the primary key serves as the time index and
// the search index, keyed by the same id, walks newest first and stops after a page.
inline constexpr qint64 capturesPerSecond = 1024;
// Capture seconds the id scheme holds (about 35,000 years either side of 1970).
inline constexpr qint64 secondLimit = qint64(1) << 40;

inline constexpr qint64 firstIdOfSecond(qint64 second)
{
    return second * capturesPerSecond;
}
inline constexpr qint64 secondOfId(qint64 id)
{
    return id >> 10;
}

// Short search texts are indexed by block: a run of 1024 capture seconds.
inline constexpr qint64 blockOfSecond(qint64 second)
{
    return second >> 10;
}
inline constexpr qint64 firstIdOfBlock(qint64 block)
{
    return firstIdOfSecond(block << 10);
}
inline constexpr qint64 blockOfId(qint64 id)
{
    return blockOfSecond(secondOfId(id));
}

static_assert(firstIdOfSecond(secondLimit) < (qint64(1) << 62));
static_assert(secondOfId(firstIdOfSecond(-5) + 3) == -5);

} // namespace glintmere::captureids
