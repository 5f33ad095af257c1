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

// Long enough that the trigrams alone pick out the matching lines in practice.
constexpr qsizetype maxPhraseCodePoints = 64;
// Lines the trigram index may name before a search stops visiting only their runs and
// checks the runs of every block instead.
constexpr int fewLines = 2000;
// The newest line ids read from the index; older ones are checked by their text.
constexpr int candidateLimit = 20000;
// A search that must see every match of a span (a count, a filtered walk, which may
// find few) reads the runs of every matching line at once, when the index names at
// most this many lines and they have at most `runLimit` runs; else it checks the runs
// of each block it visits. A count spans a day or so; the captures of one app or
// monitor may have to be looked for through the whole record, where reading the lines
// costs far less than visiting every block.
constexpr int wholeCandidateLimit = 40000;
constexpr int filteredCandidateLimit = 400000;
constexpr qint64 runLimit = 1'000'000;
// A walk for more captures than this is as good as a count.
constexpr int exhaustiveLimit = 4096;
// Blocks such a walk visits one by one before it reads all the runs.
constexpr int blocksBeforeAllRuns = 8;
constexpr int blocksBeforeManyRuns = 64;

QByteArray jsonArrayOf(const QList<qint64> &ids)
{
    QByteArray json;
    json.reserve(ids.size() * 8 + 2);
    json += '[';
    for (const qint64 id : ids) {
        if (json.size() > 1)
            json += ',';
        json += QByteArray::number(id);
    }
    return json + ']';
}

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
        m_appIdsJson = jsonArrayOf(ids.value());
        // An app the record does not know has no captures.
        if (ids->isEmpty()) {
            m_kind = Kind::Nothing;
            return;
        }
    }
    const QString &searchText = search.text;
    // A monitor other than the primary has an index of its captures: walked, as an
    // app's are, rather than checked on what the rest finds (which, for a monitor with
    // few captures, is most of the record). Only an app without text walks its own index.
    m_monitorInWalk = m_monitor > 1 && !(searchText.isEmpty() && m_appIds);
    if (m_monitor > 1) {
        // A monitor the record has no capture of: nothing to walk.
        auto any = database.query("SELECT 1 FROM slice WHERE monitor = ?1 AND monitor <> 1 LIMIT 1");
        any.bind(1, qint64(m_monitor));
        const bool found = any.next();
        if (!any.ok()) {
            m_error = any.error();
            return;
        }
        if (!found) {
            m_kind = Kind::Nothing;
            return;
        }
    }
    if (searchText.isEmpty())
        return;
    const QString folded = foldText(searchText);
    // A text that folds to nothing (only marks or control characters) is in no tag.
    if (folded.isEmpty()) {
        m_kind = Kind::Nothing;
        return;
    }
    m_folded = folded.toUtf8();
    if (codePointCount(folded) < 3) {
        m_kind = Kind::ShortGram;
        return;
    }
    m_kind = Kind::Trigram;
    // The index keeps no positions: every trigram of the text is required and each
    // line found is checked against the whole text. A long text asks for the trigrams
    // of its start only (FTS5's time grows with the number of terms).
    const QList<uint> codes = folded.toUcs4();
    QSet<QString> seen;
    for (qsizetype i = 0; i + 3 <= qMin<qsizetype>(codes.size(), maxPhraseCodePoints); ++i) {
        const QString trigram = QString::fromUcs4(reinterpret_cast<const char32_t *>(codes.constData() + i), 3);
        if (seen.contains(trigram))
            continue;
        seen.insert(trigram);
        // Each a quoted string: the text is data, never query syntax.
        QByteArray escaped = trigram.toUtf8();
        escaped.replace('"', "\"\"");
        if (!m_ftsQuery.isEmpty())
            m_ftsQuery += " AND ";
        m_ftsQuery += '"' + escaped + '"';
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
    m_exhaustive = limit > exhaustiveLimit;
    if (m_monitor == 0 || m_monitorInWalk)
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
    m_exhaustive = true;
    if (m_monitor == 0 || m_monitorInWalk)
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

    if (m_kind == Kind::Everything) {
        auto rows = m_monitorInWalk ? m_database.query("SELECT id FROM slice WHERE monitor = ?4 AND monitor <> 1 "
                                                       "AND id >= ?1 AND id < ?2 ORDER BY id DESC LIMIT ?3")
                                    : m_database.query("SELECT id FROM slice WHERE id >= ?1 AND id < ?2 "
                                                       "ORDER BY id DESC LIMIT ?3");
        rows.bind(1, lowId).bind(2, highId).bind(3, limit);
        if (m_monitorInWalk)
            rows.bind(4, qint64(m_monitor));
        while (rows.next())
            ids << rows.int64(0);
        return rows.ok() ? Result(ids) : Result::failure(rows.error());
    }

    const auto walked
        = forEachBlock(lowId, highId, [&](qint64 from, qint64 to, const QList<Run> *runs) -> Expected<bool> {
              const auto found = matchesInBlock(from, to, runs);
              if (!found)
                  return Expected<bool>::failure(found.error());
              for (auto id = found->crbegin(); id != found->crend() && ids.size() < limit; ++id)
                  ids << *id;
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

    if (m_kind == Kind::Everything) {
        auto rows = m_appIds  ? m_database.query("SELECT count(*) FROM capture_window "
                                                  "WHERE app_id IN (SELECT value FROM json_each(?3)) "
                                                  "AND slice_id >= ?1 AND slice_id < ?2")
            : m_monitorInWalk ? m_database.query("SELECT count(*) FROM slice WHERE monitor = ?3 AND monitor <> 1 "
                                                 "AND id >= ?1 AND id < ?2")
                              : m_database.query("SELECT count(*) FROM slice WHERE id >= ?1 AND id < ?2");
        rows.bind(1, lowId).bind(2, highId);
        if (m_appIds)
            rows.bindUtf8(3, m_appIdsJson);
        else if (m_monitorInWalk)
            rows.bind(3, qint64(m_monitor));
        if (!rows.next())
            return Result::failure(rows.ok() ? QStringLiteral("no count") : rows.error());
        return rows.int64(0);
    }

    qint64 total = 0;
    const auto walked
        = forEachBlock(lowId, highId, [&](qint64 from, qint64 to, const QList<Run> *runs) -> Expected<bool> {
              const auto found = matchesInBlock(from, to, runs);
              if (!found)
                  return Expected<bool>::failure(found.error());
              total += found->size();
              return true;
          });
    return walked ? Result(total) : Result::failure(walked.error());
}

template <typename Visit> Expected<bool> SliceMatcher::forEachBlock(qint64 lowId, qint64 highId, Visit visit) const
{
    using namespace captureids;
    if (m_kind == Kind::ShortGram)
        return forEachGramBlock(lowId, highId, [&](qint64 from, qint64 to) { return visit(from, to, nullptr); });
    if (const QString error = findCandidates(); !error.isEmpty())
        return Expected<bool>::failure(error);
    // A walk that may have to see every match (a count, the captures of one app or
    // monitor) visits a few blocks first, which finds a page where matches are dense;
    // then, where the index names few enough lines, reads the runs of all of them. One
    // of an app or monitor that still has not found its page after more blocks reads
    // them from many more lines, as a walk through the whole record would cost more.
    const int readingsAllowed = m_appIds || m_monitorInWalk ? 2 : m_exhaustive ? 1 : 0;
    while (!m_runsByBlock) {
        const bool mayReadAll = m_allRunsReadings < readingsAllowed;
        const int blocksFirst = m_allRunsReadings == 0 ? blocksBeforeAllRuns : blocksBeforeManyRuns;
        int visited = 0;
        std::optional<qint64> unvisitedEnd;
        const auto walked = forEachStoredBlock(lowId, highId, [&](qint64 from, qint64 to) -> Expected<bool> {
            if (mayReadAll && visited == blocksFirst) {
                unvisitedEnd = to;
                return false;
            }
            ++visited;
            return visit(from, to, nullptr);
        });
        if (!walked || !unvisitedEnd)
            return walked;
        highId = *unvisitedEnd;
        if (const QString error = readAllMatchingRuns(); !error.isEmpty())
            return Expected<bool>::failure(error);
    }
    // Few lines: only the blocks their runs lie in.
    for (auto block = m_runsByBlock->upperBound(blockOfId(highId - 1)); block != m_runsByBlock->begin();) {
        --block;
        const qint64 from = qMax(lowId, firstIdOfBlock(block.key()));
        const qint64 to = qMin(highId, firstIdOfBlock(block.key() + 1));
        if (to <= from) {
            if (firstIdOfBlock(block.key() + 1) <= lowId)
                break;
            continue;
        }
        const auto more = visit(from, to, &block.value());
        if (!more || !more.value())
            return more;
    }
    return true;
}

template <typename Visit>
Expected<bool> SliceMatcher::forEachStoredBlock(qint64 lowId, qint64 highId, Visit visit) const
{
    using namespace captureids;
    while (highId > lowId) {
        // The newest capture below highId of the app or monitor asked for, through its
        // index: blocks without one are never read.
        std::optional<qint64> newestId;
        const auto take = [&](SqliteQuery &newest) {
            if (!newest.next())
                return newest.ok() ? QStringLiteral("no capture read") : newest.error();
            if (!newest.isNull(0))
                newestId = qMax(newestId.value_or(newest.int64(0)), newest.int64(0));
            return QString();
        };
        if (m_appIds) {
            for (const qint64 app : *m_appIds) {
                auto newest = m_database.query(
                    "SELECT max(slice_id) FROM capture_window WHERE app_id = ?3 AND slice_id >= ?1 AND slice_id < ?2");
                newest.bind(1, lowId).bind(2, highId).bind(3, app);
                if (const QString error = take(newest); !error.isEmpty())
                    return Expected<bool>::failure(error);
            }
        } else {
            auto newest = m_monitorInWalk ? m_database.query("SELECT max(id) FROM slice WHERE monitor = ?3 AND "
                                                             "monitor <> 1 AND id >= ?1 AND id < ?2")
                                          : m_database.query("SELECT max(id) FROM slice WHERE id >= ?1 AND id < ?2");
            newest.bind(1, lowId).bind(2, highId);
            if (m_monitorInWalk)
                newest.bind(3, qint64(m_monitor));
            if (const QString error = take(newest); !error.isEmpty())
                return Expected<bool>::failure(error);
        }
        if (!newestId)
            return true;
        const qint64 start = firstIdOfBlock(blockOfId(*newestId));
        const qint64 from = qMax(lowId, start);
        const qint64 to = qMin(highId, *newestId + 1);
        const auto more = visit(from, to);
        if (!more || !more.value())
            return more;
        highId = start;
    }
    return true;
}

QString SliceMatcher::findCandidates() const
{
    if (m_candidatesRead)
        return {};
    auto lines
        = m_database.query("SELECT rowid FROM line_index WHERE line_index MATCH ?1 ORDER BY rowid DESC LIMIT ?2");
    lines.bindUtf8(1, m_ftsQuery).bind(2, candidateLimit);
    QList<qint64> found;
    while (lines.next())
        found << lines.int64(0);
    if (!lines.ok())
        return lines.error();
    m_candidatesRead = true;
    m_candidatesComplete = found.size() < candidateLimit;
    m_candidatesFrom = found.isEmpty() ? 0 : found.last();
    m_candidates = QSet<qint64>(found.cbegin(), found.cend());
    if (!m_candidatesComplete || found.size() > fewLines)
        return {};
    m_allRunsReadings = 2;
    return readRunsOfLines(found);
}

QString SliceMatcher::readAllMatchingRuns() const
{
    const int limit = m_allRunsReadings == 0 ? wholeCandidateLimit : filteredCandidateLimit;
    ++m_allRunsReadings;
    QList<qint64> named;
    {
        auto lines
            = m_database.query("SELECT rowid FROM line_index WHERE line_index MATCH ?1 ORDER BY rowid DESC LIMIT ?2");
        lines.bindUtf8(1, m_ftsQuery).bind(2, limit + 1);
        while (lines.next())
            named << lines.int64(0);
        if (!lines.ok())
            return lines.error();
    }
    if (named.size() > limit)
        return {};
    m_candidates = QSet<qint64>(named.cbegin(), named.cend());
    m_candidatesComplete = true;
    return readRunsOfLines(named);
}

QString SliceMatcher::readRunsOfLines(const QList<qint64> &named) const
{
    // Every line named is checked here, at once: no line is read again by its text.
    QList<qint64> matching;
    {
        auto texts = m_database.query("SELECT id, text FROM line WHERE id IN (SELECT value FROM json_each(?1))");
        texts.bindUtf8(1, jsonArrayOf(named));
        while (texts.next()) {
            const bool matches = foldText(texts.text(1)).toUtf8().contains(m_folded);
            m_lineMatches.insert(texts.int64(0), matches);
            if (matches)
                matching << texts.int64(0);
        }
        if (!texts.ok())
            return texts.error();
    }
    QMap<qint64, QList<Run>> runsByBlock;
    qint64 runs = 0;
    auto read
        = m_database.query("SELECT first_id, last_id FROM line_run WHERE line_id IN (SELECT value FROM json_each(?1))");
    read.bindUtf8(1, jsonArrayOf(matching));
    while (read.next()) {
        if (++runs > runLimit)
            return {};
        runsByBlock[captureids::blockOfId(read.int64(1))] << Run {read.int64(0), read.int64(1)};
    }
    if (!read.ok())
        return read.error();
    m_runsByBlock = std::move(runsByBlock);
    return {};
}

QString SliceMatcher::checkLinesOfBlock(const QList<std::pair<qint64, Run>> &runs) const
{
    if (m_kind != Kind::Trigram || m_candidatesComplete)
        return {};
    // Lines older than the candidates read: those of the block not known yet.
    QList<qint64> unknown;
    for (const auto &[line, run] : runs) {
        if (line < m_candidatesFrom && !m_lineMatches.contains(line))
            unknown << line;
    }
    std::sort(unknown.begin(), unknown.end());
    unknown.erase(std::unique(unknown.begin(), unknown.end()), unknown.end());
    // A block's new lines have neighbouring ids (lines are numbered as they come): the
    // index is asked once for each close group of them, and only what it names is read.
    constexpr qint64 groupGap = 4096;
    constexpr qsizetype smallGroup = 8;
    for (qsizetype start = 0; start < unknown.size();) {
        qsizetype end = start + 1;
        while (end < unknown.size() && unknown[end] - unknown[end - 1] <= groupGap)
            ++end;
        if (end - start >= smallGroup) {
            QSet<qint64> named;
            auto lines = m_database.query(
                "SELECT rowid FROM line_index WHERE line_index MATCH ?1 AND rowid >= ?2 AND rowid <= ?3");
            lines.bindUtf8(1, m_ftsQuery).bind(2, unknown[start]).bind(3, unknown[end - 1]);
            while (lines.next())
                named.insert(lines.int64(0));
            if (!lines.ok())
                return lines.error();
            for (qsizetype i = start; i < end; ++i) {
                if (!named.contains(unknown[i]))
                    m_lineMatches.insert(unknown[i], false);
            }
        }
        start = end;
    }
    return {};
}

Expected<bool> SliceMatcher::lineMatches(qint64 id) const
{
    if (const auto known = m_lineMatches.constFind(id); known != m_lineMatches.cend())
        return known.value();
    bool matches = false;
    // Lines the index does not name cannot hold the text.
    const bool named
        = m_kind != Kind::Trigram || m_candidates.contains(id) || (!m_candidatesComplete && id < m_candidatesFrom);
    if (named) {
        auto line = m_database.query("SELECT text FROM line WHERE id = ?1");
        line.bind(1, id);
        if (line.next())
            matches = foldText(line.text(0)).toUtf8().contains(m_folded);
        if (!line.ok())
            return Expected<bool>::failure(line.error());
    }
    m_lineMatches.insert(id, matches);
    return matches;
}

Expected<QList<qint64>> SliceMatcher::matchesInBlock(qint64 from, qint64 to, const QList<Run> *runs) const
{
    using Result = Expected<QList<qint64>>;
    using namespace captureids;
    QList<qint64> ids;
    {
        auto stored = m_appIds ? m_database.query("SELECT slice_id FROM capture_window "
                                                  "WHERE app_id IN (SELECT value FROM json_each(?3)) "
                                                  "AND slice_id >= ?1 AND slice_id < ?2 ORDER BY slice_id")
            : m_monitorInWalk  ? m_database.query("SELECT id FROM slice WHERE monitor = ?3 AND monitor <> 1 "
                                                   "AND id >= ?1 AND id < ?2 ORDER BY id")
                               : m_database.query("SELECT id FROM slice WHERE id >= ?1 AND id < ?2 ORDER BY id");
        stored.bind(1, from).bind(2, to);
        if (m_appIds)
            stored.bindUtf8(3, m_appIdsJson);
        else if (m_monitorInWalk)
            stored.bind(3, qint64(m_monitor));
        while (stored.next())
            ids << stored.int64(0);
        if (!stored.ok())
            return Result::failure(stored.error());
    }
    if (m_appIds && m_monitorInWalk && !ids.isEmpty()) {
        const auto kept = m_database.idsOfMonitor(ids, m_monitor);
        if (!kept)
            return kept;
        ids = kept.value();
    }
    if (ids.isEmpty())
        return ids;
    QList<Run> found;
    if (!runs) {
        QList<std::pair<qint64, Run>> all;
        {
            auto read = m_database.query("SELECT line_id, first_id, last_id FROM line_run "
                                         "WHERE last_id >= ?1 AND last_id < ?2 AND first_id < ?3");
            read.bind(1, from).bind(2, firstIdOfBlock(blockOfId(from) + 1)).bind(3, to);
            while (read.next())
                all.append({read.int64(0), Run {read.int64(1), read.int64(2)}});
            if (!read.ok())
                return Result::failure(read.error());
        }
        if (const QString error = checkLinesOfBlock(all); !error.isEmpty())
            return Result::failure(error);
        for (const auto &[line, run] : std::as_const(all)) {
            const auto matches = lineMatches(line);
            if (!matches)
                return Result::failure(matches.error());
            if (matches.value())
                found << run;
        }
        runs = &found;
    }
    QList<bool> held(ids.size(), false);
    for (const Run &run : *runs) {
        for (auto id = std::lower_bound(ids.cbegin(), ids.cend(), run.first); id != ids.cend() && *id <= run.last; ++id)
            held[id - ids.cbegin()] = true;
    }
    QList<qint64> matching;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (held[i])
            matching << ids[i];
    }
    return matching;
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
