#pragma once

#include "core/Expected.h"
#include "store/SearchQuery.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace glintmere {

class Database;

// The captures a search selects: those with a line that contains its text, ignoring
// case and diacritics (every capture for an empty text), of its app and days where
// it names them. Walks capture ids (which run in time order) newest first, a block of
// 1024 seconds at a time, and stops as soon as it has enough. The lines of a text of
// three or more folded characters are found through the trigram index of distinct
// lines: when they are few, the blocks their runs lie in are visited; else every
// block with captures is, its runs checked against them. A shorter text visits only
// the blocks where its gram occurs, checking the lines of their runs. An app alone
// walks that app's captures. The days narrow the ids.
class SliceMatcher
{
public:
    SliceMatcher(const Database &database, const SearchQuery &search);

    // Matching ids in [lowId, highId), newest first, at most `limit` of them. Captures
    // the store hides (a deletion that can still be taken back) match nothing.
    Expected<QList<qint64>> newest(qint64 lowId, qint64 highId, int limit) const;
    // How many ids in [lowId, highId) match.
    Expected<qint64> count(qint64 lowId, qint64 highId) const;

private:
    // The same of every monitor, leaving out hidden captures.
    Expected<QList<qint64>> newestVisible(qint64 lowId, qint64 highId, int limit) const;
    Expected<qint64> countVisible(qint64 lowId, qint64 highId) const;

    struct Run
    {
        qint64 first = 0;
        qint64 last = 0;
    };

    // The same over every id of the range, hidden or not.
    Expected<QList<qint64>> newestOfAll(qint64 lowId, qint64 highId, int limit) const;
    Expected<qint64> countOfAll(qint64 lowId, qint64 highId) const;

    enum class Kind { Everything, Nothing, Trigram, ShortGram };

    // Visits, newest first, the parts of blocks within [lowId, highId) that may hold
    // matches, each with the runs of matching lines there when they are known.
    template <typename Visit> Expected<bool> forEachBlock(qint64 lowId, qint64 highId, Visit visit) const;
    // Visits the blocks that hold the gram, newest first, within [lowId, highId).
    template <typename Visit> Expected<bool> forEachGramBlock(qint64 lowId, qint64 highId, Visit visit) const;
    // Visits the blocks that hold captures, newest first, within [lowId, highId).
    template <typename Visit> Expected<bool> forEachStoredBlock(qint64 lowId, qint64 highId, Visit visit) const;
    // The matching ids in [from, to), a part of one block, oldest first. `runs` are the
    // runs of matching lines there when known; else the block's runs are read and their
    // lines checked.
    Expected<QList<qint64>> matchesInBlock(qint64 from, qint64 to, const QList<Run> *runs) const;
    // Reads in a few index lookups which of the lines of a block's `runs` that the
    // candidates read so far do not cover cannot hold the text.
    QString checkLinesOfBlock(const QList<std::pair<qint64, Run>> &runs) const;
    // Whether line `id` holds the text.
    Expected<bool> lineMatches(qint64 id) const;
    // Reads what the trigram index says of the text, once.
    QString findCandidates() const;
    // Checks every line the index names and reads all their runs, by block; leaves
    // m_runsByBlock unset when they are too many (see the limits, larger the second
    // time).
    QString readAllMatchingRuns() const;
    // Checks the lines `named` by their text and reads the runs of those that match.
    QString readRunsOfLines(const QList<qint64> &named) const;

    // Matching ids of one app in [lowId, highId), newest first (no text).
    Expected<QList<qint64>> newestOfApps(qint64 lowId, qint64 highId, int limit) const;
    // [lowId, highId) within the search's days.
    std::pair<qint64, qint64> withinDays(qint64 lowId, qint64 highId) const;

    const Database &m_database;
    Kind m_kind = Kind::Everything;
    QByteArray m_folded; // the folded text, UTF-8
    QByteArray m_ftsQuery; // the trigrams of the folded text (of its start, when long), all required
    // The ids of the app asked for (a JSON array, bound as a parameter); none for any app.
    std::optional<QList<qint64>> m_appIds;
    QByteArray m_appIdsJson;
    QString m_error; // why the app could not be looked up
    int m_monitor = 0; // the monitor asked for; 0 for every one
    bool m_monitorInWalk = false; // its captures walked through their index, not checked after
    qint64 m_firstId; // the ids the days cover, [m_firstId, m_endId)
    qint64 m_endId;

    // What the trigram index gave: the newest line ids it names, all of them when
    // `m_candidatesComplete`, else those from `m_candidatesFrom` on.
    mutable bool m_candidatesRead = false;
    mutable bool m_candidatesComplete = false;
    mutable qint64 m_candidatesFrom = 0;
    mutable QSet<qint64> m_candidates;
    // When few lines match: their runs, by block.
    mutable std::optional<QMap<qint64, QList<Run>>> m_runsByBlock;
    mutable QHash<qint64, bool> m_lineMatches;
    // How often the runs of all matching lines were looked for (readAllMatchingRuns).
    mutable int m_allRunsReadings = 0;
    // The walk under way must see every match of its span (a count, a long list).
    mutable bool m_exhaustive = false;
};

} // namespace glintmere
