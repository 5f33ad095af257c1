// A record's whole life through the real program on its own X screen: captures of
// known text, some archived, more captured, the store damaged and rebuilt, the text of
// the rebuilt captures read again by the window, every word searched, a capture
// deleted in the window and undone, one deleted, and the day exported.
#include "MovieProbe.h"
#include "ProgramUnderTest.h"
#include "TestWindow.h"
#include "XvfbServer.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>

namespace {

const QStringList shownLines = {QStringLiteral("Harbour ferry timetable"), QStringLiteral("Lighthouse keeper rota")};

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

class TestRecordLife : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    qint64 m_lastCaptureSecond = 0;

    QString dataDir() const { return m_home.filePath(QStringLiteral(".local/share/Glintmere")); }

    Run run(const QStringList &arguments, const QProcessEnvironment &environment)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(glintmereProgram(), arguments);
        process.waitForFinished(120000);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }
    Run run(const QStringList &arguments) { return run(arguments, m_environment); }

    // The locations `glintmere search TEXT` prints, newest first.
    QStringList found(const QString &text)
    {
        const Run searched = run({QStringLiteral("search"), QStringLiteral("--"), text});
        if (searched.exitCode != 0)
            return {QStringLiteral("(search failed: %1)").arg(searched.err)};
        QStringList locations;
        for (const QString &line : searched.out.split(u'\n', Qt::SkipEmptyParts))
            locations << line.section(u'\t', 1, 1); // time, file, app, title
        return locations;
    }

    // Whether every word of the shown lines finds exactly `expected`.
    QString everyWordFinds(const QStringList &expected)
    {
        for (const QString &line : shownLines) {
            for (const QString &word : line.split(u' ')) {
                if (const QStringList locations = found(word); locations != expected)
                    return QStringLiteral("%1 finds %2").arg(word, locations.join(u' '));
            }
        }
        return {};
    }

    // One capture in a second of its own (a second's capture file is never replaced).
    QString capture()
    {
        while (QDateTime::currentSecsSinceEpoch() == m_lastCaptureSecond)
            QThread::msleep(20);
        const Run captured = run({QStringLiteral("capture")});
        m_lastCaptureSecond = QDateTime::currentSecsSinceEpoch();
        if (captured.exitCode != 0 || !captured.out.contains(shownLines.last()))
            return {};
        return captured.out.section(QStringLiteral("Capture: "), 1).section(u'\n', 0, 0);
    }

    // Repeats `check` (empty when it holds) until it holds or `seconds` pass.
    QString eventually(const std::function<QString()> &check, int seconds)
    {
        const QDeadlineTimer deadline(seconds * 1000);
        QString failure = check();
        while (!failure.isEmpty() && !deadline.hasExpired()) {
            QTest::qWait(250);
            failure = check();
        }
        return failure;
    }

    bool keys(XvfbServer &x, const QString &window, const QStringList &names)
    {
        for (const QString &name : names) {
            if (!x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"), window, name}))
                return false;
            QTest::qWait(300); // a menu opens, or an item is highlighted, before the next key
        }
        return true;
    }

    // The text on the screen now, read by the program from a screenshot of it.
    QString screenText(XvfbServer &x)
    {
        const QString shot = m_home.filePath(QStringLiteral("screen.jpg"));
        // Twice the size: the window's small type reads surely then.
        if (!x.run(QStringLiteral("import"),
                {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-resize"), QStringLiteral("200%"),
                    shot}))
            return x.error();
        return run({QStringLiteral("recognize"), shot}).out;
    }

private slots:
    void aRecordLivesThroughDamageAndRebuild()
    {
        XvfbServer x(QSize(1280, 800));
        if (!x.isRunning())
            QSKIP(qPrintable(x.error()));
        const TestWindow text(x, QRect(640, 420, 620, 360), shownLines, 44);
        QVERIFY2(text.isShown(), qPrintable(text.error()));
        m_environment = privateHomeEnvironment(m_home.path());
        m_environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        m_environment.insert(QStringLiteral("DISPLAY"), x.display());
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_environment.insert(QStringLiteral("GLINTMERE_SCREEN_SOURCE"), QStringLiteral("x11"));

        // Two captures archived, one more captured after them.
        const QString first = capture();
        QVERIFY(!first.isEmpty());
        QVERIFY(!capture().isEmpty());
        while (QDateTime::currentSecsSinceEpoch() == m_lastCaptureSecond)
            QThread::msleep(20);
        const Run archived = run({QStringLiteral("archive"), QStringLiteral("--older-than"), QStringLiteral("0s")});
        QVERIFY2(archived.exitCode == 0 && archived.out.contains(QStringLiteral("Archived 2 captures")),
            qPrintable(archived.out + archived.err));
        const QString recent = capture();
        QVERIFY(!recent.isEmpty());
        const QStringList record = found(QString());
        QCOMPARE(record.size(), 3);
        QCOMPARE(record.first(), recent);
        for (const QString &archivedFrame : record.mid(1))
            QVERIFY2(archivedFrame.startsWith(dataDir() + QStringLiteral("/archive/"))
                    && archivedFrame.contains(QStringLiteral(".mp4#frame=")),
                qPrintable(archivedFrame));
        QString missing = everyWordFinds(record);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));

        // The store's first pages overwritten: it is no database any more.
        {
            QFile store(dataDir() + QStringLiteral("/Glintmere.sqlite"));
            QVERIFY(store.open(QIODevice::ReadWrite));
            QCOMPARE(store.write(QByteArray(3 * 4096, '\x5a')), 3 * 4096);
        }
        QCOMPARE(run({QStringLiteral("search"), QStringLiteral("ferry")}).exitCode, 1);

        // Rebuilt, every capture is back, the archived ones as their frames, waiting
        // for their text.
        const Run rebuilt = run({QStringLiteral("rebuild")});
        QVERIFY2(rebuilt.exitCode == 0
                && rebuilt.out.contains(QStringLiteral("1 from capture files and 2 from archived frames")),
            qPrintable(rebuilt.out + rebuilt.err));
        QCOMPARE(found(QString()), record);
        QCOMPARE(found(QStringLiteral("ferry")), QStringList());

        // The window reads the waiting text (its engine on a screen source that takes
        // nothing, so that the record stays as it is), and every word finds every
        // capture again.
        QProcessEnvironment windowEnvironment = m_environment;
        windowEnvironment.insert(QStringLiteral("GLINTMERE_SCREEN_SOURCE"), QStringLiteral("null"));
        QProcess window;
        window.setProcessEnvironment(windowEnvironment);
        window.start(glintmereProgram(), {});
        QVERIFY(window.waitForStarted());
        const QString read = eventually(
            [&] { return found(QStringLiteral("rota")) == record ? QString() : QStringLiteral("not read yet"); }, 120);
        QVERIFY2(read.isEmpty(), qPrintable(read + window.readAllStandardOutput()));
        missing = everyWordFinds(record);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));

        // Deleted in the window from the keyboard (the newest row's menu, "Delete
        // capture"), which offers to undo it; undone; deleted again and left to go.
        const QString windowId = x.windowNamed(QStringLiteral("^Live View"));
        QVERIFY(!windowId.isEmpty());
        QVERIFY(x.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId}));
        const QStringList deleteRow = {QStringLiteral("Menu"), QStringLiteral("Down"), QStringLiteral("Return")};
        QVERIFY(keys(x, windowId, QStringList {QStringLiteral("Down")} + deleteRow));
        const QString offered = eventually(
            [&] {
                const QString shown = screenText(x);
                return shown.contains(QStringLiteral("Deleted the capture of"))
                        && shown.contains(QStringLiteral("Undo"))
                    ? QString()
                    : shown;
            },
            20);
        QVERIFY2(offered.isEmpty(), qPrintable(QStringLiteral("the window shows: ") + offered));
        QVERIFY(keys(x, windowId, {QStringLiteral("ctrl+z")}));
        QVERIFY(keys(x, windowId, deleteRow));
        // One capture goes once the time to undo it has passed: the one undone came
        // back (else the second delete would have carried out the first with it).
        const QString carriedOut = eventually(
            [&] { return found(QString()).size() == record.size() - 1 ? QString() : QStringLiteral("not yet"); }, 60);
        QVERIFY2(carriedOut.isEmpty(), qPrintable(found(QString()).join(u' ')));
        window.terminate();
        QVERIFY(window.waitForFinished(30000));
        const QStringList kept = found(QString());
        QCOMPARE(kept.size(), record.size() - 1);
        for (const QString &location : kept)
            QVERIFY2(record.contains(location), qPrintable(location));

        // The day's movie, its frames the captures as they were recorded.
        const qint64 firstSecond = QFileInfo(first).baseName().section(u'_', 0, 0).toLongLong();
        const QDate date = QDateTime::fromSecsSinceEpoch(firstSecond, QTimeZone::utc()).date();
        const Run exported = run({QStringLiteral("export"), date.toString(Qt::ISODate)});
        QVERIFY2(exported.exitCode == 0, qPrintable(exported.out + exported.err));
        const QString movie = m_home.filePath(QStringLiteral("Documents/fancy_export.mov"));
        const MovieProbe probe = MovieProbe::read(movie, {0, 1});
        QVERIFY2(probe.error.isEmpty(), qPrintable(probe.error));
        QCOMPARE(probe.frameSeconds.size(), kept.size());
        for (const int frame : {0, 1}) {
            // The text window's white, not the blue of a capture that could not be read.
            const QRgb paper = probe.pixel(frame, 1200, 740);
            QVERIFY2(qRed(paper) > 220 && qGreen(paper) > 220 && qBlue(paper) > 220,
                qPrintable(QStringLiteral("frame %1: %2").arg(frame).arg(paper, 8, 16)));
        }
    }
};

QTEST_MAIN(TestRecordLife)
#include "tst_recordlife.moc"
