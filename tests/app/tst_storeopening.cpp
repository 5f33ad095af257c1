// The window's store opens on its store thread: an older store migrates there while a
// window says so and how far it has come; a store that cannot be opened says why and
// leaves no thread behind.
#include "app/StoreOpening.h"
#include "store/Persistence.h"
#include "store/StoreSchema.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

using namespace glintmere;

namespace {

int userVersion(const QString &path)
{
    sqlite3 *raw = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const SqliteConnection db(raw);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db.get(), "PRAGMA user_version", -1, &statement, nullptr);
    const SqliteStatement version(statement);
    return sqlite3_step(version.get()) == SQLITE_ROW ? sqlite3_column_int(version.get(), 0) : -1;
}

} // namespace

class TestStoreOpening : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { PersistenceController::closeShared(); }

    // A store of an older version migrates on the store thread, which keeps the store's
    // work; the window says so as soon as the migration starts. A new store opens
    // without a word.
    void anOlderStoreMigratesOnTheStoreThreadWithItsProgressShown_data()
    {
        QTest::addColumn<bool>("older");
        QTest::newRow("an older store") << true;
        QTest::newRow("a new store") << false;
    }
    void anOlderStoreMigratesOnTheStoreThreadWithItsProgressShown()
    {
        QFETCH(bool, older);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Glintmere.sqlite"));
        if (older) {
            const QDir source(QStringLiteral(GLINTMERE_STORE_FIXTURES "/store-v4"));
            for (const QString &name : {QStringLiteral("Glintmere.sqlite"), QStringLiteral("Glintmere.sqlite-wal")})
                QVERIFY(QFile::copy(source.filePath(name), dir.filePath(name)));
        }
        StoreOpening opening(std::chrono::hours(1));
        const auto opened = opening.open(path);
        QVERIFY2(opened, qPrintable(opened.error()));
        PersistenceController *store = opened.value();
        QVERIFY(store->hasStoreThread());
        QVERIFY(store->thread() != QThread::currentThread());
        QCOMPARE(opening.wasShown(), older);
        QCOMPARE(opening.percent(), older ? 100 : -1);
        QCOMPARE(store->reader().slicesPage({}, std::nullopt, 10).value().size(), older ? 3 : 0);
        QCOMPARE(&PersistenceController::shared(), store);
        PersistenceController::closeShared();
        QCOMPARE(userVersion(path), currentSchemaVersion);
    }

    void aStoreThatCannotBeOpenedSaysWhyAndLeavesNothingRunning()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Glintmere.sqlite"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'x'));
        file.close();
        StoreOpening opening(std::chrono::hours(1));
        const auto opened = opening.open(path);
        QVERIFY(!opened);
        QVERIFY(!opened.error().isEmpty());
        QVERIFY(!opening.wasShown());
        // Nothing was kept: the next opening tries again.
        QVERIFY(QFile::remove(path));
        const auto again = opening.open(path);
        QVERIFY2(again, qPrintable(again.error()));
        QVERIFY(again.value()->hasStoreThread());
    }
};

QTEST_MAIN(TestStoreOpening)
#include "tst_storeopening.moc"
