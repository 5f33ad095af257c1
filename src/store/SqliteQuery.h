#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

#include <sqlite3.h>

namespace glintmere {

class StoreDamage;

struct SqliteConnectionCloser
{
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
struct SqliteStatementFinalizer
{
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using SqliteConnection = std::unique_ptr<sqlite3, SqliteConnectionCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteStatementFinalizer>;

// One use of a prepared statement: bind, step, read columns. The statement stays
// compiled in its owner's cache; this resets it and clears its bindings when it ends.
// Errors are kept, not thrown: after a failed step ok() is false and error() says why.
class SqliteQuery
{
public:
    // `statement` may be null when preparing failed; `prepareError` then says why.
    // A failure that means damage is noted in `damage`, where given.
    SqliteQuery(sqlite3 *db, sqlite3_stmt *statement, QString prepareError = {}, StoreDamage *damage = nullptr);
    ~SqliteQuery();
    SqliteQuery(const SqliteQuery &) = delete;
    SqliteQuery &operator=(const SqliteQuery &) = delete;

    SqliteQuery &bind(int index, qint64 value);
    SqliteQuery &bind(int index, const QString &text);
    SqliteQuery &bindUtf8(int index, const QByteArray &utf8);

    // Steps once: true while a row is there; false at the end or on an error.
    bool next();
    // Steps to the end (statements without rows); true when that succeeded.
    bool run();

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    int resultCode() const { return m_resultCode; }

    qint64 int64(int column) const { return sqlite3_column_int64(m_statement, column); }
    bool isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    QString text(int column) const;

private:
    void fail(int resultCode);

    sqlite3 *m_db;
    sqlite3_stmt *m_statement;
    StoreDamage *m_damage = nullptr;
    QString m_error;
    int m_resultCode = SQLITE_OK;
};

// The error text of a connection's last failure, with its extended result code.
QString sqliteErrorText(sqlite3 *db, int resultCode);

// A background worker's own connection to the store at `path`: extended result codes,
// a busy timeout of `busyTimeoutMs`, and commits as the saving connection's
// (secure_delete FAST, synchronous NORMAL: a deletion's files are removed only after
// its log is synced, by removeListedFiles). `openResult` gets the result of opening;
// the connection comes back even when that failed, holding the error's text.
SqliteConnection openWorkerConnection(const QString &path, int busyTimeoutMs, int *openResult);

} // namespace glintmere
