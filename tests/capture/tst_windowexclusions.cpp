#include "app/ProcessSetup.h"
#include "capture/CaptureSequence.h"
#include "capture/ExclusionSettings.h"
#include "capture/ScreenCapture.h"
#include "capture/UnchangedScreen.h"
#include "capture/WindowExclusions.h"
#include "capture/XcbScreenSource.h"
#include "store/Database.h"
#include "store/Persistence.h"

#include "CaptureRoads.h"
#include "CaptureRun.h"
#include "ManagedWindows.h"
#include "StdoutCapture.h"
#include "TestEnvironment.h"
#include "TestWindow.h"
#include "XvfbServer.h"

#include <QDateTime>
#include <QDir>
#include <QRegion>
#include <QSettings>
#include <QTest>

#include <sys/stat.h>

using namespace glintmere;

Q_DECLARE_METATYPE(QList<ManagedWindows::WindowSetup>)
Q_DECLARE_METATYPE(glintmere::ScreenWindow)
Q_DECLARE_METATYPE(glintmere::CaptureWindow)

namespace {

using WindowSetup = ManagedWindows::WindowSetup;

const QByteArray keepass("keepassxc\0KeePassXC\0", 20);
const QByteArray terminal("xterm\0XTerm\0", 12);
const QSize screenSize(1280, 800);

ScreenWindow window(const QString &instance, const QString &appClass, const QString &title)
{
    return ScreenWindow {instance, appClass, title, QRect(0, 0, 10, 10), true};
}

// A title nobody would choose: long, invalid UTF-8, control characters, a NUL.
QByteArray hostileTitle(const QByteArray &middle)
{
    QByteArray title;
    for (int i = 0; i < 4000; ++i)
        title += QByteArray("\xff\xfe\x1b[2J\x07\xc3", 9) + char(i % 256);
    return title + middle + QByteArray("\0\x80\xbf\xed\xa0\x80", 6) + title;
}

bool isExcluded(const WindowSetup &window)
{
    return window.wmClass.startsWith("keepassxc") || window.wmClass.startsWith("bitwarden")
        || window.wmClass == "KeePassXC" || window.title.contains("Private Browsing")
        || window.title.contains("Incognito") || window.title.contains("InPrivate");
}

// Takes a plain grab of `display` and one between the window lists, as a capture does,
// and compares them: the second must be the first painted black exactly where the
// server's own tree shows an excluded window of `windows` (the state the test made;
// minimised ones show nowhere). Returns what is wrong, or nothing; `excludedShown`
// counts the excluded windows that show.
QString checkPainted(const ManagedWindows &desktop, const QList<WindowSetup> &windows, ScreenSource &source,
    const DisplayInfo &display, int *excludedShown = nullptr)
{
    const auto raw = source.grab(display);
    if (!raw)
        return raw.error();
    const auto grabs = grabWithoutExcludedWindows(source, {display}, WindowExclusions(exclusionSettings::defaults()));
    if (!grabs)
        return grabs.error();
    const auto &painted = grabs->first();
    if (!painted)
        return painted.error();
    if (!painted.value())
        return QStringLiteral("no picture");

    // The reference: frames from the server's own tree, stacked as the root holds
    // them; an excluded window shows where no frame above it lies.
    const QList<QRect> frames = desktop.frames();
    const QList<xcb_window_t> stack = desktop.topLevels();
    const QList<QRect> stackedFrames = desktop.stackedFrames();
    QRegion expected;
    int shown = 0;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        if (!isExcluded(windows[i]) || windows[i].minimised)
            continue;
        QRegion shows(frames[i].intersected(display.geometry));
        const qsizetype place = stack.indexOf(desktop.topLevelOf(desktop.clients()[i]));
        if (place < 0)
            return QStringLiteral("window %1 is not on the screen").arg(i);
        for (qsizetype above = place + 1; above < stack.size(); ++above)
            shows -= stackedFrames[above];
        if (!shows.isEmpty())
            ++shown;
        expected += shows;
    }
    if (excludedShown)
        *excludedShown = shown;
    expected.translate(-display.geometry.topLeft());

