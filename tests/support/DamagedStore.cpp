#include "DamagedStore.h"

#include <QFile>

#include <sqlite3.h>

QString overwriteRootPage(const QString &storePath, const QString &table)
{
    sqlite3 *db = nullptr;
    qint64 pageSize = 0;
    qint64 rootPage = 0;
    if (sqlite3_open_v2(storePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db,
            "SELECT (SELECT page_size FROM pragma_page_size), rootpage FROM sqlite_schema WHERE name = ?1", -1,
            &statement, nullptr);
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(statement, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW) {
            pageSize = sqlite3_column_int64(statement, 0);
            rootPage = sqlite3_column_int64(statement, 1);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    if (pageSize <= 0 || rootPage <= 0)
        return QStringLiteral("no table %1 in %2").arg(table, storePath);
    QFile file(storePath);
    if (!file.open(QIODevice::ReadWrite) || !file.seek((rootPage - 1) * pageSize))
        return file.errorString();
    // A page type no b-tree page has, then noise.
    if (file.write(QByteArray(int(pageSize), char(0x7f))) != pageSize)
        return file.errorString();
    return {};
}
