#include "ProgramUnderTest.h"

#include "store/Database.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace glintmere;

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// The JSON Lines of a command's output, each a JSON object; a line that is none fails.
QList<QJsonObject> jsonLines(const QByteArray &out)
{
    QList<QJsonObject> objects;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject()) {
            qWarning() << "not a JSON object:" << line;
            return {};
        }
        objects << document.object();
    }
    return objects;
}

} // namespace

// `search --json`, `text` and `days` as scripts run them: the real executable over a
// store in a private HOME, local time 5:30 ahead of UTC.
class TestRecordCommands : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    QString storePath() const { return m_home.filePath(".local/share/Glintmere/Glintmere.sqlite"); }

    Run run(const QStringList &args)
    {
        QProcess process;
        QProcessEnvironment environment = privateHomeEnvironment(m_home.path());
        environment.insert("TZ", "IST-5:30");
        process.setProcessEnvironment(environment);
        process.start(glintmereProgram(), args);
        process.waitForFinished(60000);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            QString::fromUtf8(process.readAllStandardError())};
    }

private slots:
    void init()
    {
        QDir(m_home.path()).removeRecursively();
        QVERIFY(QDir().mkpath(QFileInfo(storePath()).path()));
        auto db = Database::open(storePath());
        QVERIFY(db);
        // 2022-03-14 09:30:05Z and 09:30:15Z, and one of the second monitor the next local day.
        QVERIFY(db.value()->writeCaptures({
            {QUrl::fromLocalFile("/c/1647250205_1.jpg"), 1647250205, {"Café menu", "", "soup of the day"},
                {QRect(1, 2, 30, 10), QRect(), QRect(1, 40, 50, 10)}},
            {QUrl::fromLocalFile("/c/1647250215_1.jpg"), 1647250215, {"CAFE open"}, {}, false,
                {"Navigator", "firefox", "Café \x1b[31mopen"}},
            {QUrl::fromLocalFile("/c/1647300000_2.jpg"), 1647300000, {"late cafe"}, {}, false, {}, 2},
        }));
    }

    void searchWritesJsonLines()
    {
        const Run searched = run({"search", "--json", "cafe"});
        QCOMPARE(searched.exitCode, 0);
        const QList<QJsonObject> found = jsonLines(searched.out);
        QCOMPARE(found.size(), 3);
        const QJsonObject &oldest = found.last();
        QCOMPARE(oldest.value("id").toDouble(), 1647250205.0 * 1024);
        QCOMPARE(oldest.value("time").toString(), "2022-03-14T15:00:05+05:30");
        QCOMPARE(oldest.value("file").toString(), "/c/1647250205_1.jpg");
        QCOMPARE(oldest.value("app"), QJsonValue(QJsonValue::Null));
        QCOMPARE(oldest.value("title"), QJsonValue(QJsonValue::Null));
        QCOMPARE(oldest.value("monitor").toInt(), 1);
        QCOMPARE(found.first().value("monitor").toInt(), 2);
        QCOMPARE(oldest.value("matches").toArray(),
            (QJsonArray {QJsonObject {
                {"text", "Café menu"}, {"box", QJsonObject {{"x", 1}, {"y", 2}, {"width", 30}, {"height", 10}}}}}));
        QCOMPARE(found[1].value("matches").toArray().first().toObject().value("box"), QJsonValue(QJsonValue::Null));
        // The window in front, where known; its control characters escaped by JSON.
        QCOMPARE(found[1].value("app").toString(), "firefox");
        QCOMPARE(found[1].value("title").toString(), "Café \x1b[31mopen");
        QVERIFY(!searched.out.contains('\x1b'));
        // The plain form: time, file, app and title, the last two empty where unknown.
        QCOMPARE(
            QString::fromUtf8(run({"search", "soup"}).out), "2022-03-14T15:00:05+05:30\t/c/1647250205_1.jpg\t\t\n");
        QCOMPARE(QString::fromUtf8(run({"search", "open", "--app", "Navigator"}).out),
            "2022-03-14T15:00:15+05:30\t/c/1647250215_1.jpg\tfirefox\tCafé \\x1b[31mopen\n");
    }

    // What the screen gave is never written raw: control characters and broken UTF-8
    // arrive escaped or replaced, each line stays one valid UTF-8 JSON object.
    void hostileTextIsEscaped()
    {
        {
            auto db = Database::open(storePath());
            QVERIFY(db);
            QCOMPARE(sqlite3_exec(db.value()->nativeHandle(),
                         "UPDATE line SET text = CAST(X'636166651b5b33316d0a0d7fc285e280a8ff' AS TEXT) "
                         "WHERE text = 'CAFE open'",
                         nullptr, nullptr, nullptr),
                SQLITE_OK);
        }
        const QString time = "2022-03-14T09:30:15Z";
        for (const QStringList &args :
            {QStringList {"text", "--json", time}, QStringList {"search", "--json", "cafe"}}) {
            const Run ran = run(args);
            QCOMPARE(ran.exitCode, 0);
            QVERIFY(!ran.out.isEmpty());
            QVERIFY(ran.out.endsWith('\n'));
            for (const char byte : ran.out) {
                const auto value = static_cast<unsigned char>(byte);
                QVERIFY2((value >= 0x20 || value == '\n') && value != 0x7f && value != 0xff,
                    qPrintable(QString::number(value, 16)));
            }
            QVERIFY(!ran.out.contains("\xc2\x85") && !ran.out.contains("\xe2\x80\xa8"));
            auto decoder = QStringDecoder(QStringDecoder::Utf8);
            const QString decoded = decoder(ran.out);
            QVERIFY(!decoder.hasError());
            QVERIFY2(decoded.contains(R"(\u001b[31m\n\r\u007f\u0085\u2028)"), qPrintable(decoded));
            QCOMPARE(jsonLines(ran.out).size(), args.first() == "text" ? 1 : 3);
        }
    }

    // The lines of the capture taken then, joined as "Copy text" joins them; a time as
    // search prints it, in UTC, or local without an offset.
    void textPrintsTheCaptureLines_data()
    {
        QTest::addColumn<QString>("time");
        QTest::newRow("as search prints it") << "2022-03-14T15:00:05+05:30";
        QTest::newRow("UTC") << "2022-03-14T09:30:05Z";
        QTest::newRow("local") << "2022-03-14T15:00:05";
        QTest::newRow("local with a space") << "2022-03-14 15:00:05";
        QTest::newRow("a fraction") << "2022-03-14T09:30:05.900Z";
    }
    void textPrintsTheCaptureLines()
    {
        QFETCH(QString, time);
        const Run text = run({"text", time});
        QVERIFY2(text.exitCode == 0, qPrintable(text.err));
        QCOMPARE(QString::fromUtf8(text.out), "Café menu\n\nsoup of the day\n");

        const QList<QJsonObject> json = jsonLines(run({"text", "--json", time}).out);
        QCOMPARE(json.size(), 1);
        QCOMPARE(json.first().value("text").toString(), "Café menu\n\nsoup of the day");
        QCOMPARE(json.first().value("lines").toArray().size(), 3);
        QCOMPARE(json.first().value("lines").toArray()[1].toObject().value("box"), QJsonValue(QJsonValue::Null));
    }

    // With several monitors, a time names a capture of each: --monitor picks one, and
    // without it the primary's is given, else the lowest monitor's taken then.
    void textOfAMonitor_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString late = QStringLiteral("2022-03-14T23:20:00Z"); // only monitor 2's then
        const QString early = QStringLiteral("2022-03-14T09:30:05Z"); // only monitor 1's
        QTest::newRow("the only monitor then") << QStringList {"text", late} << 0 << "late cafe\n"
                                               << "";
        QTest::newRow("that monitor") << QStringList {"text", "--monitor", "2", late} << 0 << "late cafe\n"
                                      << "";
        QTest::newRow("the primary") << QStringList {"text", "--monitor=1", early} << 0
                                     << "Café menu\n\nsoup of the day\n"
                                     << "";
        QTest::newRow("none of that monitor")
            << QStringList {"text", "--monitor", "1", late} << 1 << ""
            << "glintmere text: no capture of monitor 1 was taken at 2022-03-15T04:50:00+05:30";
        QTest::newRow("not a monitor") << QStringList {"text", "--monitor", "0", late} << 2 << ""
                                       << "glintmere text: invalid monitor: 0, expected a number from 1";
        QTest::newRow("export, not a monitor") << QStringList {"export", "--monitor", "two", "2022-03-14"} << 2 << ""
                                               << "glintmere export: invalid monitor: two, expected a number from 1";
    }
    void textOfAMonitor()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run text = run(args);
        QCOMPARE(text.exitCode, exitCode);
        QCOMPARE(QString::fromUtf8(text.out), out);
        QVERIFY2(text.err.contains(err), qPrintable(text.err));
    }

    void textWithoutACapture_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("between captures")
            << "2022-03-14T09:30:10Z" << 1
            << "glintmere text: no capture was taken at 2022-03-14T15:00:10+05:30 (the nearest: "
               "2022-03-14T15:00:05+05:30, 2022-03-14T15:00:15+05:30)\n";
        QTest::newRow("after the last")
            << "2030-01-01T00:00:00Z" << 1
            << "glintmere text: no capture was taken at 2030-01-01T05:30:00+05:30 (the nearest: "
               "2022-03-15T04:50:00+05:30)\n";
        QTest::newRow("a day alone") << "2022-03-14" << 2 << "glintmere text: '2022-03-14' is not a time";
        QTest::newRow("words") << "yesterday noon" << 2 << "glintmere text: 'yesterday noon' is not a time";
        QTest::newRow("no such day") << "2022-02-30T10:00:00" << 2 << "is not a time";
    }
    void textWithoutACapture()
    {
        QFETCH(QString, time);
        QFETCH(int, exitCode);
        QFETCH(QString, reason);
        const Run text = run({"text", time});
        QCOMPARE(text.exitCode, exitCode);
        QVERIFY2(text.err.contains(reason), qPrintable(text.err));
        QVERIFY(text.out.isEmpty());
    }

    void daysListsTheLocalDays()
    {
        Run days = run({"days"});
        QCOMPARE(days.exitCode, 0);
        QCOMPARE(QString::fromUtf8(days.out), "2022-03-15\t1\n2022-03-14\t2\n");
        QCOMPARE(QString::fromUtf8(run({"days", "soup"}).out), "2022-03-14\t1\n");
        const QList<QJsonObject> json = jsonLines(run({"days", "--json"}).out);
        QCOMPARE(json.size(), 2);
        QCOMPARE(json[1].value("day").toString(), "2022-03-14");
        QCOMPARE(json[1].value("start").toString(), "2022-03-14T00:00:00+05:30");
        QCOMPARE(json[1].value("captures").toInt(), 2);
        QCOMPARE(json[1].value("newest").toObject().value("time").toString(), "2022-03-14T15:00:15+05:30");
    }
};

QTEST_GUILESS_MAIN(TestRecordCommands)
#include "tst_recordcommands.moc"
