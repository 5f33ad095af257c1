#include "ProgramUnderTest.h"

#include "app/DeleteSpan.h"
#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace glintmere;

// `glintmere delete`, run as a user or a script would, against a store in a private HOME.
class TestDeleteCommand : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    QString dataDir() const { return m_home.filePath(QStringLiteral(".local/share/Glintmere")); }
    QString storePath() const { return dataDir() + QStringLiteral("/Glintmere.sqlite"); }
    QString fileOf(qint64 second) const { return dataDir() + QStringLiteral("/captures/%1_1.jpg").arg(second); }

    struct Run
    {
        int exitCode = -1;
        QString output;
        QString errors;
    };
    Run run(const QStringList &args)
    {
        QProcess process;
        QProcessEnvironment environment = privateHomeEnvironment(m_home.path());
        process.setProcessEnvironment(environment);
        process.start(glintmereProgram(), QStringList {QStringLiteral("delete")} + args);
        process.waitForFinished(60000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
    }

    // Captures with their files, as the program writes them.
    void store(const QList<qint64> &seconds)
    {
        QVERIFY(QDir().mkpath(dataDir() + QStringLiteral("/captures")));
        auto db = Database::open(storePath());
        QVERIFY(db);
        QList<CaptureRecord> records;
        for (const qint64 second : seconds) {
            QFile file(fileOf(second));
            QVERIFY(file.open(QIODevice::WriteOnly));
            records << CaptureRecord {
                QUrl::fromLocalFile(fileOf(second)), second, {QStringLiteral("line %1").arg(second)}};
        }
        QVERIFY(db.value()->writeCaptures(records));
    }

    qsizetype stored()
    {
        auto db = Database::open(storePath());
        return db ? db.value()->slicesPage({}, std::nullopt, 1000).value().size() : -1;
    }

private slots:
    void init()
    {
        QDir(m_home.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_home.path()));
    }

    void spans_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("seconds"); // as a span to delete; -1: refused
        QTest::addColumn<qint64>("duration"); // as any duration (an archive's age); -1: refused
        QTest::newRow("minutes") << "5m" << qint64(300) << qint64(300);
        QTest::newRow("hour") << "1h" << qint64(3600) << qint64(3600);
        QTest::newRow("days") << "2d" << qint64(172800) << qint64(172800);
        QTest::newRow("seconds") << "30s" << qint64(30) << qint64(30);
        QTest::newRow("zero") << "0m" << qint64(-1) << qint64(0);
        QTest::newRow("zero seconds") << "0s" << qint64(-1) << qint64(0);
        QTest::newRow("no unit") << "5" << qint64(-1) << qint64(-1);
        QTest::newRow("no number") << "m" << qint64(-1) << qint64(-1);
        QTest::newRow("sign") << "+5m" << qint64(-1) << qint64(-1);
        QTest::newRow("negative") << "-5m" << qint64(-1) << qint64(-1);
        QTest::newRow("negative zero") << "-0s" << qint64(-1) << qint64(-1);
        QTest::newRow("space") << "5 m" << qint64(-1) << qint64(-1);
        QTest::newRow("upper case unit") << "5M" << qint64(-1) << qint64(-1);
        QTest::newRow("other digits") << QString::fromUtf8("٥m") << qint64(-1) << qint64(-1);
        QTest::newRow("beyond a thousand years") << "9999999999999999d" << qint64(-1) << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1) << qint64(-1);
    }
    void spans()
    {
        QFETCH(QString, text);
        QFETCH(qint64, seconds);
        QFETCH(qint64, duration);
        QCOMPARE(parseDeleteSpan(text).value_or(-1), seconds);
        QCOMPARE(parseDuration(text).value_or(-1), duration);
    }

    // Bad input is refused with a clear message and deletes nothing.
    void badInputDeletesNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing") << QStringList() << "missing argument";
        QTest::newRow("--last alone") << QStringList {"--last"} << "missing argument";
        QTest::newRow("bad duration") << QStringList {"--last", "5x"} << "is not a duration";
        QTest::newRow("bad date") << QStringList {"2024-13-01"} << "is not a date";
        QTest::newRow("word") << QStringList {"yesterday"} << "is not a date";
        QTest::newRow("two dates") << QStringList {"2024-01-01", "2024-01-02"} << "too many arguments";
    }
    void badInputDeletesNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        store({now - 60});
        const Run result = run(args);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.errors.contains(message), qPrintable(result.errors));
        QCOMPARE(stored(), 1);
        QVERIFY(QFile::exists(fileOf(now - 60)));
    }

    void deletesAndSaysHowMany_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("deleted");
        // Captures 30 minutes, 2 hours and 3 days old.
        QTest::newRow("last hour") << QStringList {"--last", "1h"} << 1;
        QTest::newRow("last 5 minutes") << QStringList {"--last", "5m"} << 0;
        QTest::newRow("last 4 days") << QStringList {"--last", "4d"} << 3;
        QTest::newRow("three days ago") << QStringList {QDate::currentDate().addDays(-3).toString(Qt::ISODate)} << 1;
    }
    void deletesAndSaysHowMany()
    {
        QFETCH(QStringList, args);
        QFETCH(int, deleted);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Noon three days ago, so that the day is the same whatever the time now.
        const qint64 threeDaysAgo = QDateTime(QDate::currentDate().addDays(-3), QTime(12, 0)).toSecsSinceEpoch();
        const QList<qint64> seconds {now - 1800, now - 7200, threeDaysAgo};
        store(seconds);
        const Run result = run(args);
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.output.contains(QStringLiteral("Deleted %1 captures").arg(deleted)), qPrintable(result.output));
        QCOMPARE(stored(), 3 - deleted);
        int files = 0;
        for (const qint64 second : seconds)
            files += QFile::exists(fileOf(second));
        QCOMPARE(files, 3 - deleted);
    }
};

QTEST_GUILESS_MAIN(TestDeleteCommand)
#include "tst_deletecommand.moc"
