#include "store/SqliteQuery.h"

#include "store/StoreDamage.h"

namespace glintmere {

SqliteQuery::SqliteQuery(sqlite3 *db, sqlite3_stmt *statement, QString prepareError, StoreDamage *damage)
    : m_db(db)
    , m_statement(statement)
    , m_damage(damage)
    , m_error(std::move(prepareError))
{
    if (!m_statement && m_error.isEmpty())
        m_error = QStringLiteral("statement not prepared");
    if (!m_statement)
        m_resultCode = SQLITE_ERROR;
}

SqliteQuery::~SqliteQuery()
{
    if (m_statement) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
}

SqliteQuery &SqliteQuery::bind(int index, qint64 value)
{
    if (m_statement)
        sqlite3_bind_int64(m_statement, index, value);
    return *this;
}

SqliteQuery &SqliteQuery::bind(int index, const QString &text)
{
    return bindUtf8(index, text.toUtf8());
}

SqliteQuery &SqliteQuery::bindUtf8(int index, const QByteArray &utf8)
{
    if (m_statement)
        sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    return *this;
}

bool SqliteQuery::next()
{
    if (!m_statement || !ok())
        return false;
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        fail(rc);
    return false;
}

bool SqliteQuery::run()
{
    while (next()) { }
    return ok();
}

QString SqliteQuery::text(int column) const
{
    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
}

void SqliteQuery::fail(int resultCode)
{
    m_resultCode = resultCode;
    m_error = sqliteErrorText(m_db, resultCode);
    if (m_damage)
        m_damage->note(resultCode, m_error);
}

QString sqliteErrorText(sqlite3 *db, int resultCode)
{
    const char *message = db ? sqlite3_errmsg(db) : sqlite3_errstr(resultCode);
    return QStringLiteral("%1 (SQLite error %2)").arg(QString::fromUtf8(message)).arg(resultCode);
}

SqliteConnection openWorkerConnection(const QString &path, int busyTimeoutMs, int *openResult)
{
    sqlite3 *raw = nullptr;
    *openResult
        = sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    SqliteConnection db(raw);
    sqlite3_busy_timeout(db.get(), busyTimeoutMs);
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_exec(db.get(), "PRAGMA secure_delete = FAST; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    return db;
}

} // namespace glintmere
