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
            "2022-03-14T09:30:15Z\t/c/1647250215_1.jpg\t\t\n"
            "2022-03-14T09:30:05Z\t/c/1647250205_1.jpg\t\t\n");

        // Query syntax is searched as text.
        process = run({QStringLiteral("\"quoted\" AND *")});
        QCOMPARE(process->exitCode(), 0);
        QCOMPARE(
            QString::fromUtf8(process->readAllStandardOutput()), "2022-03-14T09:30:15Z\t/c/1647250215_1.jpg\t\t\n");

        process = run({});
        QCOMPARE(process->exitCode(), 2);
    }

    // The app and the days narrow the search, given as options or as words of the
    // text; app and title are printed escaped, so that a title can neither drive the
    // terminal nor break the columns.
    void filtersByAppAndDays_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error"); // how standard error starts
        const QString browser = "2022-03-14T09:30:05Z\t/c/1647250205_1.jpg\tfirefox\tMenu — Mozilla Firefox\n";
        const QString terminal
            = "2022-03-15T09:30:10Z\t/c/1647336610_1.jpg\tXTerm\tevil\\x1b]0;pwn\\x07\\x09tab\\x0aline\\u{202E}\n";
        const QString unknown = "2022-03-16T09:30:15Z\t/c/1647423015_1.jpg\t\t\n";
        QTest::newRow("all") << QStringList {"cafe"} << 0 << unknown + terminal + browser << "";
        QTest::newRow("--app") << QStringList {"cafe", "--app", "firefox"} << 0 << browser << "";
        QTest::newRow("--app=, other case") << QStringList {"--app=XTERM", "cafe"} << 0 << terminal << "";
        QTest::newRow("app: in the text, instance") << QStringList {"app:navigator cafe"} << 0 << browser << "";
        QTest::newRow("every capture of an app") << QStringList {"", "--app", "firefox"} << 0 << browser << "";
        QTest::newRow("--from") << QStringList {"cafe", "--from", "2022-03-15"} << 0 << unknown + terminal << "";
        QTest::newRow("one day") << QStringList {"cafe", "--to", "2022-03-15", "--from", "2022-03-15"} << 0 << terminal
                                 << "";
        QTest::newRow("days in the text") << QStringList {"to:2022-03-14 cafe"} << 0 << browser << "";
        QTest::newRow("no such app") << QStringList {"cafe", "--app", "nope"} << 0 << ""
                                     << "glintmere: no capture of an app named \"nope\" (apps in the record: firefox, "
                                        "XTerm)";
        QTest::newRow("app name as SQL") << QStringList {"cafe", "--app", "x' OR 1=1 --"} << 0 << ""
                                         << "glintmere: no capture of an app named \"x' OR 1=1 --\"";
        QTest::newRow("no date") << QStringList {"cafe", "--from", "2022-13-01"} << 2 << ""
                                 << "glintmere search: --from takes a day";
        QTest::newRow("days reversed") << QStringList {"cafe", "--from", "2022-03-16", "--to", "2022-03-14"} << 2 << ""
                                       << "glintmere search: the days end";
        QTest::newRow("no value") << QStringList {"cafe", "--app"} << 2 << ""
                                  << "glintmere search: option '--app' needs a value";
    }
    void filtersByAppAndDays()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, error);
        {
            auto db = Database::open(storePath());
            QVERIFY(db);
            CaptureRecord browser {QUrl::fromLocalFile("/c/1647250205_1.jpg"), 1647250205, {"Café menu"}};
            browser.window = {"Navigator", "firefox", "Menu — Mozilla Firefox"};
            CaptureRecord terminal {QUrl::fromLocalFile("/c/1647336610_1.jpg"), 1647336610, {"cafe again"}};
            terminal.window = {"xterm", "XTerm", "evil\x1b]0;pwn\x07\ttab\nline\u202e"};
            const CaptureRecord unknown {QUrl::fromLocalFile("/c/1647423015_1.jpg"), 1647423015, {"cafe third"}};
            QVERIFY(db.value()->writeCaptures({browser, terminal, unknown}));
        }
        QProcess *process = run(args);
        const QString errors = QString::fromUtf8(process->readAllStandardError());
        QCOMPARE(process->exitCode(), exitCode);
        QCOMPARE(QString::fromUtf8(process->readAllStandardOutput()), output);
        QVERIFY2(error.isEmpty() ? errors.isEmpty() : errors.startsWith(error), qPrintable(errors));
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
