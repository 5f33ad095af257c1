#include "store/LineMigration.h"

#include "store/CaptureIds.h"
#include "store/LineRuns.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <cstdio>

namespace glintmere {

namespace {

// Standard error, not standard output: a command's output (JSON, a capture's text)
// must stay whole when its store is migrated first.
void say(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

QString failure(sqlite3 *db, const QString &step, const QString &error, std::optional<qint64> lastId)
{
    const int code = sqlite3_extended_errcode(db) & 0xff;
    QString where;
    if (lastId) {
        where = QStringLiteral(" (after the capture of %1)")
                    .arg(QDateTime::fromSecsSinceEpoch(captureids::secondOfId(*lastId)).toString(Qt::ISODate));
    }
    if (code == SQLITE_FULL)
        return QStringLiteral("The disk is full: the store's text could not be moved to its new layout%1, and the "
                              "store is left as it was (%2)")
            .arg(where, error);
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        return QStringLiteral("The store is damaged: %1 could not be read%2 (%3); it is left as it was")
            .arg(step, where, error);
    return QStringLiteral("The store's text could not be moved to its new layout%1: %2").arg(where, error);
}

} // namespace

QString moveTagsToLineRuns(sqlite3 *db, const MigrationProgress &progress)
{
    StatementCache cache(db);
    const StatementSource sql = [&cache](const char *text) { return cache(text); };
    qint64 total = 0;
    {
        auto count = sql("SELECT count(*) FROM slice");
        if (!count.next())
            return failure(db, QStringLiteral("the list of captures"), count.error(), std::nullopt);
        total = count.int64(0);
    }
    QElapsedTimer sinceSaid;
    sinceSaid.start();
    if (total > 0)
        say(QStringLiteral("Moving the text of %1 captures to the store's new layout…").arg(total));

    LineRunWriter writer;
    // One transaction, read by nobody else before it commits: each run's end is
    // written once.
    writer.deferRunEnds();
    qint64 done = 0;
    std::optional<qint64> current;
    QList<TextLine> lines;
    QSet<quint64> grams; // recorded already: the old store's blocks hold every gram
    const auto flush = [&]() -> QString {
        if (!current)
            return {};
        QString error = writer.write(sql, *current, lines, grams);
        grams.clear();
        lines.clear();
        return error;
    };
    {
        auto tags = sql("SELECT s.id, t.text, t.x, t.y, t.width, t.height FROM slice s "
                        "LEFT JOIN tag t ON t.slice_id = s.id ORDER BY s.id, t.ordinal");
        while (tags.next()) {
            const qint64 id = tags.int64(0);
            if (id != current) {
                if (QString error = flush(); !error.isEmpty())
                    return failure(db, QStringLiteral("the captures' lines"), error, current);
                current = id;
                ++done;
                if (progress && (done % 256 == 0 || done == total))
                    progress(done, total);
                if (sinceSaid.elapsed() >= 2000) {
                    say(QStringLiteral("Moving the text: %1 of %2 captures").arg(done).arg(total));
                    sinceSaid.restart();
                }
            }
            if (tags.isNull(1))
                continue;
            QRect box;
            if (!tags.isNull(2) && !tags.isNull(3) && !tags.isNull(4) && !tags.isNull(5))
                box = QRect(int(tags.int64(2)), int(tags.int64(3)), int(tags.int64(4)), int(tags.int64(5)));
            lines << TextLine {tags.text(1), box};
        }
        if (!tags.ok())
            return failure(db, QStringLiteral("the captures' lines"), tags.error(), current);
    }
    if (QString error = flush(); !error.isEmpty())
        return failure(db, QStringLiteral("the captures' lines"), error, current);
    if (QString error = writer.finishRuns(sql); !error.isEmpty())
        return failure(db, QStringLiteral("the captures' lines"), error, current);
    if (progress)
        progress(done, total);
    const int rc = sqlite3_exec(
        db, "DROP TABLE slice_text_index; DROP TABLE slice_text; DROP TABLE tag;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return failure(db, QStringLiteral("the old text tables"), sqliteErrorText(db, rc), std::nullopt);
    if (total > 0)
        say(QStringLiteral("Moved the text of %1 captures.").arg(done));
    return {};
}

} // namespace glintmere
