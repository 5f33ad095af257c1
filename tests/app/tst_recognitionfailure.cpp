#include "FakeCaptureStore.h"
#include "ProgramUnderTest.h"
#include "StdoutCapture.h"
#include "TestEnvironment.h"
#include "TestWindow.h"
#include "XvfbServer.h"
#include "app/GlintmereApp.h"
#include "app/ProcessSetup.h"
#include "capture/Brisel.h"
#include "recognition/Refinery.h"
#include "store/Database.h"
#include "store/Persistence.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace glintmere;
using namespace std::chrono_literals;

namespace {

const QStringList shownLines = {QStringLiteral("Invoice 48213 overdue"), QStringLiteral("Harbour timetable")};

} // namespace

// A recogniser that cannot read (its language's data missing) loses no text: captures
// wait for it, the window says why, and they are read once it works again.
class TestRecognitionFailure : public QObject
{
    Q_OBJECT

    TestEnvironment m_environment;
    XvfbServer m_server {QSize(1920, 1080)}; // room beside a window of the program
    std::unique_ptr<TestWindow> m_window;

    // Captures are named by their second: each tick in a second of its own.
    static bool tick(Brisel &engine)
    {
        static qint64 lastSecond = 0;
        while (QDateTime::currentSecsSinceEpoch() <= lastSecond)
            QTest::qWait(20);
        lastSecond = QDateTime::currentSecsSinceEpoch();
        if (!engine.fireTimerForTesting())
            return false;
        engine.waitForTicksForTesting();
        return true;
    }

    static QStringList capturesMatching(const QString &text)
    {
        QStringList files;
        const auto rows = PersistenceController::shared().container().slicesPage(text, std::nullopt, 50);
        for (const SliceRow &row : rows.value())
            files << row.uri.toLocalFile();
        return files;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.isRunning(), qPrintable(m_server.error()));
        m_window = std::make_unique<TestWindow>(m_server, QRect(0, 0, 900, 300), shownLines, 40);
        QVERIFY2(m_window->isShown(), qPrintable(m_window->error()));
        qputenv("DISPLAY", m_server.display().toUtf8());
        qputenv("GLINTMERE_SCREEN_SOURCE", "x11");
        const auto captures = enterPrivateCaptureDirectory();
        QVERIFY2(captures.writable(), qPrintable(captures.problem));
    }

    void failedCapturesWaitAndAreReadOnceRecognitionWorks()
    {
        PersistenceController &store = PersistenceController::shared();
        Refinery::shared().setLanguages(QStringLiteral("zzz"));
        FakeCaptureStore views;
        GlintmereApp app(&views);
        Brisel &engine = *app.brisel();
        engine.setCaptureIntervalForTesting(1h); // the test fires the ticks itself
        StdoutCapture console;
        engine.startCapture();

        QVERIFY(tick(engine));
        QTRY_VERIFY2(app.problem().startsWith(QStringLiteral("Text recognition failed: ")), qPrintable(app.problem()));
        QVERIFY2(app.problem().contains(QStringLiteral("\"zzz\"")), qPrintable(app.problem()));
        QVERIFY(!app.problemAdvice().isEmpty());
        const QList<SliceRow> waiting = store.waitingCaptures(10);
        QCOMPARE(waiting.size(), 1);
        QVERIFY(QFileInfo::exists(waiting.first().uri.toLocalFile()));
        QVERIFY(capturesMatching(QStringLiteral("48213")).isEmpty());

        // A second failing tick keeps the problem and its capture waits too.
        QSignalSpy problemChanges(&app, &GlintmereApp::problemChanged);
        QVERIFY(tick(engine));
        QCOMPARE(store.waitingCaptures(10).size(), 2);
        QCOMPARE(problemChanges.size(), 0);

        // Languages that work: the next tick reads its capture and sets the late reader
        // on those that waited; the problem goes by itself.
        Refinery::shared().setLanguages(QStringLiteral("eng"));
        QVERIFY(tick(engine));
        QTRY_VERIFY_WITH_TIMEOUT(store.waitingCaptures(10).isEmpty(), 120000);
        engine.waitForTicksForTesting();
        QTRY_VERIFY2(app.problem().isEmpty(), qPrintable(app.problem()));
        const QStringList found = capturesMatching(QStringLiteral("48213"));
        QCOMPARE(found.size(), 3);
        for (const SliceRow &row : waiting)
            QVERIFY2(found.contains(row.uri.toLocalFile()), qPrintable(found.join(QLatin1Char(' '))));
        engine.stopCapture();
    }

    // The command says that the text could not be read and fails; the capture is kept,
    // waiting for its text. Beside a running window, the window takes the capture and
    // hands back the reason.
    void captureCommandFailsOnAFailingRecogniser_data()
    {
        QTest::addColumn<bool>("besideAWindow");
        QTest::newRow("alone") << false;
        QTest::newRow("beside a window") << true;
    }
    void captureCommandFailsOnAFailingRecogniser()
    {
        QFETCH(bool, besideAWindow);
        QTemporaryDir home;
        QProcessEnvironment environment = privateHomeEnvironment(home.path());
        environment.insert(QStringLiteral("DISPLAY"), m_server.display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("GLINTMERE_SCREEN_SOURCE"), QStringLiteral("x11"));
        environment.insert(QStringLiteral("GLINTMERE_DISK_RESERVE_BYTES"), QStringLiteral("0"));
        environment.insert(QStringLiteral("GLINTMERE_OCR_LANGUAGES"), QStringLiteral("zzz"));
        QProcess window;
        if (besideAWindow) {
            window.setProcessEnvironment(environment);
            window.start(glintmereProgram(), {});
            // Its first console line comes once its window is shown, long after it took the lock.
            QVERIFY(window.waitForReadyRead(60000));
        }
        QProcess glintmere;
        glintmere.setProcessEnvironment(environment);
        glintmere.start(glintmereProgram(), {QStringLiteral("capture")});
        QVERIFY(glintmere.waitForFinished(120000));
        const QString output = QString::fromUtf8(glintmere.readAllStandardOutput());
        const QString errors = QString::fromUtf8(glintmere.readAllStandardError());
        QString windowOutput;
        if (besideAWindow) {
            window.terminate();
            QVERIFY(window.waitForFinished(30000));
            windowOutput = QString::fromUtf8(window.readAll());
        }
        QVERIFY2(glintmere.exitCode() == 1, qPrintable(output + errors + windowOutput));
        QVERIFY2(errors.contains(QStringLiteral("glintmere: text recognition failed: "))
                && errors.contains(QStringLiteral("\"zzz\"")) && errors.contains(QStringLiteral("the capture is kept")),
            qPrintable(errors + windowOutput));
        const QStringList lines = output.split(QLatin1Char('\n'));
        const QString capture = lines.value(lines.indexOf(QRegularExpression(QStringLiteral("^Capture: .*")))).mid(9);
        QVERIFY2(QFileInfo(capture).isFile(), qPrintable(output));

        auto db = Database::open(home.filePath(QStringLiteral(".local/share/Glintmere/Glintmere.sqlite")));
        QVERIFY2(db, qPrintable(db.error()));
        const auto waiting = db.value()->waitingCaptures(100);
        QVERIFY2(waiting, qPrintable(waiting.error()));
        QStringList waitingFiles;
        for (const SliceRow &row : waiting.value())
            waitingFiles << row.uri.toLocalFile();
        QVERIFY2(waitingFiles.contains(capture), qPrintable(waitingFiles.join(QLatin1Char(' '))));
    }
};

QTEST_MAIN(TestRecognitionFailure)
#include "tst_recognitionfailure.moc"