    // Reference picture: the plain grab with the expected region filled black.
    const QImage &image = painted.value()->image;
    QImage want = raw.value();
    for (const QRect &rect : expected) {
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                want.setPixel(x, y, 0xff000000u);
    }
    if (image != want) {
        int wrong = 0;
        QPoint first;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != want.pixel(x, y) && wrong++ == 0)
                    first = QPoint(x, y);
        return QStringLiteral("%1 pixels wrong, the first at %2,%3 (%4 black expected)")
            .arg(wrong)
            .arg(first.x())
            .arg(first.y())
            .arg(expected.contains(first) ? "" : "not");
    }
    // The plain window's colour is still in the picture wherever it is on this display.
    if (!windows[0].minimised && frames[0].intersects(display.geometry) && windows[0].wmClass == terminal
        && windows.size() > 1 && image.pixel(frames[0].center() - display.geometry.topLeft()) == 0xff000000u)
        return QStringLiteral("the plain window is black");
    return {};
}

// A change to the windows between two captures.
struct WindowChange
{
    enum Kind { Title, Class, Move, Minimise, Restore, Destroy, Open, StopCapture };
    Kind kind = Title;
    int window = 0; // its place in the table's windows (Open adds one at the end)
    QByteArray text; // the new title or class
    QRect rect; // where Move puts it
    WindowSetup opened; // what Open shows

    static WindowChange of(Kind kind, int window, const QByteArray &text = {})
    {
        WindowChange change;
        change.kind = kind;
        change.window = window;
        change.text = text;
        return change;
    }
    static WindowChange moving(int window, const QRect &rect)
    {
        WindowChange change = of(Move, window);
        change.rect = rect;
        return change;
    }
    static WindowChange opening(const WindowSetup &setup)
    {
        WindowChange change = of(Open, 0);
        change.opened = setup;
        return change;
    }
};

const QString oncology = QStringLiteral("Oncology Diagnosis Results - Private Browsing");

// A panel of the test's own along the top of the screen: one entry per window as a
// task list shows them, each in a window of its own so that its place is known.
struct TaskList
{
    static constexpr int entryWidth = 340;
    static constexpr int height = 56;

    TaskList(const XvfbServer &server, const QStringList &entries)
    {
        for (qsizetype i = 0; i < entries.size(); ++i)
            windows.emplace_back(std::make_unique<TestWindow>(
                server, QRect(int(i) * entryWidth, 0, entryWidth, height), QStringList {entries[i]}, 26));
    }
    QString error() const
    {
        for (const auto &window : windows) {
            if (!window->isShown())
                return window->error();
        }
        return {};
    }
    static QRect place(int entry) { return QRect(entry * entryWidth, 0, entryWidth, height); }

    std::vector<std::unique_ptr<TestWindow>> windows;
};

// The bounding box of the dark pixels (the text) of `area` in `image`.
QRect inkOf(const QImage &image, const QRect &area)
{
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 96)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// The share of `area` of `image` that is not black.
double unpaintedShare(const QImage &image, const QRect &area)
{
    int light = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            light += qGray(image.pixel(x, y)) > 48;
    return double(light) / double(area.width() * area.height());
}

// Whether a search for `text` finds the capture of `capture`.
bool finds(const QString &text, const RecordedCapture &capture)
{
    const auto found = PersistenceController::shared().container().slicesPage(text, std::nullopt, 100);
    return std::any_of(found->cbegin(), found->cend(), [&](const SliceRow &row) {
        return QFileInfo(row.uri.toLocalFile()).fileName()
            == QFileInfo(capture.capture.location.toLocalFile()).fileName();
    });
}

struct stat statusOf(const QString &path)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        status = {};
    return status;
}

// Waits for the next second, so that the next capture gets a file of its own.
void waitForTheNextSecond()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentSecsSinceEpoch() > now, 2000);
}

} // namespace

Q_DECLARE_METATYPE(QList<WindowChange>)

