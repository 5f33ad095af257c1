#pragma once

#include "core/Expected.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace glintmere {

class Database;

// The captures a search text selects: those with a tag that contains the text,
// ignoring case and diacritics; every capture for an empty text. Walks capture ids
// (which run in time order) newest first and stops as soon as it has enough.
// Texts of three or more folded characters go through the trigram index; shorter
// ones visit only the blocks of capture seconds where their gram occurs.
class SliceMatcher
{
public:
    SliceMatcher(const Database &database, const QString &searchText);

    // Matching ids in [lowId, highId), newest first, at most `limit` of them. Captures
    // the store hides (a deletion that can still be taken back) match nothing.
    Expected<QList<qint64>> newest(qint64 lowId, qint64 highId, int limit) const;
    // How many ids in [lowId, highId) match.
    Expected<qint64> count(qint64 lowId, qint64 highId) const;

private:
    // The same over every id of the range, hidden or not.
    Expected<QList<qint64>> newestOfAll(qint64 lowId, qint64 highId, int limit) const;
    Expected<qint64> countOfAll(qint64 lowId, qint64 highId) const;

    enum class Kind { Everything, Nothing, Trigram, ShortGram };

    // Visits the blocks that hold the gram, newest first, within [lowId, highId).
    template <typename Visit> Expected<bool> forEachGramBlock(qint64 lowId, qint64 highId, Visit visit) const;

    const Database &m_database;
    Kind m_kind = Kind::Everything;
    QByteArray m_folded; // the folded text, UTF-8
    QByteArray m_ftsPhrase; // the folded text (its start, when long) quoted as one FTS phrase
    bool m_phraseIsPartial = false; // the phrase holds only the start: rows are checked whole
};

} // namespace glintmere
