#include "app/ProcessSetup.h"
#include "capture/Brisel.h"
#include "store/Persistence.h"

#include "CaptureRoads.h"
#include "StdoutCapture.h"
#include "TestEnvironment.h"
#include "TestWindow.h"
#include "XvfbServer.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace glintmere;
using namespace std::chrono_literals;

namespace {

const QStringList shownLines = {QStringLiteral("Quarterly budget review"), QStringLiteral("Deploy the new release")};

qsizetype countStarting(const QStringList &lines, const QString &prefix)
{
    return std::count_if(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(prefix); });
}

} // namespace

// The whole road of a capture on a real (virtual) X screen showing known text: the
// engine's ticks and the capture command, down to the store.
class TestCaptureEngineX11 : public QObject
{
    Q_OBJECT

    TestEnvironment m_environment;
    XvfbServer m_server {QSize(900, 400)};
    std::unique_ptr<TestWindow> m_window;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.isRunning(), qPrintable(m_server.error()));
        m_window = std::make_unique<TestWindow>(m_server, QRect(0, 0, 900, 400), shownLines, 40);
        QVERIFY2(m_window->isShown(), qPrintable(m_window->error()));
        qputenv("DISPLAY", m_server.display().toUtf8());
        qputenv("GLINTMERE_SCREEN_SOURCE", "x11");
        const auto captures = enterPrivateCaptureDirectory();
        QVERIFY2(captures.writable(), qPrintable(captures.problem));
    }

    // Two ticks give two captures with their files and the shown lines as tags; after
    // stopCapture no tick starts and every started tick has saved.
    void twoTicksStoreTwoCapturesWithTheirText()
    {
        PersistenceController &store = PersistenceController::shared();
        QSignalSpy saved(&store, &PersistenceController::sliceSaved);
        Brisel brisel(sessionRoadHere());
        brisel.setCaptureIntervalForTesting(1500ms);
        QStringList console;
        qsizetype startedBeforeStop = 0;
        {
            StdoutCapture capture;
            brisel.startCapture();
            saved.wait(30000);
            if (saved.count() < 2)
                saved.wait(30000);
            brisel.stopCapture();
            startedBeforeStop = countStarting(capture.lines(), QStringLiteral("Timer output: "));
            // A tick that fired just before the stop still finishes and saves.
            for (int waited = 0; saved.count() < startedBeforeStop && waited < 60; ++waited)
                QTest::qWait(500);
            QTest::qWait(3500); // two more intervals: no tick may start now
            console = capture.lines();
        }
        QVERIFY2(saved.count() >= 2, qPrintable(console.join(QLatin1Char('\n'))));
        QCOMPARE(countStarting(console, QStringLiteral("Timer output: ")), startedBeforeStop);
        QCOMPARE(saved.count(), startedBeforeStop);
        QVERIFY(console.contains(QStringLiteral("Stopping glintmere.")));

        const QList<SlicePtr> slices = store.fetchSlices(QDateTime::currentDateTime());
        QCOMPARE(slices.size(), startedBeforeStop);
        int withText = 0;
        for (const SlicePtr &slice : slices) {
            QVERIFY(slice->screenshot() && slice->screenshot()->uri);
            const QString file = slice->screenshot()->uri->toLocalFile();
            QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
            QStringList tags;
            for (const auto &tag : slice->tags().value_or(QList<std::shared_ptr<Tag>>()))
                tags.append(tag->text.value_or(QString()));
            // On a loaded machine a tick that finds recognition behind saves its
            // picture without text, by design; a capture with text has all of it.
            if (tags.isEmpty())
                continue;
            ++withText;
            for (const QString &line : shownLines)
                QVERIFY2(tags.contains(line), qPrintable(tags.join(QStringLiteral(" | "))));
        }
        QVERIFY(withText >= 1);
    }

    void captureCommandPrintsTheCaptureAndItsLines()
    {
        QProcess glintmere;
        QProcessEnvironment environment = m_server.environment();
        environment.insert(QStringLiteral("GLINTMERE_SCREEN_SOURCE"), QStringLiteral("x11"));
        glintmere.setProcessEnvironment(environment);
        glintmere.start(qEnvironmentVariable("GLINTMERE_TEST_BINARY_DIR") + QStringLiteral("/src/glintmere"),
            {QStringLiteral("capture")});
        QVERIFY(glintmere.waitForFinished(60000));
        const QString output = QString::fromUtf8(glintmere.readAllStandardOutput());
        QVERIFY2(glintmere.exitCode() == 0, qPrintable(output + glintmere.readAllStandardError()));
        const QStringList lines = output.split(QLatin1Char('\n'));
        const QString capture = lines.value(lines.indexOf(QRegularExpression(QStringLiteral("^Capture: .*"))));
        QVERIFY2(capture.endsWith(QStringLiteral("_1.jpg")), qPrintable(output));
        QVERIFY2(QFileInfo(capture.mid(9)).isFile(), qPrintable(capture));
        for (const QString &line : shownLines)
            QVERIFY2(lines.contains(QStringLiteral("  ") + line), qPrintable(output));
        QVERIFY2(lines.contains(QStringLiteral("Finished saving screenshot")), qPrintable(output));
    }

    void captureCommandWithoutAScreenFails()
    {
        QProcess glintmere;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GLINTMERE_SCREEN_SOURCE"), QStringLiteral("null"));
        glintmere.setProcessEnvironment(environment);
        glintmere.start(qEnvironmentVariable("GLINTMERE_TEST_BINARY_DIR") + QStringLiteral("/src/glintmere"),
            {QStringLiteral("capture")});
        QVERIFY(glintmere.waitForFinished(60000));
        QCOMPARE(glintmere.exitCode(), 1);
        const QString output = QString::fromUtf8(glintmere.readAllStandardOutput());
        QVERIFY2(output.contains(QStringLiteral("error: no displays")), qPrintable(output));
    }
};

QTEST_MAIN(TestCaptureEngineX11)
#include "tst_captureengine_x11.moc"
