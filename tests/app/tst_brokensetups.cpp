// Broken set-ups as a user meets them, against the real program in a private HOME:
// what it says, its exit status, and that nothing was lost.
#include "FilePermissions.h"
#include "ProgramUnderTest.h"
#include "XvfbServer.h"

#include "store/Database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace glintmere;

namespace {

constexpr qint64 second = 1'765'800'000;

QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

enum class Setup { ReadOnlyCaptures, ReadOnlyStore, ReadOnlyDataFolder, MissingDataFolder, NotADatabase, NewerSchema };

} // namespace

Q_DECLARE_METATYPE(Setup)

class TestBrokenSetups : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    QString dataDir() const { return m_home.filePath(QStringLiteral(".local/share/Glintmere")); }
    QString storePath() const { return dataDir() + QStringLiteral("/Glintmere.sqlite"); }
    QString captureFile() const { return dataDir() + QStringLiteral("/captures/%1_1.jpg").arg(second); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = privateHomeEnvironment(m_home.path());
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        return environment;
    }

    // The program as this user (file permissions hold, also under root).
    void start(QProcess &process, const QStringList &arguments, const QProcessEnvironment &environment)
    {
        const ProgramRun run = withFilePermissionsEnforced(glintmereProgram(), arguments);
        process.setProcessEnvironment(environment);
        process.start(run.program, run.arguments);
    }

    // One capture with its file, in a store closed cleanly.
    void makeRecord()
    {
        QDir(m_home.path()).removeRecursively();
        QVERIFY(QDir().mkpath(dataDir() + QStringLiteral("/captures")));
        QFile file(captureFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("jpeg");
        file.close();
        auto db = Database::open(storePath());
        QVERIFY(db);
        QVERIFY(db.value()->writeCaptures({{QUrl::fromLocalFile(captureFile()), second, {"Morning report"}}}));
    }

    void restoreRights()
    {
        for (const QString &path : {dataDir(), dataDir() + QStringLiteral("/captures")})
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(storePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

private slots:
    void cleanup() { restoreRights(); }

    void commandsOnABrokenSetup_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output"); // standard output, exactly (when not null)
        QTest::addColumn<QString>("errorOutput"); // contained in standard error

        const QString found = QStringLiteral("2025-12-15T12:00:00Z\t%1\n");
        const QStringList search {"search", "morning"};
        QTest::newRow("read-only captures folder: search")
            << Setup::ReadOnlyCaptures << search << 0 << found << QString();
        QTest::newRow("read-only captures folder: capture")
            << Setup::ReadOnlyCaptures << QStringList {"capture"} << 1 << QString() << "is read-only";
        QTest::newRow("read-only store: search") << Setup::ReadOnlyStore << search << 0 << found << QString();
        QTest::newRow("read-only data folder: search")
            << Setup::ReadOnlyDataFolder << search << 0 << found << QString();
        QTest::newRow("missing data folder: search")
            << Setup::MissingDataFolder << search << 0 << QString("") << QString();
        QTest::newRow("not a database: search")
            << Setup::NotADatabase << search << 1 << QString("") << "Persistence:89: Fatal error: Unresolved error ";
        QTest::newRow("newer schema: search")
            << Setup::NewerSchema << search << 1 << QString("") << "written by a newer version of Glintmere";
        QTest::newRow("read-only data folder: rebuild changes nothing")
            << Setup::ReadOnlyDataFolder << QStringList {"rebuild"} << 1 << QString() << "the store was not rebuilt";
    }
    void commandsOnABrokenSetup()
    {
        QFETCH(Setup, setup);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, errorOutput);
        makeRecord();
        switch (setup) {
        case Setup::ReadOnlyCaptures:
            QVERIFY(QFile::setPermissions(
                dataDir() + QStringLiteral("/captures"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            break;
        case Setup::ReadOnlyStore:
            QVERIFY(QFile::setPermissions(storePath(), QFileDevice::ReadOwner));
            break;
        case Setup::ReadOnlyDataFolder:
            QVERIFY(QFile::setPermissions(dataDir(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            break;
        case Setup::MissingDataFolder:
            QVERIFY(QDir(m_home.path()).removeRecursively());
            break;
        case Setup::NotADatabase: {
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray("plain text, not a store\n").repeated(100));
            break;
        }
        case Setup::NewerSchema: {
            sqlite3 *raw = nullptr;
            sqlite3_open(storePath().toUtf8().constData(), &raw);
            const SqliteConnection db(raw);
            QCOMPARE(sqlite3_exec(raw, "PRAGMA user_version = 42", nullptr, nullptr, nullptr), SQLITE_OK);
            break;
        }
        }
        const QByteArray storeBefore = fileHash(storePath());
        const QByteArray fileBefore = fileHash(captureFile());

        QProcess process;
        start(process, arguments, environment());
        QVERIFY(process.waitForFinished(60000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == exitCode,
            qPrintable(QStringLiteral("status %1\n%2%3").arg(process.exitCode()).arg(out, err)));
        if (!output.isNull())
            QCOMPARE(out, output.contains(QLatin1String("%1")) ? output.arg(captureFile()) : output);
        QVERIFY2(err.contains(errorOutput), qPrintable(err));
        // Nothing lost: the store and the capture file are as they were.
        if (setup != Setup::MissingDataFolder) {
            QCOMPARE(fileHash(storePath()), storeBefore);
            QCOMPARE(fileHash(captureFile()), fileBefore);
        }
    }

    // Under an X server: a second window start brings the first one forward and ends;
    // "capture" while the window runs is taken by the window, into its store.
    void oneWindowPerUser()
    {
        XvfbServer x;
        if (!x.isRunning())
            QSKIP(qPrintable(x.error()));
        makeRecord();
        QProcessEnvironment environment = this->environment();
        environment.insert(QStringLiteral("DISPLAY"), x.display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("GLINTMERE_SCREEN_SOURCE"), QStringLiteral("x11"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

        QProcess first;
        start(first, {}, environment);
        // Its first console line comes once its window is shown, long after it took the lock.
        QVERIFY(first.waitForReadyRead(60000));

        QProcess again;
        start(again, {}, environment);
        QVERIFY(again.waitForFinished(60000));
        const QString said = QString::fromUtf8(again.readAllStandardError());
        QVERIFY2(
            again.exitCode() == 0 && said.contains(QStringLiteral("Glintmere is already running")), qPrintable(said));
        QCOMPARE(first.state(), QProcess::Running);

        QProcess capture;
        start(capture, {QStringLiteral("capture")}, environment);
        QVERIFY(capture.waitForFinished(120000));
        const QString printed = QString::fromUtf8(capture.readAllStandardOutput());
        QVERIFY2(capture.exitCode() == 0, qPrintable(printed + capture.readAllStandardError()));
        QVERIFY2(printed.startsWith(QStringLiteral("Capture: ") + dataDir() + QStringLiteral("/captures/")),
            qPrintable(printed));
        const QString file = printed.section(QLatin1Char('\n'), 0, 0).mid(9);
        QVERIFY(QFile::exists(file));
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        QVERIFY(first.waitForFinished(30000));
        auto db = Database::open(storePath());
        QVERIFY(db);
        const auto slices = db.value()->slicesInSeconds(second, second + 100'000'000);
        QStringList uris;
        for (const SlicePtr &slice : slices.value())
            uris << slice->screenshot()->uri->toLocalFile();
        QVERIFY2(uris.contains(file), qPrintable(uris.join(QLatin1Char(' '))));
    }

    // Output read by a program that stops early (`glintmere capture | head -1`): the
    // capture is still saved.
    void aClosedOutputLosesNoCapture()
    {
        XvfbServer x;
        if (!x.isRunning())
            QSKIP(qPrintable(x.error()));
        makeRecord();
        QProcessEnvironment environment = this->environment();
        environment.insert(QStringLiteral("DISPLAY"), x.display());
        environment.insert(QStringLiteral("GLINTMERE_SCREEN_SOURCE"), QStringLiteral("x11"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

        QProcess capture;
        start(capture, {QStringLiteral("capture")}, environment);
        QVERIFY(capture.waitForStarted());
        capture.closeReadChannel(QProcess::StandardOutput);
        QVERIFY(capture.waitForFinished(120000));
        QCOMPARE(capture.exitStatus(), QProcess::NormalExit);

        auto db = Database::open(storePath());
        QVERIFY(db);
        const auto slices = db.value()->slicesInSeconds(second, second + 100'000'000);
        QVERIFY(slices);
        QCOMPARE(slices->size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestBrokenSetups)
#include "tst_brokensetups.moc"
