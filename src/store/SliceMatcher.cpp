#include "store/SliceMatcher.h"

#include "store/CaptureIds.h"
#include "store/Database.h"
#include "store/ShortGramIndex.h"
#include "store/TextFolding.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <tuple>

namespace glintmere {

namespace {

// Long enough that the phrase alone picks out the matching rows in practice.
constexpr qsizetype maxPhraseCodePoints = 64;

constexpr qint64 lowestId = captureids::firstIdOfSecond(-captureids::secondLimit);
constexpr qint64 beyondHighestId = captureids::firstIdOfSecond(captureids::secondLimit);

// The first id of a local day's first second, within what the store holds.
qint64 firstIdOfDay(const QDate &day)
{
    using namespace captureids;
    const qint64 second = qBound(-secondLimit, day.startOfDay().toSecsSinceEpoch(), secondLimit);
    return firstIdOfSecond(second);
}

} // namespace

SliceMatcher::SliceMatcher(const Database &database, const SearchQuery &search)
    : m_database(database)
    , m_monitor(search.monitor)
    , m_firstId(lowestId)
    , m_endId(beyondHighestId)
{
    if (search.firstDay)
        m_firstId = firstIdOfDay(*search.firstDay);
    if (search.lastDay)
        m_endId = firstIdOfDay(search.lastDay->addDays(1));
    if (!search.app.isEmpty()) {
        const auto ids = database.appIdsNamed(search.app);
        if (!ids) {
            m_error = ids.error();
            return;
        }
        m_appIds = ids.value();
        QByteArray json = "[";
        for (const qint64 id : ids.value())
            json += (json.size() > 1 ? "," : "") + QByteArray::number(id);
        m_appIdsJson = json + ']';
        // An app the record does not know has no captures.
        if (ids->isEmpty()) {
            m_kind = Kind::Nothing;
            return;
        }
    }
    const QString &searchText = search.text;
    if (searchText.isEmpty())
        return;
    const QString folded = foldText(searchText);
    // A text that folds to nothing (only marks or control characters) is in no tag.
    if (folded.isEmpty()) {
        m_kind = Kind::Nothing;
        return;
    }
    m_folded = folded.toUtf8();
    if (const qsizetype length = codePointCount(folded); length >= 3) {
        m_kind = Kind::Trigram;
        // FTS5 matches a phrase of many repeated trigrams in time that grows with the
        // square of its length (a pasted page took seconds): only the start of a long
        // text goes into the phrase, and the rows it finds are checked against all of it.
        QString phrase = folded;
        if (length > maxPhraseCodePoints) {
            qsizetype end = maxPhraseCodePoints;
            if (phrase[end - 1].isHighSurrogate())
                ++end; // whole code points: never half a surrogate pair
            phrase.truncate(end);
            m_phraseIsPartial = true;
        }
        // One quoted phrase: the text is data, never query syntax.
        QByteArray escaped = phrase.toUtf8();
        escaped.replace('"', "\"\"");
        m_ftsPhrase = '"' + escaped + '"';
    } else {
        m_kind = Kind::ShortGram;
    }
}

std::pair<qint64, qint64> SliceMatcher::withinDays(qint64 lowId, qint64 highId) const
{
    return {qMax(lowId, m_firstId), qMin(highId, m_endId)};
}

template <typename Visit> Expected<bool> SliceMatcher::forEachGramBlock(qint64 lowId, qint64 highId, Visit visit) const
{
    using namespace captureids;
    if (highId <= lowId)
        return true;
    // Blocks in batches, newest first: a search that stops after a page, or a day
    // page that wants the newest match, reads a few of them, not all the years'.
    constexpr int batch = 64;
    qint64 upper = blockOfId(highId - 1);
    for (;;) {
        // Block numbers first: the visit runs other statements on the same connection.
        const auto blocks = blocksHoldingShortGram(
            [this](const char *sql) { return m_database.query(sql); }, m_folded, blockOfId(lowId), upper, batch);
        if (!blocks)
            return Expected<bool>::failure(blocks.error());
        const QList<qint64> &found = blocks.value();
        for (const qint64 block : std::as_const(found)) {
            const qint64 from = qMax(lowId, firstIdOfBlock(block));
            const qint64 to = qMin(highId, firstIdOfBlock(block + 1));
            const auto more = visit(from, to);
            if (!more || !more.value())
                return more;
        }
        if (found.size() < batch)
            return true;
        upper = found.last() - 1;
    }
}

// A monitor is checked on the ids the rest of the search finds, a batch at a time:
// the text's and the app's indexes keep their newest-first walk.
Expected<QList<qint64>> SliceMatcher::newest(qint64 lowId, qint64 highId, int limit) const
{
    if (m_monitor == 0)
        return newestVisible(lowId, highId, limit);
    QList<qint64> ids;
    const int batch = limit > std::numeric_limits<int>::max() / 2 ? limit : qMax(64, limit * 2);
    while (ids.size() < limit && lowId < highId) {
        const auto found = newestVisible(lowId, highId, batch);
        if (!found)
            return found;
        const auto kept = m_database.idsOfMonitor(found.value(), m_monitor);
        if (!kept)
            return kept;
        ids.append(kept->mid(0, limit - ids.size()));
        if (found->size() < batch)
            break;
        highId = found->last();
    }
    return ids;
}

Expected<qint64> SliceMatcher::count(qint64 lowId, qint64 highId) const
{
    if (m_monitor == 0)
        return countVisible(lowId, highId);
    constexpr int batch = 4096;
    qint64 total = 0;
    while (lowId < highId) {
        const auto found = newestVisible(lowId, highId, batch);
        if (!found)
            return Expected<qint64>::failure(found.error());
        const auto kept = m_database.idsOfMonitor(found.value(), m_monitor);
        if (!kept)
            return Expected<qint64>::failure(kept.error());
        total += kept->size();
        if (found->size() < batch)
            break;
        highId = found->last();
    }
    return total;
}

Expected<QList<qint64>> SliceMatcher::newestVisible(qint64 lowId, qint64 highId, int limit) const
{
    const HiddenCaptures &hidden = m_database.hiddenCaptures();
    if (hidden.isEmpty())
        return newestOfAll(lowId, highId, limit);
    QList<qint64> ids;
    for (const auto &[from, to] : hidden.visibleParts(lowId, highId)) {
        if (ids.size() >= limit)
            break;
        const auto part = newestOfAll(from, to, limit - int(ids.size()));
        if (!part)
            return part;
        ids.append(part.value());
    }
    return ids;
}

Expected<qint64> SliceMatcher::countVisible(qint64 lowId, qint64 highId) const
{
    const HiddenCaptures &hidden = m_database.hiddenCaptures();
    if (hidden.isEmpty())
        return countOfAll(lowId, highId);
    qint64 total = 0;
    for (const auto &[from, to] : hidden.visibleParts(lowId, highId)) {
        const auto part = countOfAll(from, to);
        if (!part)
            return part;
        total += part.value();
    }
    return total;
}

Expected<QList<qint64>> SliceMatcher::newestOfAll(qint64 lowId, qint64 highId, int limit) const
{
    using Result = Expected<QList<qint64>>;
    QList<qint64> ids;
    if (!m_error.isEmpty())
        return Result::failure(m_error);
    std::tie(lowId, highId) = withinDays(lowId, highId);
    if (limit <= 0 || highId <= lowId || m_kind == Kind::Nothing)
        return ids;
    if (m_kind == Kind::Everything && m_appIds)
        return newestOfApps(lowId, highId, limit);

    // With an app, each row the text finds is checked against the app's ids (?6; NULL
    // for any app): the text's own index keeps the newest-first walk.
    if (m_kind == Kind::Everything || m_kind == Kind::Trigram) {
        auto rows = m_kind == Kind::Everything
            ? m_database.query("SELECT id FROM slice WHERE id >= ?1 AND id < ?2 ORDER BY id DESC LIMIT ?3")
            : m_phraseIsPartial
            ? m_database.query("SELECT slice_text_index.rowid FROM slice_text_index "
                               "JOIN slice_text ON slice_text.slice_id = slice_text_index.rowid "
                               "WHERE slice_text_index MATCH ?4 AND slice_text_index.rowid >= ?1 "
                               "AND slice_text_index.rowid < ?2 AND contains_folded(slice_text.folded, ?5) "
                               "AND (?6 IS NULL OR EXISTS (SELECT 1 FROM capture_window w "
                               "WHERE w.slice_id = slice_text_index.rowid "
                               "AND w.app_id IN (SELECT value FROM json_each(?6)))) "
                               "ORDER BY slice_text_index.rowid DESC LIMIT ?3")
            : m_database.query("SELECT rowid FROM slice_text_index WHERE slice_text_index MATCH ?4 "
                               "AND rowid >= ?1 AND rowid < ?2 "
                               "AND (?6 IS NULL OR EXISTS (SELECT 1 FROM capture_window w "
                               "WHERE w.slice_id = slice_text_index.rowid "
                               "AND w.app_id IN (SELECT value FROM json_each(?6)))) "
                               "ORDER BY rowid DESC LIMIT ?3");
        rows.bind(1, lowId).bind(2, highId).bind(3, limit);
        if (m_kind == Kind::Trigram)
            rows.bindUtf8(4, m_ftsPhrase);
        if (m_phraseIsPartial)
            rows.bindUtf8(5, m_folded);
        if (m_kind == Kind::Trigram && m_appIds)
            rows.bindUtf8(6, m_appIdsJson);
        while (rows.next())
            ids << rows.int64(0);
        return rows.ok() ? Result(ids) : Result::failure(rows.error());
    }

    const auto walked = forEachGramBlock(lowId, highId, [&](qint64 from, qint64 to) -> Expected<bool> {
        auto rows = m_database.query("SELECT slice_id FROM slice_text WHERE slice_id >= ?1 AND slice_id < ?2 "
                                     "AND contains_folded(folded, ?3) "
                                     "AND (?5 IS NULL OR EXISTS (SELECT 1 FROM capture_window w "
                                     "WHERE w.slice_id = slice_text.slice_id "
                                     "AND w.app_id IN (SELECT value FROM json_each(?5)))) "
                                     "ORDER BY slice_id DESC LIMIT ?4");
        rows.bind(1, from).bind(2, to).bindUtf8(3, m_folded).bind(4, limit - ids.size());
        if (m_appIds)
            rows.bindUtf8(5, m_appIdsJson);
        while (rows.next())
            ids << rows.int64(0);
        if (!rows.ok())
            return Expected<bool>::failure(rows.error());
        return ids.size() < limit;
    });
    return walked ? Result(ids) : Result::failure(walked.error());
}

Expected<qint64> SliceMatcher::countOfAll(qint64 lowId, qint64 highId) const
{
    using Result = Expected<qint64>;
    if (!m_error.isEmpty())
        return Result::failure(m_error);
    std::tie(lowId, highId) = withinDays(lowId, highId);
    if (highId <= lowId || m_kind == Kind::Nothing)
        return qint64(0);

    if (m_kind == Kind::Everything || m_kind == Kind::Trigram) {
        auto rows = m_kind == Kind::Everything
            ? (m_appIds ? m_database.query("SELECT count(*) FROM capture_window "
                                           "WHERE app_id IN (SELECT value FROM json_each(?5)) "
                                           "AND slice_id >= ?1 AND slice_id < ?2")
                        : m_database.query("SELECT count(*) FROM slice WHERE id >= ?1 AND id < ?2"))
            : m_phraseIsPartial
            ? m_database.query("SELECT count(*) FROM slice_text_index "
                               "JOIN slice_text ON slice_text.slice_id = slice_text_index.rowid "
                               "WHERE slice_text_index MATCH ?3 AND slice_text_index.rowid >= ?1 "
                               "AND slice_text_index.rowid < ?2 AND contains_folded(slice_text.folded, ?4) "
                               "AND (?5 IS NULL OR EXISTS (SELECT 1 FROM capture_window w "
                               "WHERE w.slice_id = slice_text_index.rowid "
                               "AND w.app_id IN (SELECT value FROM json_each(?5))))")
            : m_database.query("SELECT count(*) FROM slice_text_index WHERE slice_text_index MATCH ?3 "
                               "AND rowid >= ?1 AND rowid < ?2 "
                               "AND (?5 IS NULL OR EXISTS (SELECT 1 FROM capture_window w "
                               "WHERE w.slice_id = slice_text_index.rowid "
                               "AND w.app_id IN (SELECT value FROM json_each(?5))))");
        rows.bind(1, lowId).bind(2, highId);
        if (m_kind == Kind::Trigram)
            rows.bindUtf8(3, m_ftsPhrase);
        if (m_phraseIsPartial)
            rows.bindUtf8(4, m_folded);
        if (m_appIds)
            rows.bindUtf8(5, m_appIdsJson);
        if (!rows.next())
            return Result::failure(rows.ok() ? QStringLiteral("no count") : rows.error());
        return rows.int64(0);
    }

    qint64 total = 0;
    const auto walked = forEachGramBlock(lowId, highId, [&](qint64 from, qint64 to) -> Expected<bool> {
        auto rows = m_database.query("SELECT count(*) FROM slice_text WHERE slice_id >= ?1 AND slice_id < ?2 "
                                     "AND contains_folded(folded, ?3) "
                                     "AND (?4 IS NULL OR EXISTS (SELECT 1 FROM capture_window w "
                                     "WHERE w.slice_id = slice_text.slice_id "
                                     "AND w.app_id IN (SELECT value FROM json_each(?4))))");
        rows.bind(1, from).bind(2, to).bindUtf8(3, m_folded);
        if (m_appIds)
            rows.bindUtf8(4, m_appIdsJson);
        if (!rows.next())
            return Expected<bool>::failure(rows.error());
        total += rows.int64(0);
        return true;
    });
    return walked ? Result(total) : Result::failure(walked.error());
}

Expected<QList<qint64>> SliceMatcher::newestOfApps(qint64 lowId, qint64 highId, int limit) const
{
    using Result = Expected<QList<qint64>>;
    // One walk of the index per app id (usually one), merged: an IN over several ids
    // would sort all their captures first.
    QList<qint64> ids;
    for (const qint64 appId : *m_appIds) {
        auto rows = m_database.query("SELECT slice_id FROM capture_window WHERE app_id = ?3 "
                                     "AND slice_id >= ?1 AND slice_id < ?2 ORDER BY slice_id DESC LIMIT ?4");
        rows.bind(1, lowId).bind(2, highId).bind(3, appId).bind(4, limit);
        while (rows.next())
            ids << rows.int64(0);
        if (!rows.ok())
            return Result::failure(rows.error());
    }
    std::sort(ids.begin(), ids.end(), std::greater<qint64>());
    if (ids.size() > limit)
        ids.resize(limit);
    return ids;
}

} // namespace glintmere
