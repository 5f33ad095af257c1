#include "ProgramUnderTest.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

// Runs the real executable, as a user or a script would, in a private HOME.
class TestCommandLine : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    QProcessEnvironment environment(const QStringList &overrides) const
    {
        QProcessEnvironment environment = privateHomeEnvironment(m_home.path());
        for (const QString &setting : overrides) {
            const qsizetype equals = setting.indexOf(QLatin1Char('='));
            if (equals < 0)
                environment.remove(setting);
            else
                environment.insert(setting.left(equals), setting.mid(equals + 1));
        }
        return environment;
    }

private slots:
    // `environment`: NAME=value sets, a bare NAME removes.
    void exitStatusAndMessage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("expected");

        const QStringList noDisplay {
            "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "GLINTMERE_SCREEN_SOURCE", "XDG_SESSION_TYPE"};
        QTest::newRow("help") << QStringList {"--help"} << QStringList() << 0
                              << QStringList {"Usage: glintmere", "rebuild"};
        QTest::newRow("version") << QStringList {"--version"} << QStringList() << 0
                                 << QStringList {"glintmere " GLINTMERE_VERSION, "SQLite " SQLITE_VERSION " (built in)",
                                        "Tesseract 5.", "FFmpeg ", "libavcodec ", "Qt 6."};
        QTest::newRow("unknown command") << QStringList {"--frobnicate"} << QStringList() << 2
                                         << QStringList {"unknown command"};
        QTest::newRow("search --help is help")
            << QStringList {"search", "--help"} << QStringList() << 0 << QStringList {"Usage: glintmere search"};
        QTest::newRow("export -h is help")
            << QStringList {"export", "-h"} << QStringList() << 0 << QStringList {"Usage: glintmere export"};
        QTest::newRow("rebuild --help is help")
            << QStringList {"rebuild", "--help"} << QStringList() << 0 << QStringList {"Usage: glintmere rebuild"};
        QTest::newRow("-- ends the options")
            << QStringList {"search", "--", "--help"} << QStringList() << 0 << QStringList();
        QTest::newRow("unknown option") << QStringList {"search", "--regex", "x"} << QStringList() << 2
                                        << QStringList {"unknown option '--regex'", "Usage: glintmere search"};
        QTest::newRow("search without text")
            << QStringList {"search"} << QStringList() << 2 << QStringList {"missing argument"};
        QTest::newRow("backup without a folder") << QStringList {"backup"} << QStringList() << 2
                                                 << QStringList {"missing argument", "Usage: glintmere backup"};
        QTest::newRow("capture with an argument")
            << QStringList {"capture", "now"} << QStringList() << 2 << QStringList {"too many arguments"};
        QTest::newRow("month 13") << QStringList {"export", "2026-13-45"} << QStringList() << 2
                                  << QStringList {"invalid date: 2026-13-45, expected YYYY-MM-DD"};
        QTest::newRow("time after the date") << QStringList {"export", "2026-12-16T00:00"} << QStringList() << 2
                                             << QStringList {"invalid date: 2026-12-16T00:00, expected YYYY-MM-DD"};
        QTest::newRow("short year") << QStringList {"export", "26-12-16"} << QStringList() << 2
                                    << QStringList {"invalid date: 26-12-16, expected YYYY-MM-DD"};
        QTest::newRow("verbose before the date") << QStringList {"export", "--verbose", "2026-02-30"} << QStringList()
                                                 << 2 << QStringList {"invalid date: 2026-02-30"};
        QTest::newRow("window without a display")
            << QStringList() << noDisplay << 1 << QStringList {"no display", "DISPLAY", "WAYLAND_DISPLAY"};
        QTest::newRow("window with an X server that is not there")
            << QStringList() << (noDisplay + QStringList {"DISPLAY=:937"}) << 1
            << QStringList {"cannot connect to the X server at DISPLAY=:937"};
        QTest::newRow("capture without a display")
            << QStringList {"capture"} << noDisplay << 1 << QStringList {"no display", "DISPLAY", "WAYLAND_DISPLAY"};
    }
    void exitStatusAndMessage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(int, exitCode);
        QFETCH(QStringList, expected);
        QProcess process;
        process.setProcessEnvironment(this->environment(environment));
        process.start(glintmereProgram(), arguments);
        QVERIFY(process.waitForFinished(60000));
        const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == exitCode,
            qPrintable(QStringLiteral("status %1: %2").arg(process.exitCode()).arg(output)));
        for (const QString &text : expected)
            QVERIFY2(output.contains(text), qPrintable(output));
        // Qt's abort text when a platform plugin finds no display.
        QVERIFY2(!output.contains(QLatin1String("Reinstalling the application")), qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
