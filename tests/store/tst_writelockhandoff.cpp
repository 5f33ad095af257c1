// The write lock handed from a background writer to the saving connection: a save
// waiting for it goes as soon as the lock is free, gives up after its limit, and a
// background writer that yields lets it go first.
#include "StoreFixture.h"

#include "store/WriteLockHandoff.h"

#include <QTest>

#include <thread>

using namespace glintmere;

namespace {

SqliteConnection openConnection(const QString &path)
{
    sqlite3 *raw = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    return SqliteConnection(raw);
}

} // namespace

class TestWriteLockHandoff : public QObject
{
    Q_OBJECT

private slots:
    void aWaitingSaveGoesOnceTheLockIsFree_data()
    {
        QTest::addColumn<bool>("released");
        QTest::addColumn<int>("expected");
        QTest::newRow("the holder commits and says so") << true << SQLITE_OK;
        QTest::newRow("the holder keeps the lock past the limit") << false << SQLITE_BUSY;
    }
    void aWaitingSaveGoesOnceTheLockIsFree()
    {
        QFETCH(bool, released);
        QFETCH(int, expected);
        StoreFixture fixture;
        QVERIFY(fixture.open()); // creates the store in WAL mode
        SqliteConnection holder = openConnection(fixture.path());
        SqliteConnection saver = openConnection(fixture.path());
        WriteLockHandoff handoff;
        // Long enough for a loaded machine to reach the release, short for the other row.
        handoff.install(saver.get(), std::chrono::milliseconds(released ? 60000 : 100));
        QCOMPARE(sqlite3_exec(holder.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

        int result = -1;
        std::thread save([&] { result = sqlite3_exec(saver.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); });
        if (released) {
            QTRY_VERIFY(handoff.foregroundWaiting());
            QCOMPARE(sqlite3_exec(holder.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
            handoff.released();
            // The background writer's next transaction comes after the save's.
            handoff.yieldToForeground(std::chrono::milliseconds(60000));
        }
        save.join();
        QCOMPARE(result, expected);
        QVERIFY(!handoff.foregroundWaiting());
        if (result == SQLITE_OK) {
            QCOMPARE(sqlite3_exec(holder.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_BUSY);
            QCOMPARE(sqlite3_exec(saver.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        } else {
            QCOMPARE(sqlite3_exec(holder.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        }
    }
};

QTEST_GUILESS_MAIN(TestWriteLockHandoff)
#include "tst_writelockhandoff.moc"