// Excluded windows are painted black in the picture before it is encoded: under a
// window manager, in every place a window can be, and with hostile names.
class TestWindowExclusions : public QObject
{
    Q_OBJECT

private slots:
    void matchesClassPartsAndTitleWords_data()
    {
        QTest::addColumn<ScreenWindow>("window");
        QTest::addColumn<bool>("excluded");
        QTest::newRow("instance part") << window("keepassxc", "Other", "") << true;
        QTest::newRow("class part, other case") << window("x", "BITWARDEN", "") << true;
        QTest::newRow("part of a class is not the class") << window("keepassxc-helper", "Helper", "") << false;
        QTest::newRow("title word inside")
            << window("firefox", "Firefox", "News — Mozilla Firefox Private Browsing") << true;
        QTest::newRow("title word, other case") << window("chromium", "Chromium", "New Tab - INCOGNITO") << true;
        QTest::newRow("own windows") << window("glintmere", "Glintmere", "Live View") << true;
        QTest::newRow("plain window") << window("xterm", "XTerm", "~/src") << false;
        QTest::newRow("hostile title, no word")
            << window("xterm", "XTerm", QString::fromUtf8(hostileTitle("notes"))) << false;
        QTest::newRow("hostile title with a word")
            << window("xterm", "XTerm", QString::fromUtf8(hostileTitle("inprivate"))) << true;
    }
    void matchesClassPartsAndTitleWords()
    {
        QFETCH(ScreenWindow, window);
        QFETCH(bool, excluded);
        QCOMPARE(WindowExclusions(exclusionSettings::defaults()).excludes(window), excluded);
    }

    void settingsAddToOrReplaceTheDefaults()
    {
        TestEnvironment environment;
        const ExclusionLists defaults = exclusionSettings::defaults();
        QCOMPARE(exclusionSettings::load(), defaults);

        // Written by hand: additions, with a blank entry and a repeat of a default.
        {
            QSettings file(environment.settingsFile(), QSettings::IniFormat);
            file.setValue("exclusions/apps", QStringList {"Signal", " ", "keepassxc"});
        }
        ExclusionLists lists = exclusionSettings::load();
        QCOMPARE(lists.apps, defaults.apps + QStringList {"Signal"});
        QCOMPARE(lists.titleWords, defaults.titleWords);

        // Removing a default makes the list a replacement; it stays one after a reload.
        lists.titleWords = {"Private Browsing", "Banking"};
        exclusionSettings::save(lists);
        QCOMPARE(exclusionSettings::load(), lists);
        {
            QSettings file(environment.settingsFile(), QSettings::IniFormat);
            QCOMPARE(file.value("exclusions/apps").toStringList(), QStringList {"Signal"});
            QCOMPARE(file.value("exclusions/replaceDefaultTitleWords").toBool(), true);
        }

        exclusionSettings::reset();
        QCOMPARE(exclusionSettings::load(), defaults);
    }

