#include "store/StoreSalvage.h"

#include "store/CaptureIds.h"
#include "store/SqliteQuery.h"

#include <QHash>

#include <algorithm>

#include <limits>

namespace glintmere {

namespace {

constexpr qint64 lowestKey = std::numeric_limits<qint64>::min();
constexpr qint64 highestKey = std::numeric_limits<qint64>::max();

// One table as the salvage reads it: rows of keys from ?1 to before ?2, in key order,
// the key first.
struct TableWalk
{
    const char *range;
    const char *probe; // the first key from ?1 on
    std::function<void(sqlite3_stmt *)> take;
};

class Salvager
{
public:
    Salvager(sqlite3 *db, StoreSalvage &salvage)
        : m_db(db)
        , m_salvage(salvage)
    {
    }

    SalvagedCapture &capture(qint64 id)
    {
        SalvagedCapture &found = m_captures[id];
        found.id = id;
        found.second = captureids::secondOfId(id);
        return found;
    }

    // Reads keys [from, to); returns false at a damaged page, with `last` the last key read.
    bool readRange(const TableWalk &walk, qint64 from, qint64 to, std::optional<qint64> &last)
    {
        sqlite3_stmt *raw = nullptr;
        if (sqlite3_prepare_v2(m_db, walk.range, -1, &raw, nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw);
            return false;
        }
        const SqliteStatement statement(raw);
        sqlite3_bind_int64(raw, 1, from);
        sqlite3_bind_int64(raw, 2, to);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
            walk.take(raw);
            last = sqlite3_column_int64(raw, 0);
        }
        return rc == SQLITE_DONE;
    }

    // Whether the first key from `key` on can be reached; `none` when there is none.
    bool probe(const TableWalk &walk, qint64 key, bool &none)
    {
        sqlite3_stmt *raw = nullptr;
        if (sqlite3_prepare_v2(m_db, walk.probe, -1, &raw, nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw);
            return false;
        }
        const SqliteStatement statement(raw);
        sqlite3_bind_int64(raw, 1, key);
        const int rc = sqlite3_step(raw);
        none = rc == SQLITE_DONE;
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    }

    // Walks a whole table; after a damaged stretch, the next key that can be reached is
    // found by probing ever further ahead and then halving back.
    void walk(const char *table, const TableWalk &walk)
    {
        qint64 from = lowestKey;
        for (;;) {
            std::optional<qint64> last;
            if (readRange(walk, from, highestKey, last))
                return;
            m_salvage.problems << QStringLiteral("%1: a damaged stretch after key %2")
                                      .arg(QLatin1String(table))
                                      .arg(last ? *last : from);
            qint64 failing = last ? *last : from;
            if (failing == highestKey)
                return;
            bool none = false; // nothing beyond: the binary search below still looks before it
            qint64 step = 1;
            qint64 reachable = failing;
            for (;;) {
                reachable = failing > highestKey - step ? highestKey : failing + step;
                if (probe(walk, reachable, none))
                    break;
                if (reachable == highestKey)
                    return;
                failing = reachable;
                step = step > highestKey / 2 ? highestKey : step * 2;
            }
            // Keys may span the whole signed range: distances are taken unsigned.
            while (quint64(reachable) - quint64(failing) > 1) {
                const qint64 middle = qint64(quint64(failing) + (quint64(reachable) - quint64(failing)) / 2);
                bool middleNone = false;
                if (probe(walk, middle, middleNone))
                    reachable = middle;
                else
                    failing = middle;
            }
            from = reachable;
        }
    }

