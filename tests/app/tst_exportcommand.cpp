#include "ProgramUnderTest.h"

#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace glintmere;

// Runs the real executable, as a script would: its progress and the export's own
// lines are muted, so a failure must reach standard error with its reason.
class TestExportCommand : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    QString dataDir() const { return m_home.filePath(QStringLiteral(".local/share/Glintmere")); }

    QProcess *run(const QStringList &args)
    {
        auto *process = new QProcess(this);
        QProcessEnvironment environment = privateHomeEnvironment(m_home.path());
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        process->setProcessEnvironment(environment);
        process->start(glintmereProgram(), QStringList {QStringLiteral("export")} + args);
        process->waitForFinished(120000);
        return process;
    }

private slots:
    void failureSaysWhy()
    {
        QVERIFY(QDir().mkpath(dataDir()));
        // Two captures whose files hold nothing a decoder can read.
        QList<CaptureRecord> captures;
        for (qint64 second : {1647250205, 1647250210}) {
            const QString path = m_home.filePath(QStringLiteral("%1_1.jpg").arg(second));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            captures.append({QUrl::fromLocalFile(path), second, {}});
        }
        {
            auto db = Database::open(dataDir() + QStringLiteral("/Glintmere.sqlite"));
            QVERIFY2(db, qPrintable(db.error()));
            QVERIFY(db.value()->writeCaptures(captures));
        }
        QProcess *process = run({QStringLiteral("2022-03-14")});
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 1);
        const QStringList errors = QString::fromUtf8(process->readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(!errors.isEmpty());
        QCOMPARE(errors.last(),
            QStringLiteral(
                "glintmere: Unable to write the background movie: none of the 2 capture images can be read"));
        QVERIFY(process->readAllStandardOutput().isEmpty());
    }

    // Monitor 1's captures unless another is named: two unreadable files of monitor 1
    // and three of monitor 2 say which were taken.
    void exportsTheMonitorAsked_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");
        QTest::newRow("the primary by default")
            << QStringList() << 1
            << "glintmere: Unable to write the background movie: none of the 2 capture images can be read";
        QTest::newRow("monitor 2") << QStringList {"--monitor", "2"} << 1
                                   << "glintmere: Unable to write the background movie: none of the 3 capture images "
                                      "can be read";
        QTest::newRow("a monitor without captures") << QStringList {
            "--monitor", "3"} << 1 << "glintmere: There are no captures on 2022-03-14 (monitor 3) to export";
        QTest::newRow("no number") << QStringList {"--monitor", "left"} << 2
                                   << "glintmere export: invalid monitor: left, expected a number from 1";
        QTest::newRow("zero") << QStringList {"--monitor", "0"} << 2
                              << "glintmere export: invalid monitor: 0, expected a number from 1";
    }
    void exportsTheMonitorAsked()
    {
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        QTemporaryDir home;
        m_home.swap(home);
        QVERIFY(QDir().mkpath(dataDir()));
        QList<CaptureRecord> captures;
        for (int monitor : {1, 2}) {
            for (qint64 second : {1647250205, 1647250210, 1647250215}) {
                if (monitor == 1 && second == 1647250215)
                    continue;
                const QString path = m_home.filePath(QStringLiteral("%1_%2.jpg").arg(second).arg(monitor));
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                CaptureRecord capture {QUrl::fromLocalFile(path), second, {}};
                capture.monitor = monitor;
                captures << capture;
            }
        }
        {
            auto db = Database::open(dataDir() + QStringLiteral("/Glintmere.sqlite"));
            QVERIFY2(db, qPrintable(db.error()));
            QVERIFY(db.value()->writeCaptures(captures));
        }
        QProcess *process = run(options + QStringList {QStringLiteral("2022-03-14")});
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), exitCode);
        const QStringList errors = QString::fromUtf8(process->readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(!errors.isEmpty());
        QCOMPARE(errors.last(), error);
    }

    // A store that opens but cannot give the day's captures: the read's reason, not
    // "no captures".
    void unreadableStoreSaysWhy()
    {
        QVERIFY(QDir().mkpath(dataDir()));
        {
            auto db = Database::open(dataDir() + QStringLiteral("/Glintmere.sqlite"));
            QVERIFY2(db, qPrintable(db.error()));
            QVERIFY(db.value()->writeCaptures(
                {{QUrl::fromLocalFile(m_home.filePath("1647250205_1.jpg")), 1647250205, {}}}));
            QCOMPARE(sqlite3_exec(db.value()->nativeHandle(), "DROP TABLE screenshot", nullptr, nullptr, nullptr),
                SQLITE_OK);
        }
        QProcess *process = run({QStringLiteral("2022-03-14")});
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 1);
        const QStringList errors = QString::fromUtf8(process->readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(!errors.isEmpty());
        QVERIFY2(errors.last().startsWith(QStringLiteral(
                     "glintmere: The captures of 2022-03-14 cannot be read from the store: no such table")),
            qPrintable(errors.last()));
        QVERIFY(process->readAllStandardOutput().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestExportCommand)
#include "tst_exportcommand.moc"
