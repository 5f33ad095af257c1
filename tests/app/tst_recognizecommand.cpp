#include "ProgramUnderTest.h"
#include "TestEnvironment.h"
#include "TextPictures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray recognizable(const QStringList &lines)
{
    return textJpeg(lines, {QSize(900, 60 + 60 * int(lines.size())), 32, 30, 60, 60});
}

} // namespace

// `glintmere recognize FILE...` run as a user would, with file names relative to the
// directory it is started in.
class TestRecognizeCommand : public QObject
{
    Q_OBJECT

    TestEnvironment m_environment;
    QTemporaryDir m_files;

    void write(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_files.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private slots:
    void printsEachFilesLinesAndGoesOnPastBadOnes()
    {
        write(QStringLiteral("first.jpg"), recognizable({"Morning tide report", "Harbour closed"}));
        write(QStringLiteral("second.jpg"), recognizable({"Morning tide report", "Harbour open again"}));
        write(QStringLiteral("notes.jpg"), QByteArray("plain notes, not a picture\n"));

        QProcess process;
        process.setWorkingDirectory(m_files.path());
        process.start(glintmereProgram(), {"recognize", "first.jpg", "missing.jpg", "notes.jpg", "second.jpg"});
        QVERIFY(process.waitForFinished(120000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(out,
            QStringLiteral("==> first.jpg <==\nMorning tide report\nHarbour closed\n"
                           "==> second.jpg <==\nMorning tide report\nHarbour open again\n"));
        const QStringList reasons = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(reasons.size(), 2);
        QVERIFY2(reasons[0].startsWith(QStringLiteral("glintmere: missing.jpg: ")), qPrintable(err));
        QVERIFY2(reasons[1].contains(QStringLiteral("notes.jpg: the file is not a JPEG image")), qPrintable(err));
    }
};

QTEST_MAIN(TestRecognizeCommand)
#include "tst_recognizecommand.moc"