    // A small table of text keys, read in one statement as far as it can be.
    QStringList readList(const char *table, const char *sql)
    {
        QStringList values;
        sqlite3_stmt *raw = nullptr;
        // A store older than the table, or one whose schema is unreadable (said by the
        // walks), has no list to read.
        if (sqlite3_prepare_v2(m_db, sql, -1, &raw, nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw);
            return values;
        }
        const SqliteStatement statement(raw);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
            if (const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(raw, 0)))
                values << QString::fromUtf8(text);
        }
        if (rc != SQLITE_DONE)
            m_salvage.problems << QStringLiteral("%1: %2").arg(QLatin1String(table), sqliteErrorText(m_db, rc));
        return values;
    }

    // A capture's window as its row names it; the app's names come from the app table.
    void noteWindow(qint64 id, qint64 appId, const QString &title)
    {
        capture(id).window.title = title;
        m_appOfCapture.insert(id, appId);
    }
    void noteApp(qint64 appId, const QString &instance, const QString &appClass)
    {
        m_apps.insert(appId, {instance, appClass});
    }

    // Lines kept once with their runs (schema version 6): a run names the first and
    // last capture that hold the line; the captures between come from the slice walk.
    void noteLine(qint64 id, const QString &text) { m_lineTexts.insert(id, text); }
    void noteRun(qint64 line, qint64 first, qint64 last, qint64 ordinal, const QRect &box)
    {
        m_runs.append({line, first, last, ordinal, box});
    }

    void finish(const QList<qint64> &knownSeconds)
    {
        // A run's ends are captures. So is a capture file's capture (its second's first
        // place) within a run: every capture between a run's ends held its line.
        for (const LineRun &run : std::as_const(m_runs)) {
            capture(run.first);
            capture(run.last);
        }
        for (const qint64 second : knownSeconds) {
            if (second <= -captureids::secondLimit || second >= captureids::secondLimit)
                continue;
            const qint64 id = captureids::firstIdOfSecond(second);
            if (m_captures.contains(id))
                continue;
            for (const LineRun &run : std::as_const(m_runs)) {
                if (run.first <= id && id <= run.last) {
                    capture(id);
                    break;
                }
            }
        }
        QList<qint64> ids = m_captures.keys();
        for (const LineRun &run : std::as_const(m_runs)) {
            const auto text = m_lineTexts.constFind(run.line);
            if (text == m_lineTexts.cend())
                continue;
            for (auto id = std::lower_bound(ids.cbegin(), ids.cend(), run.first); id != ids.cend() && *id <= run.last;
                 ++id) {
                SalvagedCapture &capture = m_captures[*id];
                capture.tags.insert(run.ordinal, text.value());
                if (!run.box.isEmpty())
                    capture.boxes.insert(run.ordinal, run.box);
            }
        }
        for (auto it = m_appOfCapture.cbegin(); it != m_appOfCapture.cend(); ++it) {
            const auto app = m_apps.value(it.value());
            CaptureWindow &window = m_captures[it.key()].window;
            window.appInstance = app.first;
            window.appClass = app.second;
        }
        for (auto it = m_captures.begin(); it != m_captures.end(); ++it) {
            m_salvage.tagCount += it->tags.size();
            m_salvage.captures << *it;
        }
    }

private:
    sqlite3 *m_db;
    StoreSalvage &m_salvage;
    QMap<qint64, SalvagedCapture> m_captures;
    QHash<qint64, qint64> m_appOfCapture;
    QHash<qint64, std::pair<QString, QString>> m_apps;
    struct LineRun
    {
        qint64 line, first, last, ordinal;
        QRect box;
    };
    QHash<qint64, QString> m_lineTexts;
    QList<LineRun> m_runs;
};

} // namespace