    void paintsExactlyWhereExcludedWindowsShow_data()
    {
        QTest::addColumn<QList<WindowSetup>>("windows");
        QTest::addColumn<bool>("twoMonitors");
        QTest::addColumn<int>("paintedWindows"); // how many excluded windows must leave black pixels

        const WindowSetup plain {QRect(640, 60, 400, 300), 0xff2060c0, terminal, "notes"};
        QTest::newRow("focused") << QList<WindowSetup> {plain,
            {QRect(100, 100, 300, 200), 0xffc02020, keepass, "Vault"}}
                                 << false << 1;
        QTest::newRow("unfocused") << QList<WindowSetup> {{QRect(100, 100, 300, 200), 0xffc02020, keepass, "Vault"},
            plain} << false << 1;
        QTest::newRow("partly covered") << QList<WindowSetup> {
            {QRect(500, 100, 400, 300), 0xffc02020, keepass, "Vault"},
            plain} << false << 1;
        QTest::newRow("minimised") << QList<WindowSetup> {plain,
            {QRect(100, 100, 300, 200), 0xffc02020, keepass, "Vault", true}}
                                   << false << 0;
        QTest::newRow("partly off-screen")
            << QList<WindowSetup> {plain, {QRect(1100, 650, 400, 300), 0xffc02020, keepass, "Vault"}} << false << 1;
        QTest::newRow("on the second monitor")
            << QList<WindowSetup> {plain, {QRect(800, 400, 300, 200), 0xffc02020, keepass, "Vault"}} << true << 0;
        QTest::newRow("across both monitors")
            << QList<WindowSetup> {plain, {QRect(500, 400, 300, 200), 0xffc02020, keepass, "Vault"}} << true << 1;
        QTest::newRow("by title") << QList<WindowSetup> {plain,
            {QRect(100, 100, 300, 200), 0xffc02020, terminal, "Bank — Private Browsing"}}
                                  << false << 1;
        QTest::newRow("hostile title, no word")
            << QList<WindowSetup> {{QRect(100, 100, 300, 200), 0xffc02020, terminal, hostileTitle("notes")}} << false
            << 0;
        QTest::newRow("hostile title with a word")
            << QList<WindowSetup> {{QRect(100, 100, 300, 200), 0xffc02020, terminal, hostileTitle("Incognito")}}
            << false << 1;
        QTest::newRow("empty class") << QList<WindowSetup> {{QRect(100, 100, 300, 200), 0xffc02020, QByteArray(""),
            "Vault"}} << false << 0;
        QTest::newRow("class without terminators")
            << QList<WindowSetup> {{QRect(100, 100, 300, 200), 0xffc02020, QByteArray("KeePassXC"), ""}} << false << 1;
    }
    void paintsExactlyWhereExcludedWindowsShow()
    {
        QFETCH(QList<WindowSetup>, windows);
        QFETCH(bool, twoMonitors);
        QFETCH(int, paintedWindows);
        TestEnvironment environment;
        XvfbServer server(screenSize);
        QVERIFY2(server.isRunning(), qPrintable(server.error()));
        if (twoMonitors) {
            QVERIFY2(server.run("xrandr", {"--setmonitor", "*left", "640/160x800/200+0+0", "screen"}),
                qPrintable(server.error()));
            QVERIFY2(server.run("xrandr", {"--setmonitor", "right", "640/160x800/200+640+0", "none"}),
                qPrintable(server.error()));
        }
        // The windows are the root's own children: under openbox these raw windows
        // were not yet managed in time (see ManagedWindows), so the table runs without.
        ManagedWindows desktop(server, false);
        QVERIFY2(desktop.isReady(), qPrintable(desktop.error()));
        QVERIFY2(desktop.show(windows), qPrintable(desktop.error()));

        XcbScreenSource source(server.display().toLocal8Bit());
        const auto displays = source.activeDisplays();
        QVERIFY2(displays, qPrintable(displays.error()));
        const DisplayInfo display = displays->first();
        QCOMPARE(display.geometry, twoMonitors ? QRect(0, 0, 640, 800) : QRect(QPoint(0, 0), screenSize));

        int excludedShown = -1;
        const QString wrong = checkPainted(desktop, windows, source, display, &excludedShown);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(excludedShown, paintedWindows);
    }

