#include "YearReplay.h"

#include "store/CaptureIds.h"
#include "store/Database.h"
#include "store/LineRuns.h"
#include "store/ShortGramIndex.h"

namespace glintmere {

namespace {

// A word of letters alone, one of a million: what a line of one replay carries.
QString wordNumber(quint64 number)
{
    QString word = QStringLiteral("vq");
    for (quint64 k = number % 1'000'000 + 26 * 26; k > 0; k /= 26)
        word += QChar(u'a' + int(k % 26));
    return word;
}

// Secondary indexes the bulk load leaves out, rebuilt after it from their own
// definitions. line_by_hash stays: the run writer looks lines up by it.
constexpr const char *deferredIndexes[]
    = {"line_run_by_line", "line_run_by_end", "capture_window_by_app", "short_gram_by_block"};

QString exec(sqlite3 *db, const char *sql)
{
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? QString() : sqliteErrorText(db, rc);
}

} // namespace

Replay::Replay(const QList<std::pair<QString, Frames>> &sessions)
{
    for (const auto &[name, frames] : sessions) {
        QHash<QString, int> seen;
        for (const auto &frame : frames) {
            QSet<QString> once;
            for (const TextLine &line : frame)
                once.insert(line.text);
            for (const QString &text : std::as_const(once))
                ++seen[text];
        }
        for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
            if (it.value() * 2 >= frames.size())
                m_steady.insert(it.key());
        }
        for (const auto &frame : frames)
            m_frames.append({name, frame});
    }
}

QString Replay::wordOf(qint64 replay, const QString &text)
{
    return wordNumber(quint64(qHash(text, size_t(replay) * 2654435761u)));
}

std::pair<QString, QList<TextLine>> Replay::frame(qint64 index) const
{
    const qint64 replay = index / m_frames.size();
    const auto &[app, lines] = m_frames[index % m_frames.size()];
    QList<TextLine> varied = lines;
    for (TextLine &line : varied) {
        if (!m_steady.contains(line.text))
            line.text += QLatin1Char(' ') + wordOf(replay, line.text);
    }
    return {app, varied};
}

QString writeReplayedYear(const QString &path, const Replay &replay, qint64 captures,
    const std::function<qint64(qint64)> &secondOf, const std::function<void(qint64 written)> &progress)
{
    using namespace captureids;
    {
        // The schema, as the program makes it.
        auto made = Database::open(path);
        if (!made)
            return made.error();
    }
    sqlite3 *raw = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK)
        return sqliteErrorText(raw, sqlite3_errcode(raw));
    SqliteConnection db(raw);
    if (QString error = exec(raw,
            "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -524288; "
            "PRAGMA foreign_keys = OFF");
        !error.isEmpty())
        return error;
    QList<QByteArray> indexDefinitions;
    for (const char *name : deferredIndexes) {
        {
            sqlite3_stmt *statement = nullptr;
            sqlite3_prepare_v2(
                raw, "SELECT sql FROM sqlite_schema WHERE type = 'index' AND name = ?1", -1, &statement, nullptr);
            SqliteStatement definition(statement);
            sqlite3_bind_text(statement, 1, name, -1, SQLITE_STATIC);
            if (sqlite3_step(statement) != SQLITE_ROW)
                return QStringLiteral("no index %1 in the new store").arg(QLatin1String(name));
            indexDefinitions << reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        }
        if (QString error = exec(raw, QByteArray("DROP INDEX ").append(name).constData()); !error.isEmpty())
            return error;
    }

    // The text index gathers a day's lines in memory before it writes them as one
    // segment (a million bytes at a time otherwise, merged again and again); the
    // store's own setting comes back after the load.
    if (QString error = exec(raw, "INSERT INTO line_index (line_index, rank) VALUES ('hashsize', 268435456)");
        !error.isEmpty())
        return error;
    StatementCache cache(raw);
    const StatementSource sql = [&cache](const char *text) { return cache(text); };
    LineRunWriter writer;
    writer.deferRunEnds();
    QHash<QString, qint64> appIds;
    qint64 gramBlock = std::numeric_limits<qint64>::min();
    QSet<quint64> blockGrams;
    const auto recordGrams = [&]() -> QString {
        for (const quint64 gram : std::as_const(blockGrams)) {
            if (QString error = recordShortGram(sql, gram, gramBlock); !error.isEmpty())
                return error;
        }
        blockGrams.clear();
        return {};
    };
    constexpr qint64 perTransaction = 7200;
    for (qint64 i = 0; i < captures; ++i) {
        if (i % perTransaction == 0) {
            if (QString error = exec(raw, "BEGIN"); !error.isEmpty())
                return error;
        }
        const auto [app, lines] = replay.frame(i);
        const qint64 second = secondOf(i);
        const qint64 id = firstIdOfSecond(second);
        if (blockOfSecond(second) != gramBlock) {
            if (QString error = recordGrams(); !error.isEmpty())
                return error;
            gramBlock = blockOfSecond(second);
        }
        auto slice = sql("INSERT INTO slice (id, timestamp, monitor) VALUES (?1, ?2, 1)");
        if (!slice.bind(1, id).bind(2, second).run())
            return slice.error();
        auto screenshot = sql("INSERT INTO screenshot (slice_id, uri) VALUES (?1, ?2)");
        if (!screenshot.bind(1, id).bind(2, QStringLiteral("/captures/%1_1.jpg").arg(second)).run())
            return screenshot.error();
        if (QString error = writer.write(sql, id, lines, blockGrams); !error.isEmpty())
            return error;
        auto appId = appIds.constFind(app);
        if (appId == appIds.cend()) {
            auto added = sql("INSERT INTO app (instance, class) VALUES (?1, ?1) RETURNING id");
            if (!added.bind(1, app).next())
                return added.ok() ? QStringLiteral("no app id returned") : added.error();
            appId = appIds.insert(app, added.int64(0));
            if (!added.run())
                return added.error();
        }
        auto window = sql("INSERT INTO capture_window (slice_id, app_id, title) VALUES (?1, ?2, ?3)");
        if (!window.bind(1, id).bind(2, appId.value()).bind(3, app + QStringLiteral(" window")).run())
            return window.error();
        if ((i + 1) % perTransaction == 0 || i + 1 == captures) {
            if (i + 1 == captures) {
                if (QString error = recordGrams(); !error.isEmpty())
                    return error;
            }
            if (QString error = writer.finishRuns(sql); !error.isEmpty())
                return error;
            if (QString error = exec(raw, "COMMIT"); !error.isEmpty())
                return error;
            if (progress)
                progress(i + 1);
        }
    }
    cache = StatementCache(raw);
    if (QString error = exec(raw, "DELETE FROM line_index_config WHERE k = 'hashsize'"); !error.isEmpty())
        return error;
    if (progress)
        progress(-1);
    for (const QByteArray &definition : std::as_const(indexDefinitions)) {
        if (QString error = exec(raw, definition.constData()); !error.isEmpty())
            return error;
    }
    if (QString error = exec(raw, "PRAGMA journal_mode = WAL"); !error.isEmpty())
        return error;
    db.reset();
    if (progress)
        progress(-2);
    // The upkeep merges the text index as it would have between the saves.
    auto opened = Database::open(path);
    if (!opened)
        return opened.error();
    opened.value()->waitForUpkeep();
    return {};
}

} // namespace glintmere