StoreSalvage salvageStore(const QString &path, const QList<qint64> &knownSeconds)
{
    StoreSalvage salvage;
    sqlite3 *raw = nullptr;
    // Read-only: the damaged file is kept exactly as it was.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const SqliteConnection db(raw);
    if (rc != SQLITE_OK) {
        salvage.problems << sqliteErrorText(db.get(), rc);
        return salvage;
    }
    Salvager salvager(db.get(), salvage);
    // Each capture's monitor came with schema version 6.
    const bool monitorsKept = [&] {
        sqlite3_stmt *probe = nullptr;
        const int prepared = sqlite3_prepare_v2(db.get(), "SELECT monitor FROM slice", -1, &probe, nullptr);
        sqlite3_finalize(probe);
        return prepared == SQLITE_OK;
    }();
    const TableWalk slices {
        monitorsKept ? "SELECT id, monitor FROM slice WHERE id >= ?1 AND id < ?2 ORDER BY id"
                     : "SELECT id FROM slice WHERE id >= ?1 AND id < ?2 ORDER BY id",
        "SELECT id FROM slice WHERE id >= ?1 ORDER BY id LIMIT 1",
        [&](sqlite3_stmt *row) {
            SalvagedCapture &capture = salvager.capture(sqlite3_column_int64(row, 0));
            if (monitorsKept && sqlite3_column_type(row, 1) == SQLITE_INTEGER && sqlite3_column_int64(row, 1) >= 1)
                capture.monitor = sqlite3_column_int(row, 1);
        },
    };
    const TableWalk screenshots {
        "SELECT slice_id, uri FROM screenshot WHERE slice_id >= ?1 AND slice_id < ?2 ORDER BY slice_id",
        "SELECT slice_id FROM screenshot WHERE slice_id >= ?1 ORDER BY slice_id LIMIT 1",
        [&](sqlite3_stmt *row) {
            const auto *uri = reinterpret_cast<const char *>(sqlite3_column_text(row, 1));
            if (uri)
                salvager.capture(sqlite3_column_int64(row, 0)).url = QUrl(QString::fromUtf8(uri), QUrl::StrictMode);
        },
    };
    // Lines' boxes came with schema version 3; an older store's tags have none.
    const bool tagsHaveBoxes = [&] {
        sqlite3_stmt *probe = nullptr;
        const int prepared = sqlite3_prepare_v2(db.get(), "SELECT x, y, width, height FROM tag", -1, &probe, nullptr);
        sqlite3_finalize(probe);
        return prepared == SQLITE_OK;
    }();
    const TableWalk tags {
        tagsHaveBoxes
            ? "SELECT slice_id, ordinal, text, x, y, width, height FROM tag WHERE slice_id >= ?1 AND slice_id "
              "< ?2 ORDER BY slice_id, ordinal"
            : "SELECT slice_id, ordinal, text FROM tag WHERE slice_id >= ?1 AND slice_id < ?2 ORDER BY "
              "slice_id, ordinal",
        "SELECT slice_id FROM tag WHERE slice_id >= ?1 ORDER BY slice_id LIMIT 1",
        [&](sqlite3_stmt *row) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(row, 2));
            if (!text)
                return;
            SalvagedCapture &capture = salvager.capture(sqlite3_column_int64(row, 0));
            const qint64 ordinal = sqlite3_column_int64(row, 1);
            capture.tags.insert(ordinal, QString::fromUtf8(text));
            if (tagsHaveBoxes && sqlite3_column_type(row, 3) != SQLITE_NULL) {
                const QRect box(sqlite3_column_int(row, 3), sqlite3_column_int(row, 4), sqlite3_column_int(row, 5),
                    sqlite3_column_int(row, 6));
                if (!box.isEmpty())
                    capture.boxes.insert(ordinal, box);
            }
        },
    };
    // Windows came with schema version 5.
    const bool windowsKept = [&] {
        sqlite3_stmt *probe = nullptr;
        const int prepared
            = sqlite3_prepare_v2(db.get(), "SELECT slice_id, app_id, title FROM capture_window", -1, &probe, nullptr);
        sqlite3_finalize(probe);
        return prepared == SQLITE_OK;
    }();
    const auto text = [](sqlite3_stmt *row, int column) {
        return QString::fromUtf8(
            static_cast<const char *>(sqlite3_column_blob(row, column)), sqlite3_column_bytes(row, column));
    };
    const TableWalk windows {
        "SELECT slice_id, app_id, title FROM capture_window WHERE slice_id >= ?1 AND slice_id < ?2 ORDER BY slice_id",
        "SELECT slice_id FROM capture_window WHERE slice_id >= ?1 ORDER BY slice_id LIMIT 1",
        [&](sqlite3_stmt *row) {
            salvager.noteWindow(sqlite3_column_int64(row, 0), sqlite3_column_int64(row, 1), text(row, 2));
        },
    };
    const TableWalk apps {
        "SELECT id, instance, class FROM app WHERE id >= ?1 AND id < ?2 ORDER BY id",
        "SELECT id FROM app WHERE id >= ?1 ORDER BY id LIMIT 1",
        [&](sqlite3_stmt *row) { salvager.noteApp(sqlite3_column_int64(row, 0), text(row, 1), text(row, 2)); },
    };
    // Since schema version 6 the lines are kept once, with their runs.
    const bool linesKeptOnce = [&] {
        sqlite3_stmt *probe = nullptr;
        const int prepared = sqlite3_prepare_v2(db.get(), "SELECT line_id FROM line_run", -1, &probe, nullptr);
        sqlite3_finalize(probe);
        return prepared == SQLITE_OK;
    }();
    const TableWalk lines {
        "SELECT id, text FROM line WHERE id >= ?1 AND id < ?2 ORDER BY id",
        "SELECT id FROM line WHERE id >= ?1 ORDER BY id LIMIT 1",
        [&](sqlite3_stmt *row) { salvager.noteLine(sqlite3_column_int64(row, 0), text(row, 1)); },
    };
    const TableWalk runs {
        "SELECT rowid, line_id, first_id, last_id, ordinal, x, y, width, height FROM line_run "
        "WHERE rowid >= ?1 AND rowid < ?2 ORDER BY rowid",
        "SELECT rowid FROM line_run WHERE rowid >= ?1 ORDER BY rowid LIMIT 1",
        [&](sqlite3_stmt *row) {
            QRect box;
            if (sqlite3_column_type(row, 5) != SQLITE_NULL)
                box = QRect(sqlite3_column_int(row, 5), sqlite3_column_int(row, 6), sqlite3_column_int(row, 7),
                    sqlite3_column_int(row, 8));
            salvager.noteRun(sqlite3_column_int64(row, 1), sqlite3_column_int64(row, 2), sqlite3_column_int64(row, 3),
                sqlite3_column_int64(row, 4), box);
        },
    };
    // The runs over one second's captures end in its block; with their lines' texts.
    const TableWalk runsOfSecond {
        "SELECT r.rowid, r.line_id, r.first_id, r.last_id, r.ordinal, r.x, r.y, r.width, r.height, l.text "
        "FROM line_run r JOIN line l ON l.id = r.line_id "
        "WHERE r.last_id >= ?1 AND r.last_id < (((?1 >> 20) + 1) << 20) AND r.first_id < ?2",
        "",
        [&](sqlite3_stmt *row) {
            runs.take(row);
            salvager.noteLine(sqlite3_column_int64(row, 1), text(row, 9));
        },
    };
    QList<std::pair<const char *, const TableWalk *>> tables = {{"slice", &slices}, {"screenshot", &screenshots}};
    if (!linesKeptOnce)
        tables.append({"tag", &tags});
    if (windowsKept)
        tables.append({"capture_window", &windows});
    for (const auto &[name, walk] : std::as_const(tables))
        salvager.walk(name, *walk);
    if (windowsKept)
        salvager.walk("app", apps);
    if (linesKeptOnce) {
        salvager.walk("line", lines);
        salvager.walk("line_run", runs);
    }
    salvage.complete = salvage.problems.isEmpty();
    // Rows of the capture files' seconds, one lookup each: a walk can step over a
    // readable page that lies between two damaged ones.
    for (const qint64 second : knownSeconds) {
        if (second <= -captureids::secondLimit || second >= captureids::secondLimit)
            continue;
        const qint64 first = captureids::firstIdOfSecond(second);
        for (const auto &[name, walk] : std::as_const(tables)) {
            std::optional<qint64> last;
            salvager.readRange(*walk, first, first + captureids::capturesPerSecond, last);
        }
        if (linesKeptOnce) {
            std::optional<qint64> last;
            salvager.readRange(runsOfSecond, first, first + captureids::capturesPerSecond, last);
        }
    }
    salvage.segmentsToRewrite = salvager.readList("segment_rewrite", "SELECT name FROM segment_rewrite");
    salvage.removedFiles = salvager.readList("removed_file", "SELECT path FROM removed_file");
    salvager.finish(knownSeconds);
    return salvage;
}

} // namespace glintmere