    // The names, state and frame extents of a window are remembered between captures
    // and read again only when the window says they changed: every change below comes
    // between two captures of one source, and each capture must match the screen.
    void followsChangesBetweenCaptures_data()
    {
        QTest::addColumn<QList<WindowSetup>>("windows");
        QTest::addColumn<QList<WindowChange>>("changes");

        const WindowSetup plain {QRect(100, 100, 400, 300), 0xff2060c0, terminal, "notes"};
        const WindowSetup vault {QRect(600, 200, 300, 200), 0xffc02020, keepass, "Vault"};
        const WindowSetup other {QRect(700, 450, 300, 200), 0xff20c060, terminal, "build log"};
        using Change = WindowChange;
        QTest::newRow("renamed to an excluded title") << QList<WindowSetup> {
            plain, other} << QList<Change> {Change::of(Change::Title, 1, "Bank — Private Browsing")};
        QTest::newRow("renamed from an excluded title")
            << QList<WindowSetup> {plain, {other.rect, other.colour, terminal, "Incognito"}}
            << QList<Change> {Change::of(Change::Title, 1, "build log")};
        QTest::newRow("renamed to a hostile excluded title") << QList<WindowSetup> {
            plain, other} << QList<Change> {Change::of(Change::Title, 1, hostileTitle("InPrivate"))};
        QTest::newRow("class changed to an excluded app") << QList<WindowSetup> {
            plain, other} << QList<Change> {Change::of(Change::Class, 1, QByteArray("bitwarden\0Bitwarden\0", 20))};
        QTest::newRow("moved, then moved under another window")
            << QList<WindowSetup> {plain, vault, other}
            << QList<Change> {
                   Change::moving(1, QRect(50, 420, 300, 200)), Change::moving(1, QRect(650, 400, 300, 200))};
        QTest::newRow("new excluded window")
            << QList<WindowSetup> {plain, other} << QList<Change> {Change::opening(vault)};
        QTest::newRow("destroyed, a new one in its place")
            << QList<WindowSetup> {plain, vault}
            << QList<Change> {Change::of(Change::Destroy, 1), Change::opening({vault.rect, 0xff808000, terminal, "x"}),
                   Change::opening({vault.rect, 0xff800080, terminal, "Incognito"})};
        QTest::newRow("minimised at the first capture, then restored")
            << QList<WindowSetup> {plain, {vault.rect, vault.colour, keepass, "Vault", true}, other}
            << QList<Change> {Change::of(Change::Restore, 1)};
        QTest::newRow("capture stopped, then renamed") << QList<WindowSetup> {plain,
            other} << QList<Change> {Change::of(Change::StopCapture, 0), Change::of(Change::Title, 1, "Incognito")};
        QTest::newRow("minimised and back")
            << QList<WindowSetup> {plain, vault, other}
            << QList<Change> {Change::of(Change::Minimise, 1), Change::of(Change::Restore, 1),
                   Change::of(Change::Title, 1, "Vault 2")};
    }
    void followsChangesBetweenCaptures()
    {
        QFETCH(QList<WindowSetup>, windows);
        QFETCH(QList<WindowChange>, changes);
        TestEnvironment environment;
        XvfbServer server(screenSize);
        QVERIFY2(server.isRunning(), qPrintable(server.error()));
        ManagedWindows desktop(server, false);
        QVERIFY2(desktop.isReady(), qPrintable(desktop.error()));
        QVERIFY2(desktop.show(windows), qPrintable(desktop.error()));
        // Minimised as a window manager does it: unmapped, with the state saying so.
        for (qsizetype i = 0; i < windows.size(); ++i) {
            if (windows[i].minimised)
                QVERIFY2(desktop.setMinimised(i, true), qPrintable(desktop.error()));
        }

        XcbScreenSource source(server.display().toLocal8Bit());
        const auto displays = source.activeDisplays();
        QVERIFY2(displays, qPrintable(displays.error()));
        const DisplayInfo display = displays->first();
        QString wrong = checkPainted(desktop, windows, source, display);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

        for (qsizetype step = 0; step < changes.size(); ++step) {
            const WindowChange &change = changes[step];
            bool done = false;
            switch (change.kind) {
            case WindowChange::Title:
                done = desktop.setTitle(change.window, change.text);
                windows[change.window].title = change.text;
                break;
            case WindowChange::Class:
                done = desktop.setClass(change.window, change.text);
                windows[change.window].wmClass = change.text;
                break;
            case WindowChange::Move:
                done = desktop.move(change.window, change.rect);
                windows[change.window].rect = change.rect;
                break;
            case WindowChange::Minimise:
            case WindowChange::Restore:
                done = desktop.setMinimised(change.window, change.kind == WindowChange::Minimise);
                windows[change.window].minimised = change.kind == WindowChange::Minimise;
                break;
            case WindowChange::Destroy:
                done = desktop.destroy(change.window);
                windows[change.window].minimised = true; // shows nowhere
                break;
            case WindowChange::Open:
                done = desktop.show({change.opened});
                windows.append(change.opened);
                break;
            case WindowChange::StopCapture: // the source stops following the windows
                source.captureStopped();
                done = true;
                break;
            }
            QVERIFY2(done, qPrintable(desktop.error()));
            wrong = checkPainted(desktop, windows, source, display);
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("after change %1: %2").arg(step).arg(wrong)));
        }
    }

    void noCaptureWhenExcludedWindowsCoverTheMonitor()
    {
        TestEnvironment environment;
        XvfbServer server(screenSize);
        QVERIFY2(server.isRunning(), qPrintable(server.error()));
        ManagedWindows desktop(server, false);
        QVERIFY2(desktop.isReady(), qPrintable(desktop.error()));
        QVERIFY2(
            desktop.show({{QRect(-50, -50, 1400, 900), 0xffc02020, keepass, "Vault"}}), qPrintable(desktop.error()));

        const QString previousDirectory = QDir::currentPath();
        QVERIFY(enterPrivateCaptureDirectory().writable());
        XcbScreenSource source(server.display().toLocal8Bit());
        std::optional<CaptureResult> capture;
        QStringList lines;
        {
            StdoutCapture console;
            capture = firstOf(takeScreenshots(QString(), source));
            lines = console.lines();
        }
        const QStringList written = QDir().entryList(QDir::Files);
        QDir::setCurrent(previousDirectory);
        QVERIFY(!capture);
        QCOMPARE(written, QStringList());
        QCOMPARE(lines, (QStringList {"Taking screenshot", "No capture: excluded windows cover the whole screen"}));
    }

    // Without a window manager the root's children are the windows. The words of an
    // excluded window reach neither the recognised text nor the store.
    void excludedWordsNeverReachTheStore()
    {
        TestEnvironment environment;
        XvfbServer server(QSize(1024, 768));
        QVERIFY2(server.isRunning(), qPrintable(server.error()));
        TestWindow open(server, QRect(0, 0, 1024, 384), {"Quarterly report"});
        QVERIFY2(open.isShown(), qPrintable(open.error()));
        TestWindow secret(server, QRect(0, 384, 1024, 384), {"Hidden passphrase"}, 48, 0, "Bank - Incognito");
        QVERIFY2(secret.isShown(), qPrintable(secret.error()));

        const QString previousDirectory = QDir::currentPath();
        QVERIFY(enterPrivateCaptureDirectory().writable());
        XcbScreenSource source(server.display().toLocal8Bit());
        std::optional<RecordedCapture> recorded;
        {
            StdoutCapture console;
            recorded = firstOf(recordCaptures(processRoad(&source)));
        }
        QDir::setCurrent(previousDirectory);
        QVERIFY(recorded);
        const QString text = recorded->lines.join(' ');
        QVERIFY2(text.contains("Quarterly"), qPrintable(text));
        QVERIFY2(!text.contains("passphrase", Qt::CaseInsensitive) && !text.contains("Hidden"), qPrintable(text));
        const auto slices = PersistenceController::shared().fetchSlices(recorded->capture.time.toDateTime());
        QCOMPARE(slices.size(), 1);
        for (const auto &tag : *slices.first()->tags())
            QVERIFY(!tag->text->contains("passphrase", Qt::CaseInsensitive));
        const QImage file(recorded->capture.location.toLocalFile());
        QVERIFY(qGray(file.pixel(512, 600)) < 16); // the excluded window, black in the file
    }

    // An excluded window's title shown outside it (a task list's entry, cut short; a
    // window switcher showing a title word) reaches neither the store nor the picture,
    // whether the window shows or is minimised; the other entries stay.
    void excludedTitlesShownElsewhereAreTakenOut_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QByteArray>("windowTitle"); // of a window of the test's own; none when empty
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<QStringList>("hidden"); // searches that must find nothing

        QTest::newRow("cut title, window shown")
            << QStringLiteral("Oncology Diagno…") << oncology.toUtf8() << false << QStringList {"oncology", "diagno"};
        QTest::newRow("cut title, window minimised")
            << QStringLiteral("Oncology Diagno…") << oncology.toUtf8() << true << QStringList {"oncology", "diagno"};
        QTest::newRow("title word, no such window")
            << QStringLiteral("Bank - Incognito") << QByteArray() << false << QStringList {"incognito", "bank"};
    }
    void excludedTitlesShownElsewhereAreTakenOut()
    {
        QFETCH(QString, entry);
        QFETCH(QByteArray, windowTitle);
        QFETCH(bool, minimised);
        QFETCH(QStringList, hidden);
        TestEnvironment environment;
        XvfbServer server(QSize(1024, 768));
        QVERIFY2(server.isRunning(), qPrintable(server.error()));
        const TaskList panel(server, {"Terminal", entry, "Files"});
        QVERIFY2(panel.error().isEmpty(), qPrintable(panel.error()));
        TestWindow body(server, QRect(0, TaskList::height, 1024, 300), {"Quarterly report"});
        QVERIFY2(body.isShown(), qPrintable(body.error()));
        ManagedWindows desktop(server, false);
        QVERIFY2(desktop.isReady(), qPrintable(desktop.error()));
        if (!windowTitle.isEmpty()) {
            QVERIFY2(desktop.show(
                         {{QRect(0, 420, 1024, 348), 0xffc02020, QByteArray("firefox\0Firefox\0", 16), windowTitle}}),
                qPrintable(desktop.error()));
            if (minimised)
                QVERIFY2(desktop.setMinimised(0, true), qPrintable(desktop.error()));
        }

        XcbScreenSource source(server.display().toLocal8Bit());
        const auto displays = source.activeDisplays();
        QVERIFY2(displays, qPrintable(displays.error()));
        const auto before = source.grab(displays->first());
        QVERIFY2(before, qPrintable(before.error()));
        const QRect titleInk = inkOf(before.value(), TaskList::place(1));
        const QRect keptInk = inkOf(before.value(), TaskList::place(0));
        QVERIFY(!titleInk.isEmpty() && !keptInk.isEmpty());

        const QString previousDirectory = QDir::currentPath();
        QVERIFY(enterPrivateCaptureDirectory().writable());
        std::optional<RecordedCapture> recorded;
        {
            StdoutCapture console;
            recorded = firstOf(recordCaptures(processRoad(&source)));
        }
        QDir::setCurrent(previousDirectory);
        QVERIFY(recorded);
        QVERIFY2(recorded->saveError.isEmpty(), qPrintable(recorded->saveError));
        for (const QString &search : hidden)
            QVERIFY2(!finds(search, *recorded), qPrintable(search));
        QVERIFY(finds("Quarterly", *recorded));
        QVERIFY(finds("Terminal", *recorded));
        QVERIFY(finds("Files", *recorded));

        // The entry's text is painted out in the file; its neighbour's is not.
        const QString path = recorded->capture.location.toLocalFile();
        const QImage file(path);
        QVERIFY(!file.isNull());
        QVERIFY2(unpaintedShare(file, titleInk.adjusted(1, 1, -1, -1)) < 0.01,
            qPrintable(QString::number(unpaintedShare(file, titleInk))));
        QVERIFY(unpaintedShare(file, keptInk) > 0.3);
        QCOMPARE(statusOf(path).st_mode & 0777, 0600u);
    }

    // A screen that does not change between two captures, whose panel shows a title
    // an excluded window takes only after the first: the second capture (a hard link
    // of the first file, its lines kept from the first reading) loses the line, and its
    // file is written anew, leaving the first capture's file as it was.
    void titleTakenAfterAnUnchangedCapture()
    {
        TestEnvironment environment;
        XvfbServer server(QSize(1024, 768));
        QVERIFY2(server.isRunning(), qPrintable(server.error()));
        const TaskList panel(server, {"Terminal", "Oncology Diagno…", "Files"});
        QVERIFY2(panel.error().isEmpty(), qPrintable(panel.error()));
        TestWindow body(server, QRect(0, TaskList::height, 1024, 300), {"Quarterly report"});
        QVERIFY2(body.isShown(), qPrintable(body.error()));
        ManagedWindows desktop(server, false);
        QVERIFY2(desktop.isReady(), qPrintable(desktop.error()));
        QVERIFY2(desktop.show(
                     {{QRect(0, 420, 1024, 348), 0xffc02020, QByteArray("firefox\0Firefox\0", 16), "Mozilla Firefox"}}),
            qPrintable(desktop.error()));
        QVERIFY2(desktop.setMinimised(0, true), qPrintable(desktop.error()));

        const QString previousDirectory = QDir::currentPath();
        QVERIFY(enterPrivateCaptureDirectory().writable());
        const auto restoreDirectory = qScopeGuard([&] { QDir::setCurrent(previousDirectory); });
        XcbScreenSource source(server.display().toLocal8Bit());
        UnchangedScreen unchanged;
        std::optional<RecordedCapture> first;
        std::optional<RecordedCapture> second;
        {
            StdoutCapture console;
            first = firstOf(recordCaptures(processRoad(&source), nullptr, &unchanged));
            QVERIFY(first);
            QVERIFY(finds("oncology", *first)); // no window has that title yet
            QVERIFY(desktop.setTitle(0, oncology.toUtf8()));
            waitForTheNextSecond();
            second = firstOf(recordCaptures(processRoad(&source), nullptr, &unchanged));
        }
        QVERIFY(second);
        const QString firstPath = first->capture.location.toLocalFile();
        const QString secondPath = second->capture.location.toLocalFile();
        QVERIFY(firstPath != secondPath);
        QVERIFY2(!second->lines.join(' ').contains("Oncology"), qPrintable(second->lines.join(' ')));
        QVERIFY(second->lines.join(' ').contains("Quarterly"));
        QVERIFY(finds("oncology", *first));
        QVERIFY(!finds("oncology", *second));
        QVERIFY(finds("quarterly", *second));

        const QImage firstFile(firstPath);
        const QImage secondFile(secondPath);
        const QRect titleInk = inkOf(firstFile, TaskList::place(1));
        QVERIFY(!titleInk.isEmpty());
        QVERIFY(unpaintedShare(firstFile, titleInk) > 0.3);
        QVERIFY(unpaintedShare(secondFile, titleInk.adjusted(1, 1, -1, -1)) < 0.01);
        QVERIFY(statusOf(firstPath).st_ino != statusOf(secondPath).st_ino);
        QCOMPARE(statusOf(secondPath).st_mode & 0777, 0600u);
    }

    // The focused window's app and title go with the capture, read with the lists;
    // an excluded one gives none, and never its title.
    void theFocusedWindowGoesWithTheCapture_data()
    {
        using Focus = ManagedWindows::Focus;
        QTest::addColumn<QList<WindowSetup>>("windows");
        QTest::addColumn<int>("focused"); // -1: none
        QTest::addColumn<int>("how");
        QTest::addColumn<CaptureWindow>("expected");
        const WindowSetup plain {QRect(100, 100, 400, 300), 0xff2060c0, terminal, "notes"};
        const WindowSetup browser {
            QRect(600, 200, 400, 300), 0xff20c060, QByteArray("Navigator\0firefox\0", 18), "News — Mozilla Firefox"};
        const WindowSetup vault {QRect(300, 400, 300, 200), 0xffc02020, keepass, "Vault"};
        const WindowSetup hostile {QRect(50, 500, 300, 200), 0xff808080, terminal, hostileTitle("notes")};
        const CaptureWindow terminalWindow {"xterm", "XTerm", "notes"};
        QTest::newRow("input focus") << QList {plain, browser} << 0 << int(Focus::Input) << terminalWindow;
        QTest::newRow("active window") << QList {plain, browser} << 1 << int(Focus::Active)
                                       << CaptureWindow {"Navigator", "firefox", "News — Mozilla Firefox"};
        QTest::newRow("excluded window focused") << QList {plain, vault} << 1 << int(Focus::Active) << CaptureWindow {};
        QTest::newRow("excluded window, input focus")
            << QList {vault, plain} << 0 << int(Focus::Input) << CaptureWindow {};
        QTest::newRow("no focus") << QList {plain, browser} << -1 << int(Focus::Input) << CaptureWindow {};
        QTest::newRow("hostile title") << QList {plain, hostile} << 1 << int(Focus::Input)
                                       << CaptureWindow {"xterm", "XTerm", QString::fromUtf8(hostileTitle("notes"))};
    }
    void theFocusedWindowGoesWithTheCapture()
    {
        QFETCH(QList<WindowSetup>, windows);
        QFETCH(int, focused);
        QFETCH(int, how);
        QFETCH(CaptureWindow, expected);
        TestEnvironment environment;
        XvfbServer server(screenSize);
        QVERIFY2(server.isRunning(), qPrintable(server.error()));
        ManagedWindows desktop(server, false);
        QVERIFY2(desktop.isReady(), qPrintable(desktop.error()));
        QVERIFY2(desktop.show(windows), qPrintable(desktop.error()));
        if (focused >= 0)
            QVERIFY2(desktop.focus(focused, ManagedWindows::Focus(how)), qPrintable(desktop.error()));

        const QString previousDirectory = QDir::currentPath();
        QVERIFY(enterPrivateCaptureDirectory().writable());
        XcbScreenSource source(server.display().toLocal8Bit());
        std::optional<RecordedCapture> recorded;
        {
            StdoutCapture console;
            recorded = firstOf(recordCaptures(processRoad(&source)));
        }
        QDir::setCurrent(previousDirectory);
        QVERIFY(recorded);
        QCOMPARE(recorded->capture.window, expected);
        // Stored as the store keeps names: the hostile title cut, NUL replaced. (The
        // process's one store holds the captures of the rows before too.)
        const auto stored = PersistenceController::shared().container().slicesPage({}, std::nullopt, 1).value();
        QCOMPARE(stored.value(0).window, storableWindow(expected));
    }
};

QTEST_GUILESS_MAIN(TestWindowExclusions)
#include "tst_windowexclusions.moc"
