#pragma once

#include "core/Expected.h"
#include "store/SearchQuery.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace glintmere {

class Database;

// The captures a search selects: those with a tag that contains its text, ignoring
// case and diacritics (every capture for an empty text), of its app and days where
// it names them. Walks capture ids (which run in time order) newest first and stops
// as soon as it has enough. Texts of three or more folded characters go through the
// trigram index; shorter ones visit only the blocks of capture seconds where their
// gram occurs; an app alone walks that app's captures. The days narrow the ids.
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
    // The same over every id of the range, hidden or not.
    Expected<QList<qint64>> newestOfAll(qint64 lowId, qint64 highId, int limit) const;
    Expected<qint64> countOfAll(qint64 lowId, qint64 highId) const;

    enum class Kind { Everything, Nothing, Trigram, ShortGram };

    // Visits the blocks that hold the gram, newest first, within [lowId, highId).
    template <typename Visit> Expected<bool> forEachGramBlock(qint64 lowId, qint64 highId, Visit visit) const;

    // Matching ids of one app in [lowId, highId), newest first (no text).
    Expected<QList<qint64>> newestOfApps(qint64 lowId, qint64 highId, int limit) const;
    // [lowId, highId) within the search's days.
    std::pair<qint64, qint64> withinDays(qint64 lowId, qint64 highId) const;

    const Database &m_database;
    Kind m_kind = Kind::Everything;
    QByteArray m_folded; // the folded text, UTF-8
    QByteArray m_ftsPhrase; // the folded text (its start, when long) quoted as one FTS phrase
    bool m_phraseIsPartial = false; // the phrase holds only the start: rows are checked whole
    // The ids of the app asked for (a JSON array, bound as a parameter); none for any app.
    std::optional<QList<qint64>> m_appIds;
    QByteArray m_appIdsJson;
    QString m_error; // why the app could not be looked up
    int m_monitor = 0; // the monitor asked for; 0 for every one
    qint64 m_firstId; // the ids the days cover, [m_firstId, m_endId)
    qint64 m_endId;
};

} // namespace glintmere
