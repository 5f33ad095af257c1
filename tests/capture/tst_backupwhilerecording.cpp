// `glintmere backup` while the engine records under Xvfb: the copy passes the same
// audit as a record (SQLite's and FTS5's integrity checks, every capture with a whole
// image file), keeps the hard links of unchanged screens, and the program opened on it
// as a home of its own finds the captures the record finds for them.
#include "StoreAudit.h"

#include "CaptureEngineProcess.h"
#include "ProgramUnderTest.h"
#include "TestWindow.h"
#include "XvfbServer.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

QString runProgram(const QProcessEnvironment &environment, const QStringList &args, int *exitCode)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(glintmereProgram(), args);
    process.waitForFinished(120000);
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// Capture files of a folder that have other names too (unchanged screens).
qsizetype linkedFiles(const QString &folder)
{
    qsizetype linked = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files)) {
        struct stat info = {};
        if (::stat(QFile::encodeName(file.filePath()).constData(), &info) == 0 && info.st_nlink > 1)
            ++linked;
    }
    return linked;
}

} // namespace

class TestBackupWhileRecording : public QObject
{
    Q_OBJECT

private slots:
    void copyOfARecordingRecordIsWhole()
    {
        XvfbServer server(QSize(800, 240));
        QVERIFY2(server.isRunning(), qPrintable(server.error()));
        // Still text: most captures are hard links of the one before.
        TestWindow window(server, QRect(0, 0, 800, 240),
            {QStringLiteral("Quarterly budget review"), QStringLiteral("Harbour ferry timetable")}, 32);
        QVERIFY2(window.isShown(), qPrintable(window.error()));

        QTemporaryDir home;
        QProcessEnvironment environment = server.environment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("GLINTMERE_SCREEN_SOURCE"), QStringLiteral("x11"));
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        const QString saved = QStringLiteral("Finished saving screenshot");
        // More than a second apart: a capture file is never replaced.
        CaptureEngineProcess engine(environment, 1100);
        QVERIFY2(engine.waitForLines(saved, 4, 90000), qPrintable(engine.errorOutput()));

        QTemporaryDir restored;
        QProcessEnvironment restoredEnvironment = environment;
        restoredEnvironment.insert(QStringLiteral("HOME"), restored.path());
        restoredEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), restored.filePath(QStringLiteral("data")));
        restoredEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), restored.filePath(QStringLiteral("config")));
        const QString copyFolder = restored.filePath(QStringLiteral("data/Glintmere"));
        int exitCode = -1;
        const QString backup = runProgram(environment, {QStringLiteral("backup"), copyFolder}, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(backup));
        QVERIFY2(engine.waitForLines(saved, engine.count(saved) + 2, 90000), qPrintable(engine.errorOutput()));
        QVERIFY2(engine.stop(120000), qPrintable(engine.errorOutput()));

        StoreAudit copy(copyFolder);
        QVERIFY2(copy.run(), qPrintable(copy.problem()));
        QVERIFY(copy.storedCaptures() >= 4);
        QCOMPARE(copy.orphans(), 0);
        StoreAudit record(home.filePath(QStringLiteral("data/Glintmere")));
        QVERIFY2(record.run(), qPrintable(record.problem()));
        QVERIFY(record.storedCaptures() > copy.storedCaptures());
        const QString recordCaptures = home.filePath(QStringLiteral("data/Glintmere/captures"));
        const QString copyCaptures = copyFolder + QStringLiteral("/captures");
        qInfo("backup while recording: %lld of %lld captures in the copy, %lld linked files in the record, %lld in "
              "the copy",
            copy.storedCaptures(), record.storedCaptures(), qint64(linkedFiles(recordCaptures)),
            qint64(linkedFiles(copyCaptures)));
        if (linkedFiles(recordCaptures) > 0)
            QVERIFY(linkedFiles(copyCaptures) > 0);

        for (const QString &word : {QStringLiteral("quarterly"), QStringLiteral("ferry")}) {
            const QString found = runProgram(restoredEnvironment, {QStringLiteral("search"), word}, &exitCode);
            QCOMPARE(exitCode, 0);
            const QString inRecord = runProgram(environment, {QStringLiteral("search"), word}, &exitCode);
            QCOMPARE(exitCode, 0);
            const QStringList copyLines = found.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QVERIFY2(!copyLines.isEmpty(), qPrintable(word));
            // Each a capture of the record's, read from the copy's own file.
            const QStringList recordLines = inRecord.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (const QString &line : copyLines) {
                QVERIFY2(line.contains(copyCaptures), qPrintable(line));
                QVERIFY2(recordLines.contains(QString(line).replace(copyCaptures, recordCaptures)), qPrintable(line));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestBackupWhileRecording)
#include "tst_backupwhilerecording.moc"
