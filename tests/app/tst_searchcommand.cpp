#include "ProgramUnderTest.h"

#include "store/Database.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace glintmere;

// Runs the real executable against a store in a private HOME, as a script would.
class TestSearchCommand : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    QString storePath() const { return m_home.filePath(QStringLiteral(".local/share/Glintmere/Glintmere.sqlite")); }

    QProcess *run(const QStringList &args)
    {
        auto *process = new QProcess(this);
        QProcessEnvironment environment = privateHomeEnvironment(m_home.path());
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        process->setProcessEnvironment(environment);
        process->start(glintmereProgram(), QStringList {QStringLiteral("search")} + args);
        process->waitForFinished(60000);
        return process;
    }

private slots:
    void init()
    {
        QDir(m_home.path()).removeRecursively();
        QVERIFY(QDir().mkpath(QFileInfo(storePath()).path()));
    }

    void listsMatchesNewestFirst()
    {
        {
            auto db = Database::open(storePath());
            QVERIFY(db);
            QVERIFY(db.value()->writeCaptures({
                {QUrl::fromLocalFile("/c/1647250205_1.jpg"), 1647250205, {"Café menu"}},
                {QUrl::fromLocalFile("/c/1647250210_1.jpg"), 1647250210, {"nothing here"}},
                {QUrl::fromLocalFile("/c/1647250215_1.jpg"), 1647250215, {"CAFE \"quoted\" AND *"}},
            }));
        }
        QProcess *process = run({QStringLiteral("cafe")});
        QCOMPARE(process->exitCode(), 0);
        QCOMPARE(QString::fromUtf8(process->readAllStandardOutput()),
            "2022-03-14T09:30:15Z\t/c/1647250215_1.jpg\n"
            "2022-03-14T09:30:05Z\t/c/1647250205_1.jpg\n");

        // Query syntax is searched as text.
        process = run({QStringLiteral("\"quoted\" AND *")});
        QCOMPARE(process->exitCode(), 0);
        QCOMPARE(QString::fromUtf8(process->readAllStandardOutput()), "2022-03-14T09:30:15Z\t/c/1647250215_1.jpg\n");

        process = run({});
        QCOMPARE(process->exitCode(), 2);
    }

    // A store that opens but whose reads fail: the reason and a failure status, not
    // an empty list.
    void failedReadExitsWithTheReason_data()
    {
        QTest::addColumn<QByteArray>("damage");
        QTest::addColumn<QString>("searchText");
        QTest::newRow("image table gone") << QByteArray("DROP TABLE screenshot") << QStringLiteral("cafe");
        QTest::newRow("gram table gone") << QByteArray("DROP TABLE short_gram") << QStringLiteral("c");
    }
    void failedReadExitsWithTheReason()
    {
        QFETCH(QByteArray, damage);
        QFETCH(QString, searchText);
        {
            auto db = Database::open(storePath());
            QVERIFY(db);
            QVERIFY(
                db.value()->writeCaptures({{QUrl::fromLocalFile("/c/1647250205_1.jpg"), 1647250205, {"Café menu"}}}));
            QCOMPARE(
                sqlite3_exec(db.value()->nativeHandle(), damage.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        QProcess *process = run({searchText});
        QCOMPARE(process->exitCode(), 1);
        const QString error = QString::fromUtf8(process->readAllStandardError());
        QVERIFY2(error.startsWith("glintmere: reading the store failed: no such table"), qPrintable(error));
        QVERIFY(process->readAllStandardOutput().isEmpty());
    }

    void unusableStoreEndsTheProgram_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("sql");
        QTest::newRow("not a database") << QByteArray("plain text, not a store\n").repeated(100) << QByteArray();
        QTest::newRow("newer schema") << QByteArray() << QByteArray("PRAGMA user_version = 42");
    }
    void unusableStoreEndsTheProgram()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, sql);
        if (!content.isEmpty()) {
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        } else {
            sqlite3 *raw = nullptr;
            sqlite3_open(storePath().toUtf8().constData(), &raw);
            SqliteConnection db(raw);
            QCOMPARE(sqlite3_exec(db.get(), sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        QProcess *process = run({QStringLiteral("x")});
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 1);
        const QString error = QString::fromUtf8(process->readAllStandardError());
        QVERIFY2(error.startsWith("Persistence:89: Fatal error: Unresolved error "), qPrintable(error));
        QVERIFY(process->readAllStandardOutput().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSearchCommand)
#include "tst_searchcommand.moc"
