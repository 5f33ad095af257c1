#include "StoreAudit.h"

#include "capture/ScreenCapture.h"
#include "recognition/RecognitionImage.h"
#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace glintmere;

namespace {

QString singleText(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        return QStringLiteral("(cannot run %1: %2)").arg(QString::fromUtf8(sql), QString::fromUtf8(sqlite3_errmsg(db)));
    SqliteStatement statement(raw);
    QStringList rows;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
        rows << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 0)));
    if (rc != SQLITE_DONE)
        rows << QStringLiteral("(error: %1)").arg(QString::fromUtf8(sqlite3_errmsg(db)));
    return rows.join(QLatin1Char(';'));
}

} // namespace

bool StoreAudit::fail(const QString &problem)
{
    m_problem = problem;
    return false;
}

bool StoreAudit::run()
{
    m_problem.clear();
    m_storedCaptures = 0;
    m_storedFiles.clear();
    m_captureFiles.clear();
    m_interruptedWrites.clear();
    return checkStore() && checkFiles();
}

bool StoreAudit::checkStore()
{
    const QString path = m_dataDir + QStringLiteral("/Glintmere.sqlite");
    if (!QFileInfo::exists(path))
        return true; // killed before the store was created
    auto opened = Database::open(path);
    if (!opened)
        return fail(QStringLiteral("the store does not open: ") + opened.error());
    sqlite3 *db = opened.value()->nativeHandle();

    const QString integrity = singleText(db, "PRAGMA integrity_check");
    if (integrity != QLatin1String("ok"))
        return fail(QStringLiteral("integrity_check: ") + integrity);
    const QString foreignKeys = singleText(db, "PRAGMA foreign_key_check");
    if (!foreignKeys.isEmpty())
        return fail(QStringLiteral("foreign_key_check: ") + foreignKeys);
    if (sqlite3_exec(db, "INSERT INTO line_index(line_index) VALUES('integrity-check')", nullptr, nullptr, nullptr)
        != SQLITE_OK)
        return fail(
            QStringLiteral("the search index does not match its text: ") + QString::fromUtf8(sqlite3_errmsg(db)));
    const QString withoutImage = singleText(
        db, "SELECT count(*) FROM slice WHERE id NOT IN (SELECT slice_id FROM screenshot WHERE uri IS NOT NULL)");
    if (withoutImage != QLatin1String("0"))
        return fail(withoutImage + QStringLiteral(" captures have no image location"));
    m_storedCaptures = singleText(db, "SELECT count(*) FROM slice").toLongLong();

    sqlite3_stmt *raw = nullptr;
    sqlite3_prepare_v2(db, "SELECT uri FROM screenshot", -1, &raw, nullptr);
    SqliteStatement uris(raw);
    while (sqlite3_step(uris.get()) == SQLITE_ROW) {
        const QString file = opened.value()->locations().resolvedFile(
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(uris.get(), 0))));
        if (!QFileInfo(file).isFile())
            return fail(QStringLiteral("a stored capture has no file: ") + file);
        if (!decodes(file))
            return fail(QStringLiteral("a stored capture's file does not decode: ") + file);
        m_storedFiles.insert(QFileInfo(file).fileName());
    }
    return true;
}

bool StoreAudit::checkFiles()
{
    const QDir captures(m_dataDir + QStringLiteral("/captures"));
    const QStringList names = captures.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (glintmere::isInterruptedCaptureWrite(name)) {
            m_interruptedWrites.insert(name);
            continue;
        }
        if (!name.endsWith(QLatin1String("_1.jpg")))
            return fail(QStringLiteral("a stray file in the captures folder: ") + name);
        if (!decodes(captures.filePath(name)))
            return fail(QStringLiteral("a partial capture file: ") + name);
        m_captureFiles.insert(name);
    }
    return true;
}

bool StoreAudit::decodes(const QString &path)
{
    const qint64 size = QFileInfo(path).size();
    if (m_checkedSizes.value(path, -1) == size)
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !decodeJpegForRecognition(file.readAll()))
        return false;
    m_checkedSizes.insert(path, size);
    return true;
}
