// Broken set-ups as a user meets them, against the real program in a private HOME:
// what it says, its exit status, and that nothing was lost.
#include "DamagedStore.h"
#include "FilePermissions.h"
#include "ProgramUnderTest.h"
#include "XcbReplies.h"
#include "XvfbServer.h"

#include "store/Database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>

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

struct XcbDisconnect
{
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// Takes the system tray's selection and tells every client, as a panel does when it
// starts: what the icons of programs already running wait for.
void hostTray(xcb_connection_t *connection)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t tray = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, tray, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t selection = internAtom(connection, "_NET_SYSTEM_TRAY_S0");
    xcb_set_selection_owner(connection, tray, selection, XCB_CURRENT_TIME);
    xcb_client_message_event_t manager {};
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = screen->root;
    manager.type = internAtom(connection, "MANAGER");
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection;
    manager.data.data32[2] = tray;
    xcb_send_event(
        connection, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&manager));
    roundTrip(connection);
}

// Asks the top-level window titled `title` to close, as a window's close button does.
// False if there is no such window.
bool closeWindow(xcb_connection_t *connection, const QByteArray &title)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr));
    if (!tree)
        return false;
    const xcb_atom_t name = internAtom(connection, "_NET_WM_NAME");
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        XcbReply<xcb_get_property_reply_t> property(xcb_get_property_reply(connection,
            xcb_get_property(connection, 0, children[i], name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr));
        if (!property
            || QByteArray(static_cast<const char *>(xcb_get_property_value(property.get())),
                   xcb_get_property_value_length(property.get()))
                != title)
            continue;
        xcb_client_message_event_t close {};
        close.response_type = XCB_CLIENT_MESSAGE;
        close.format = 32;
        close.window = children[i];
        close.type = internAtom(connection, "WM_PROTOCOLS");
        close.data.data32[0] = internAtom(connection, "WM_DELETE_WINDOW");
        close.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, children[i], XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&close));
        roundTrip(connection);
        return true;
    }
    return false;
}

enum class Setup {
    ReadOnlyCaptures,
    ReadOnlyStore,
    ReadOnlyDataFolder,
    MissingDataFolder,
    NotADatabase,
    NewerSchema,
    DamagedTextIndex
};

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

    // For the program's window on `x`, capturing that screen.
    QProcessEnvironment windowEnvironment(const XvfbServer &x) const
    {
        QProcessEnvironment environment = this->environment();
        environment.insert(QStringLiteral("DISPLAY"), x.display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("GLINTMERE_SCREEN_SOURCE"), QStringLiteral("x11"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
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

        const QString found = QStringLiteral("2025-12-15T12:00:00Z\t%1\t\t\n"); // no window known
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
        // The fatal line, and then what to do.
        const QString rebuild = QStringLiteral("run \"glintmere rebuild\"");
        QTest::newRow("not a database: search says what to do") << Setup::NotADatabase << search << 1 << QString("")
                                                                << "not a database (SQLite error 26), {path = \""
                + storePath() + "\"}\nglintmere: To record and search again, " + rebuild;
        QTest::newRow("not a database: delete")
            << Setup::NotADatabase << QStringList {"delete", "--last", "1h"} << 1 << QString("") << rebuild;
        QTest::newRow("damaged text index: search") << Setup::DamagedTextIndex << search << 1 << QString("")
                                                    << "The store is damaged. Quit Glintmere and " + rebuild;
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
        case Setup::DamagedTextIndex: {
            const QString problem = overwriteRootPage(storePath(), QStringLiteral("line_index_data"));
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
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
        const QProcessEnvironment environment = windowEnvironment(x);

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

    void closingTheWindow_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("a tray that came after the program") << true;
        QTest::newRow("no tray") << false;
    }

    // Closing the window keeps the program recording where a tray is there to bring it
    // back, also one that came after it (a panel started after it at login), and quits
    // it cleanly where there is none.
    void closingTheWindow()
    {
        QFETCH(bool, tray);
        XvfbServer x;
        if (!x.isRunning())
            QSKIP(qPrintable(x.error()));
        const QProcessEnvironment environment = windowEnvironment(x);

        QProcess program;
        start(program, {}, environment);
        QVERIFY2(program.waitForReadyRead(60000), program.readAllStandardError().constData());
        const XcbConnection connection(xcb_connect(x.display().toLocal8Bit().constData(), nullptr));
        QVERIFY(!xcb_connection_has_error(connection.get()));
        if (tray)
            hostTray(connection.get());
        QTRY_VERIFY_WITH_TIMEOUT(closeWindow(connection.get(), "Live View — Glintmere"), 30000);
        if (!tray) {
            QVERIFY(program.waitForFinished(30000));
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
            return;
        }
        const auto captures
            = [&] { return QDir(dataDir() + QStringLiteral("/captures")).entryList({QStringLiteral("*.jpg")}).size(); };
        const qsizetype closedAt = captures();
        QTRY_VERIFY_WITH_TIMEOUT(captures() > closedAt, 30000);
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
        QVERIFY(program.waitForFinished(30000));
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
