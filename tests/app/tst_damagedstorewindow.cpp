// A store whose text index is damaged, opened by the real program's window on its own
// X screen: the banner says so, and its "Rebuild" closes the window, rebuilds the store
// and opens the window again on the new one, where every capture is found by its text.
#include "DamagedStore.h"
#include "ProgramUnderTest.h"
#include "XvfbServer.h"

#include "store/Database.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

constexpr int captureCount = 30;

// Repeats `check` (true when it holds) until it holds or `seconds` pass.
bool eventually(const std::function<bool()> &check, int seconds)
{
    const QDeadlineTimer deadline(seconds * 1000);
    while (!check()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(250);
    }
    return true;
}

} // namespace

class TestDamagedStoreWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    QString dataDir() const { return m_home.filePath(QStringLiteral(".local/share/Glintmere")); }

private slots:
    void theBannersRebuildReopensTheWindowOnARebuiltStore()
    {
        XvfbServer x(QSize(1280, 800));
        if (!x.isRunning())
            QSKIP(qPrintable(x.error()));
        QVERIFY(QDir().mkpath(dataDir() + QStringLiteral("/captures")));
        const QString store = dataDir() + QStringLiteral("/Glintmere.sqlite");
        {
            auto db = glintmere::Database::open(store);
            QVERIFY(db);
            QList<glintmere::CaptureRecord> captures;
            for (int i = 0; i < captureCount; ++i) {
                const qint64 second = 1767000000 + 5 * i;
                captures << glintmere::CaptureRecord {
                    QUrl::fromLocalFile(dataDir() + QStringLiteral("/captures/%1_1.jpg").arg(second)), second,
                    {QStringLiteral("Harbour ferry timetable %1").arg(i)}};
            }
            QVERIFY(db.value()->writeCaptures(captures));
        }
        const QString damaged = overwriteRootPage(store, QStringLiteral("line_index_data"));
        QVERIFY2(damaged.isEmpty(), qPrintable(damaged));

        QProcessEnvironment environment = privateHomeEnvironment(m_home.path());
        environment.insert(QStringLiteral("DISPLAY"), x.display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("GLINTMERE_SCREEN_SOURCE"), QStringLiteral("null"));
        QProcess window;
        window.setProcessEnvironment(environment);
        window.start(glintmereProgram(), {});
        QVERIFY(window.waitForStarted());
        QString out;
        QString err;
        const auto read = [&] {
            out += QString::fromUtf8(window.readAllStandardOutput());
            err += QString::fromUtf8(window.readAllStandardError());
        };
        QVERIFY2(eventually(
                     [&] {
                         read();
                         return err.contains(QStringLiteral("the store is damaged"));
                     },
                     120),
            qPrintable(err));

        // The window at a known place and size; the banner's button sits at its right end.
        const QString windowId = x.windowNamed(QStringLiteral("^Live View"));
        QVERIFY(!windowId.isEmpty());
        QVERIFY2(x.run(QStringLiteral("xdotool"),
                     {QStringLiteral("windowmove"), QStringLiteral("--sync"), windowId, QStringLiteral("0"),
                         QStringLiteral("0"), QStringLiteral("windowsize"), QStringLiteral("--sync"), windowId,
                         QStringLiteral("1200"), QStringLiteral("800")}),
            qPrintable(x.error()));
        QTest::qWait(1000); // laid out at its new size
        QVERIFY2(x.run(QStringLiteral("xdotool"),
                     {QStringLiteral("mousemove"), QStringLiteral("--window"), windowId, QStringLiteral("1155"),
                         QStringLiteral("31"), QStringLiteral("click"), QStringLiteral("1")}),
            qPrintable(x.error()));

        const QString rebuilt = QStringLiteral("Rebuilt the store: %1 captures").arg(captureCount);
        QVERIFY2(eventually(
                     [&] {
                         read();
                         return out.contains(rebuilt) && out.count(QStringLiteral("Analytics is")) >= 2;
                     },
                     120),
            qPrintable(out + err));
        QCOMPARE(window.state(), QProcess::Running);
        QCOMPARE(QDir(dataDir()).entryList({QStringLiteral("Glintmere.before-rebuild-*.sqlite")}).size(), 1);

        // The window runs on the rebuilt store, whose text index answers again.
        QProcess searchCommand;
        searchCommand.setProcessEnvironment(environment);
        searchCommand.start(glintmereProgram(), {QStringLiteral("search"), QStringLiteral("ferry")});
        QVERIFY(searchCommand.waitForFinished(60000));
        const QString found = QString::fromUtf8(searchCommand.readAllStandardOutput());
        QVERIFY2(searchCommand.exitCode() == 0, qPrintable(searchCommand.readAllStandardError()));
        QCOMPARE(found.count(u'\n'), captureCount);
        read();
        QCOMPARE(err.count(QStringLiteral("the store is damaged")), 1);

        window.terminate();
        QVERIFY(window.waitForFinished(30000));
    }
};

QTEST_GUILESS_MAIN(TestDamagedStoreWindow)
#include "tst_damagedstorewindow.moc"
