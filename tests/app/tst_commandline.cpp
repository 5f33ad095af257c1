#include <QProcess>
#include <QTest>

// Runs the real executable, as a user or a script would.
class TestCommandLine : public QObject
{
    Q_OBJECT

    QString binary() const { return qEnvironmentVariable("GLINTMERE_TEST_BINARY_DIR") + QStringLiteral("/src/glintmere"); }

private slots:
    void helpAndVersion_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("help") << "--help" << 0 << "Usage: glintmere";
        QTest::newRow("version") << "--version" << 0 << "glintmere " GLINTMERE_VERSION;
        QTest::newRow("unknown") << "--frobnicate" << 2 << "unknown command";
    }
    void helpAndVersion()
    {
        QFETCH(QString, argument);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        QProcess process;
        process.start(binary(), {argument});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), exitCode);
        const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        QVERIFY2(output.contains(expected), qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
