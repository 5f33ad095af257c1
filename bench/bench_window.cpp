// Window benchmark: the real main window over a generated store, opened read-only.
// Times the first drawn frame and the switch to the days gallery (beside the sqlite3
// tool's GROUP BY of the same days), and shows resident memory while the live list
// and the gallery scroll with their images loading, and the sizes thumbnails decode at.
// Then opens the capture viewer and steps through captures with the arrow key: key
// press to the next picture drawn, captures drawn per second with the key held, and
// resident memory over the steps (beside decoding the same pictures with QImageReader).
//
// Then scrolls the compact list (the grid of small pictures) and the full rows a
// wheel's step per frame, pictures loading as they come, and prints the frame times.
//
// Usage: bench_window [--store PATH] [--rows N] [--days N] [--sparse-days N] [--steps N]
//                     [--frames N]
//   --store        a store made by bench_store (default: the 1,000,000 x 40 one)
//   --rows N       rows of the live list to scroll through (default 10000, 0 skips)
//   --days N       days of the gallery to scroll through (default 300, 0 skips)
//   --steps N      captures the viewer steps through one key press at a time
//                  (default 1000, 0 skips the viewer)
//   --frames N     frames of the compact list's and the full rows' smooth scroll
//                  (default 1500, 0 skips)
//   --sparse-days  use (making it once) a store of N days with 24 captures each, for a
//                  gallery longer than the big store's days
//   --deletion DIR only the deletion: a day of 7,200 captures deleted from the window
//                  (a store made once in DIR, copied for each run) while captures are
//                  saved, with the store's work on the window's thread and on its own
//                  (there as one transaction and in batches), saves timed meanwhile
//   --older-store  with --deletion: a store of an earlier schema version, opened
//                  (migrating a copy) both ways while the opening window is drawn
// Runs offscreen unless QT_QPA_PLATFORM says otherwise. Figures go to standard output;
// the program's own console lines are thrown away.
#include "CaptureCorpus.h"
#include "SqliteTool.h"
#include "TestEnvironment.h"

#include "app/DesktopIdentity.h"
#include "app/GlintmereApp.h"
#include "app/MainWindow.h"
#include "app/StoreOpening.h"
#include "capture/Brisel.h"
#include "store/Persistence.h"
#include "views/DayListModel.h"
#include "views/PendingDeletion.h"
#include "views/SearchController.h"
#include "views/SliceListModel.h"
#include "views/StoreCaptures.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <time.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(GlintmerePlugin)

using namespace glintmere;

namespace {

FILE *out = stdout;

void print(const QString &text)
{
    std::fprintf(out, "%s\n", qPrintable(text));
    std::fflush(out);
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Time since the kernel started this process, so that the figure includes loading
// the program and its libraries.
double msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which may itself hold spaces; the start time is field 22.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double startedSeconds = fields[19].toDouble() / double(::sysconf(_SC_CLK_TCK));
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - startedSeconds) * 1e3;
}

// Resident and peak resident memory of this process, in MB.
struct Memory
{
    long rssMb = 0;
    long peakMb = 0;
};

Memory memory()
{
    Memory result;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const auto kb = [&] { return line.simplified().split(' ').value(1).toLong(); };
        if (line.startsWith("VmRSS:"))
            result.rssMb = kb() / 1024;
        else if (line.startsWith("VmHWM:"))
            result.peakMb = kb() / 1024;
    }
    return result;
}

struct Options
{
    QString store = QStringLiteral("/tmp/glintmere-bench-1000000x40.sqlite");
    int rows = 10000;
    int days = 300;
    int sparseDays = 0;
    int steps = 1000;
    QString deletionDir;
    QString olderStore;
    int frames = 1500;
};

constexpr QSize capturePictureSize(1920, 1080);
constexpr int samplePictures = 8;

// A few distinct screens of text at the capture size, made once and kept with the
// benchmark's other generated files.
QStringList samplePictureFiles()
{
    const QString dir = QStringLiteral("/tmp/glintmere-bench-window-pictures");
    QDir().mkpath(dir);
    CaptureCorpus corpus(40, 31);
    QStringList files;
    for (int k = 0; k < samplePictures; ++k) {
        const QString file = QStringLiteral("%1/screen-%2.jpg").arg(dir).arg(k);
        const QStringList lines = corpus.nextCapture();
        files << file;
        if (QFileInfo::exists(file))
            continue;
        QImage image(capturePictureSize, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(k * 45, 30, 245));
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(22);
        painter.setFont(font);
        painter.setPen(QColor(20, 24, 30));
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(40 + (i % 2) * 940, 40 + (i / 2) * 50, lines[i]);
        painter.end();
        image.save(file, "JPEG", 85);
    }
    return files;
}

// The store's captures point at picture files of a machine that is not this one;
// each row the views read gets a file of its own here (a link to one of the sample
// pictures), so that every row loads and decodes a picture as in real use.
class BenchCaptures : public StoreCaptures
{
public:
    BenchCaptures(PersistenceController &store, QStringList pictures)
        : StoreCaptures(store)
        , m_pictures(std::move(pictures))
    {
    }

    Expected<QList<SliceRow>> slicesPage(
        const QString &searchText, std::optional<SliceKey> after, int limit) const override
    {
        auto rows = StoreCaptures::slicesPage(searchText, after, limit);
        if (rows) {
            for (SliceRow &row : rows.value())
                row.uri = pictureOf(row);
        }
        return rows;
    }

    Expected<std::optional<SliceRow>> slice(qint64 id) const override
    {
        auto row = StoreCaptures::slice(id);
        if (row && row.value())
            row.value()->uri = pictureOf(*row.value());
        return row;
    }

    Expected<std::optional<SliceRow>> nextInTime(const QString &searchText, SliceKey key) const override
    {
        auto row = StoreCaptures::nextInTime(searchText, key);
        if (row && row.value())
            row.value()->uri = pictureOf(*row.value());
        return row;
    }

    Expected<QList<DayRow>> daysPage(const QString &searchText, std::optional<QDate> before, int limit) const override
    {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        auto days = StoreCaptures::daysPage(searchText, before, limit);
        m_dayPages.wallMs += msSince(timer);
        m_dayPages.cpuMs += threadCpuMs() - cpuStart;
        ++m_dayPages.pages;
        if (days) {
            m_dayPages.days += int(days->size());
            for (DayRow &day : days.value())
                day.newest.uri = pictureOf(day.newest);
        }
        return days;
    }

    // What the store's day pages cost since the last call.
    struct DayPagesCost
    {
        double wallMs = 0;
        double cpuMs = 0;
        int pages = 0;
        int days = 0;
    };
    DayPagesCost takeDayPagesCost() { return std::exchange(m_dayPages, {}); }

private:
    QUrl pictureOf(const SliceRow &row) const
    {
        const QString link = QStringLiteral("%1/%2.jpg").arg(m_links.path()).arg(row.id);
        if (!QFileInfo::exists(link))
            QFile::link(m_pictures[int(row.timestamp % m_pictures.size())], link);
        return QUrl::fromLocalFile(link);
    }

    QStringList m_pictures;
    QTemporaryDir m_links;
    mutable DayPagesCost m_dayPages;
};

// A store of `days` days with 24 captures each (every 20 minutes from 08:00), for a
// gallery longer than the big store's days. Made once; an unfinished one is made again.
QString sparseStore(int days)
{
    const QString path = QStringLiteral("/tmp/glintmere-bench-window-%1days.sqlite").arg(days);
    const QString done = path + QStringLiteral(".done");
    if (QFileInfo::exists(done))
        return path;
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    print(QStringLiteral("Generating %1 days of 24 captures into %2 ...").arg(days).arg(path));
    auto database = Database::open(path);
    if (!database) {
        print(QStringLiteral("cannot make %1: %2").arg(path, database.error()));
        std::exit(1);
    }
    CaptureCorpus corpus(40);
    const QDate last = QDate::currentDate().addDays(-1);
    QList<CaptureRecord> records;
    for (int day = days - 1; day >= 0; --day) {
        for (int k = 0; k < 24; ++k) {
            const qint64 second = QDateTime(last.addDays(-day), QTime(8, 0).addSecs(k * 20 * 60)).toSecsSinceEpoch();
            records << CaptureRecord {
                QUrl::fromLocalFile(QStringLiteral("/home/user/.local/share/Glintmere/captures/%1_1.jpg").arg(second)),
                second, corpus.nextCapture()};
        }
    }
    const auto written = database.value()->writeCaptures(records);
    if (!written) {
        print(QStringLiteral("cannot make %1: %2").arg(path, written.error()));
        std::exit(1);
    }
    database.value()->waitForUpkeep();
    QFile(done).open(QIODevice::WriteOnly);
    return path;
}

// Waits in an event loop of its own, until `done` holds; false after `timeoutMs`.
// A nested loop, not processEvents(): the views delete what scrolls away with
// deleteLater(), which only a running loop carries out.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start();
    loop.exec();
    return done();
}

// Counts the window's drawn frames, and when the last one was drawn: wall time from a
// given timer and this thread's CPU time (frames are drawn on this thread offscreen).
class FrameWatch
{
public:
    explicit FrameWatch(QQuickWindow *window)
        : m_window(window)
    {
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                ++m_frames;
                if (m_clock)
                    m_lastFrameMs = msSince(*m_clock);
                m_lastFrameCpuMs = QThread::currentThread() == qApp->thread() ? threadCpuMs() : -1;
            },
            Qt::DirectConnection);
    }

    void measureFrom(const QElapsedTimer *clock) { m_clock = clock; }
    int frames() const { return m_frames; }
    double lastFrameMs() const { return m_lastFrameMs; }
    double lastFrameCpuMs() const { return m_lastFrameCpuMs; }

    // Asks for one frame and waits until it is drawn.
    bool drawOne()
    {
        const int before = m_frames;
        m_window->update();
        return waitUntil([&] { return m_frames > before; }, 5000);
    }

    // Waits for the next frame drawn without being asked for.
    bool next()
    {
        const int before = m_frames;
        return waitUntil([&] { return m_frames > before; }, 30000);
    }

private:
    QQuickWindow *m_window;
    const QElapsedTimer *m_clock = nullptr;
    int m_frames = 0;
    double m_lastFrameMs = 0;
    double m_lastFrameCpuMs = 0;
};

void forEachItem(QQuickItem *item, const std::function<void(QQuickItem *)> &visit)
{
    visit(item);
    for (QQuickItem *child : item->childItems())
        forEachItem(child, visit);
}

bool isOnScreen(QQuickItem *item, QQuickItem *view)
{
    const QRectF box = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
    // Not isVisible(): pictures stay hidden until they have loaded.
    return box.bottom() > 0 && box.top() < view->height();
}

// Picture items of the views (not the icons, which are images too).
bool isPicture(QQuickItem *item)
{
    return item->inherits("QQuickImage") && !item->inherits("QQuickIconImage");
}

enum ImageStatus { ImageNull, ImageReady, ImageLoading, ImageError };

// Whether every picture on screen in `view` has finished loading.
bool picturesSettled(QQuickItem *view)
{
    bool settled = true;
    forEachItem(view, [&](QQuickItem *item) {
        if (settled && isPicture(item) && isOnScreen(item, view) && item->property("status").toInt() == ImageLoading)
            settled = false;
    });
    return settled;
}

// The values of `role` on the delegates shown in `view`.
QSet<QString> shownRows(QQuickItem *view, const char *role)
{
    QSet<QString> shown;
    forEachItem(view, [&](QQuickItem *item) {
        const QVariant value = item->property(role);
        if (value.isValid() && isOnScreen(item, view))
            shown.insert(value.toString());
    });
    return shown;
}

// The item named `name` that is in the window now: a view the Loader replaced may
// linger until its deferred deletion.
QQuickItem *findItem(QQuickWindow *window, const char *name)
{
    const auto found = window->findChildren<QQuickItem *>(QLatin1String(name));
    for (QQuickItem *item : found) {
        if (item->parentItem() && item->isVisible())
            return item;
    }
    return nullptr;
}

// The sizes pictures were decoded at, one entry per picture file that loaded,
// against what the view asked for with sourceSize (0 leaves a side free).
struct DecodeTally
{
    int pictures = 0;
    int beyondAsked = 0;
    QSize largest;
    QSize asked;
    QSet<QString> seen;

    void collect(QQuickItem *view)
    {
        forEachItem(view, [&](QQuickItem *item) {
            if (!isPicture(item) || item->property("status").toInt() != ImageReady)
                return;
            const QString source = item->property("source").toUrl().toString();
            if (seen.contains(source))
                return;
            seen.insert(source);
            // A picture item's implicit size is the size its image was decoded at.
            const QSize decoded(qRound(item->implicitWidth()), qRound(item->implicitHeight()));
            const QSize bound = item->property("sourceSize").toSize();
            ++pictures;
            largest = largest.expandedTo(decoded);
            asked = asked.expandedTo(bound);
            if ((bound.width() <= 0 && bound.height() <= 0) || (bound.width() > 0 && decoded.width() > bound.width())
                || (bound.height() > 0 && decoded.height() > bound.height()))
                ++beyondAsked;
        });
    }
};

// Scrolls `view` a screen at a time, each screen drawn with its pictures loaded,
// until `target` distinct rows have been on screen or the rows run out.
struct ScrollRun
{
    Memory before;
    Memory after;
    int rowsSeen = 0;
    int screens = 0;
    int unsettledScreens = 0;
    double seconds = 0;
};

ScrollRun scrollThrough(QQuickItem *view, FrameWatch &frames, const char *role, int target, DecodeTally &decodes)
{
    ScrollRun run;
    run.before = memory();
    QSet<QString> seen = shownRows(view, role);
    decodes.collect(view);
    QElapsedTimer timer;
    timer.start();
    int stalled = 0;
    while (seen.size() < target && stalled < 5) {
        view->setProperty("contentY", view->property("contentY").toReal() + view->height());
        // The view makes the rows now in view, and starts their pictures, as it lays out
        // the next frame.
        frames.drawOne();
        if (!waitUntil([&] { return picturesSettled(view); }, 10000))
            ++run.unsettledScreens;
        frames.drawOne();
        decodes.collect(view);
        const qsizetype before = seen.size();
        seen.unite(shownRows(view, role));
        stalled = seen.size() == before ? stalled + 1 : 0;
        ++run.screens;
    }
    run.after = memory();
    run.rowsSeen = int(seen.size());
    run.seconds = double(timer.elapsed()) / 1e3;
    return run;
}

// Scrolls `view` down by `pixels` a frame, as a wheel or a flick moves it, without
// waiting for pictures: the time from each move to its frame drawn (the layout, the
// rows made and the drawing), and how many distinct captures came into sight.
struct SmoothScroll
{
    QList<double> frameMs;
    int captures = 0;
    double pixels = 0;
};

SmoothScroll scrollSmoothly(QQuickItem *view, FrameWatch &frames, double pixels, int frameCount)
{
    SmoothScroll run;
    QSet<QString> seen;
    const double startY = view->property("contentY").toReal();
    for (int frame = 0; frame < frameCount; ++frame) {
        QElapsedTimer clock;
        clock.start();
        view->setProperty("contentY", view->property("contentY").toReal() + pixels);
        frames.drawOne();
        run.frameMs << msSince(clock);
        if (frame % 10 == 0)
            seen.unite(shownRows(view, "sliceId"));
    }
    run.captures = int(seen.size());
    run.pixels = view->property("contentY").toReal() - startY;
    return run;
}

QString verdict(double value, double target)
{
    return value <= target ? QStringLiteral("meets") : QStringLiteral("MISSES");
}

double percentile(QList<double> values, double share)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[qMin(values.size() - 1, qsizetype(share * double(values.size())))];
}

void pressKey(QQuickItem *item, int key, bool autoRepeat = false)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(item, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(item, &release);
}

// The viewer over the list: one key press at a time (Left, from the newest capture
// back in time), each waited for until its
// picture is drawn; then the key held (presses at a keyboard's repeat rate) for a
// few seconds, counting the distinct captures that reached the screen.
int benchViewer(QQuickWindow *window, FrameWatch &frames, const QStringList &pictures, int steps)
{
    QQuickItem *searchView = findItem(window, "searchView");
    QQuickItem *list = findItem(window, "secondsList");
    const qint64 first = list->property("model").value<SliceListModel *>()->sliceIdAt(0);
    QMetaObject::invokeMethod(searchView, "openCapture", Q_ARG(QVariant, QVariant(first)));
    QQuickItem *viewerView = findItem(window, "captureViewer");
    auto *viewer = viewerView->property("viewer").value<QObject *>();
    const auto drawn = [&] { return viewerView->property("showingCurrent").toBool(); };
    if (!waitUntil(drawn, 10000)) {
        print(QStringLiteral("the viewer showed no picture"));
        return 1;
    }
    frames.drawOne();

    const Memory before = memory();
    QList<double> latencies;
    int failed = 0;
    QElapsedTimer clock;
    for (int i = 0; i < steps; ++i) {
        const qint64 shown = viewer->property("sliceId").toLongLong();
        frames.measureFrom(&clock);
        clock.start();
        // Back in time from the newest capture (across a midnight where a day holds
        // fewer captures than the steps).
        pressKey(viewerView, Qt::Key_Left);
        if (viewer->property("sliceId").toLongLong() == shown)
            break; // the oldest capture
        if (!waitUntil(drawn, 5000)) {
            ++failed;
            continue;
        }
        frames.drawOne();
        latencies << frames.lastFrameMs();
    }
    frames.measureFrom(nullptr);
    const Memory after = memory();

    // The same pictures decoded one after another at the size the viewer drew them,
    // without a window: what a step cannot be faster than.
    const QSize drawnSize = findItem(window, "viewerPicture")->property("sourceSize").toSize();
    QList<double> decodes;
    for (int i = 0; i < 40; ++i) {
        QElapsedTimer timer;
        timer.start();
        QImageReader reader(pictures[i % pictures.size()]);
        reader.setScaledSize(drawnSize);
        const QImage image = reader.read();
        decodes << msSince(timer);
    }

    // The key held: presses at 30 a second for 3 seconds.
    qint64 lastDrawn = viewer->property("sliceId").toLongLong();
    int drawnCaptures = 0;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        const qint64 id = viewer->property("sliceId").toLongLong();
        if (drawn() && id != lastDrawn) {
            ++drawnCaptures;
            lastDrawn = id;
        }
    });
    drawnCaptures = 0;
    QElapsedTimer held;
    held.start();
    int presses = 0;
    QTimer repeat;
    repeat.setInterval(33);
    QObject::connect(&repeat, &QTimer::timeout, [&] {
        pressKey(viewerView, Qt::Key_Left, presses > 0);
        ++presses;
    });
    repeat.start();
    waitUntil([&] { return held.elapsed() >= 3000; }, 4000);
    repeat.stop();
    const double heldSeconds = double(held.elapsed()) / 1e3;
    QObject::disconnect(connection);

    print(QString());
    print(QStringLiteral("Capture viewer: %1 steps with the Left key, each to its picture drawn (target p95 50 ms)")
              .arg(latencies.size()));
    print(QStringLiteral("  key press to next picture drawn: p50 %1 ms, p95 %2 ms, max %3 ms  %4%5")
              .arg(percentile(latencies, 0.5), 0, 'f', 1)
              .arg(percentile(latencies, 0.95), 0, 'f', 1)
              .arg(percentile(latencies, 1.0), 0, 'f', 1)
              .arg(verdict(percentile(latencies, 0.95), 50))
              .arg(failed ? QStringLiteral("; %1 steps never drawn").arg(failed) : QString()));
    print(QStringLiteral(
        "  QImageReader decoding one picture at the drawn size %1x%2: p50 %3 ms (ratio p50 step / decode %4)")
              .arg(drawnSize.width())
              .arg(drawnSize.height())
              .arg(percentile(decodes, 0.5), 0, 'f', 1)
              .arg(percentile(latencies, 0.5) / qMax(0.01, percentile(decodes, 0.5)), 0, 'f', 2));
    const double decodesPerSecond = 1e3 / qMax(0.01, percentile(decodes, 0.5));
    print(QStringLiteral("  key held (30 presses/s) for %1 s: %2 captures drawn, %3 a second (target 20)  %4")
              .arg(heldSeconds, 0, 'f', 1)
              .arg(drawnCaptures)
              .arg(drawnCaptures / heldSeconds, 0, 'f', 1)
              .arg(drawnCaptures / heldSeconds >= 20 ? QStringLiteral("meets") : QStringLiteral("MISSES")));
    print(QStringLiteral(
        "  QImageReader one picture after another at the drawn size: %1 a second (ratio drawn / decoded %2)")
              .arg(decodesPerSecond, 0, 'f', 1)
              .arg(drawnCaptures / heldSeconds / decodesPerSecond, 0, 'f', 2));
    print(QStringLiteral("  resident before the steps %1 MB, after %2 MB: growth %3 MB (target 30 MB)  %4")
              .arg(before.rssMb)
              .arg(after.rssMb)
              .arg(after.rssMb - before.rssMb)
              .arg(verdict(after.rssMb - before.rssMb, 30)));
    QMetaObject::invokeMethod(searchView, "closeCapture");
    return 0;
}

void printScrollMemory(const ScrollRun &run, const QString &title)
{
    print(QString());
    print(title.arg(run.rowsSeen) + QStringLiteral(" (target 300 MB)"));
    print(QStringLiteral("  resident before %1 MB, after %2 MB  %3; peak so far %4 MB")
              .arg(run.before.rssMb)
              .arg(run.after.rssMb)
              .arg(verdict(run.after.rssMb, 300))
              .arg(run.after.peakMb));
}

// A store of `days` full days of 7,200 captures each (every 5 s from 08:00 to 18:00),
// ending the day before yesterday, made once under `dir`; an unfinished one is made again.
QString fullDaysStore(const QString &dir, int days)
{
    const QString path = QStringLiteral("%1/full-%2days.sqlite").arg(dir).arg(days);
    const QString done = path + QStringLiteral(".done");
    if (QFileInfo::exists(done))
        return path;
    QDir().mkpath(dir);
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    print(QStringLiteral("Generating %1 days of 7200 captures into %2 ...").arg(days).arg(path));
    auto database = Database::open(path);
    if (!database) {
        print(QStringLiteral("cannot make %1: %2").arg(path, database.error()));
        std::exit(1);
    }
    sqlite3_exec(database.value()->nativeHandle(), "PRAGMA cache_size = -262144", nullptr, nullptr, nullptr);
    CaptureCorpus corpus(40);
    const QDate last = QDate::currentDate().addDays(-2);
    for (int day = days - 1; day >= 0; --day) {
        QList<CaptureRecord> records;
        for (int k = 0; k < 7200; ++k) {
            const qint64 second = QDateTime(last.addDays(-day), QTime(8, 0)).toSecsSinceEpoch() + k * 5;
            records << CaptureRecord {QUrl::fromLocalFile(QStringLiteral("%1/captures/%2_1.jpg").arg(dir).arg(second)),
                second, corpus.nextCapture()};
            const int app = (k / 5) % 8;
            records.last().window = {QStringLiteral("app%1").arg(app), QStringLiteral("App%1").arg(app),
                QStringLiteral("Document %1 — App%2").arg(k % 97).arg(app)};
        }
        const auto written = database.value()->writeCaptures(records);
        if (!written) {
            print(QStringLiteral("cannot make %1: %2").arg(path, written.error()));
            std::exit(1);
        }
    }
    database.value()->waitForUpkeep();
    QFile(done).open(QIODevice::WriteOnly);
    return path;
}

// A working copy of a store, made afresh.
QString copyOfStore(const QString &store, const QString &name)
{
    const QString copy = QFileInfo(store).absolutePath() + QLatin1Char('/') + name;
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile::remove(copy + suffix);
        if (QFileInfo::exists(store + suffix))
            QFile::copy(store + suffix, copy + suffix);
    }
    return copy;
}

void removeStore(const QString &store)
{
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(store + suffix);
}

// Saves one capture every `interval` on a thread of its own, as the engine's ticks do,
// timing each save and noting when it ended.
class SaveLoop
{
public:
    SaveLoop(PersistenceController &store, const QString &dir, std::chrono::milliseconds interval)
        : m_thread(QThread::create([this, &store, dir, interval] { run(store, dir, interval); }))
    {
        m_clock.start();
        m_thread->start();
    }
    ~SaveLoop()
    {
        m_stop = true;
        m_thread->wait();
    }

    struct Save
    {
        double startMs;
        double endMs;
        bool saved;
    };
    // The saves that ended so far, on the clock of `clock()`.
    QList<Save> saves() const
    {
        const std::lock_guard lock(m_mutex);
        return m_saves;
    }
    const QElapsedTimer &clock() const { return m_clock; }

private:
    void run(PersistenceController &store, const QString &dir, std::chrono::milliseconds interval)
    {
        CaptureCorpus corpus(40, 7);
        qint64 second = QDateTime::currentSecsSinceEpoch();
        while (!m_stop) {
            const QStringList lines = corpus.nextCapture();
            const double start = msSince(m_clock);
            ++second;
            const auto saved
                = store.saveScreenshot(QUrl::fromLocalFile(QStringLiteral("%1/captures/%2_1.jpg").arg(dir).arg(second)),
                    MediaTime::make(second, 1), lines);
            {
                const std::lock_guard lock(m_mutex);
                m_saves << Save {start, msSince(m_clock), bool(saved)};
            }
            const double spent = msSince(m_clock) - start;
            if (spent < double(interval.count()))
                QThread::msleep(qint64(double(interval.count()) - spent));
        }
    }

    QElapsedTimer m_clock;
    std::atomic<bool> m_stop = false;
    mutable std::mutex m_mutex;
    QList<Save> m_saves;
    std::unique_ptr<QThread> m_thread;
};

// Frame times while a whole day is deleted from the window (the undo bar's carry-out),
// with captures saved every 100 ms meanwhile: the deletion on the window's own thread
// (as the store ran before it had a thread of its own), on the store's thread as one
// transaction (as it ran before it went in batches) and in batches.
int benchDeletion(const QString &dir, const QStringList &pictures)
{
    const QString source = fullDaysStore(dir, 2);
    const QDate day = QDate::currentDate().addDays(-3);
    print(QString());
    print(QStringLiteral("Deleting the day %1 (7200 captures) from the window while a capture is saved every 100 ms")
              .arg(day.toString(Qt::ISODate)));
    print(QStringLiteral("(target: frame time p99 <= 50 ms while it runs; saves go on)"));
    print(QStringLiteral("(the last two: right after the first deletion starts, the next day's count is asked and"));
    print(QStringLiteral(" that day deleted too, \"call ms\" the window's thread spent in those calls)"));
    std::fprintf(out, "  %-34s %11s %7s %9s %9s %9s %6s %12s %12s %12s %8s\n", "", "deletion ms", "frames", "p50 ms",
        "p99 ms", "max ms", "saves", "save p50 ms", "save p99 ms", "save max ms", "call ms");
    enum class Second { None, Waiting, Later };
    struct Design
    {
        const char *label;
        bool storeThread;
        bool wholeTransaction;
        Second second = Second::None;
    };
    int status = 0;
    for (const Design &design : {Design {"window thread (before)", false, true},
             Design {"store thread, whole (before)", true, true}, Design {"store thread, in batches", true, false},
             Design {"second deletion, waited for (before)", true, false, Second::Waiting},
             Design {"second deletion, answered later", true, false, Second::Later}}) {
        const QString copy = copyOfStore(source, QStringLiteral("deleting.sqlite"));
        {
            PersistenceController store(copy);
            if (design.storeThread && !store.startStoreThread()) {
                print(QStringLiteral("the store thread did not start"));
                return 1;
            }
            BenchCaptures captures(store, pictures);
            GlintmereApp app(&captures);
            QQmlApplicationEngine engine;
            QString error;
            QQuickWindow *window = loadMainWindow(engine, app, &error);
            if (!window) {
                print(QStringLiteral("no window: ") + error);
                return 1;
            }
            FrameWatch frames(window);
            window->show();
            frames.next();
            waitUntil([&] { return picturesSettled(findItem(window, "secondsList")); }, 10000);

            // Frames asked for back to back, as an animation asks for them.
            QElapsedTimer clock;
            clock.start();
            QList<double> swaps;
            const auto swapped = QObject::connect(
                window, &QQuickWindow::frameSwapped, window,
                [&] {
                    swaps << msSince(clock);
                    QTimer::singleShot(0, window, [window] { window->update(); });
                },
                Qt::QueuedConnection);
            window->update();
            SaveLoop saver(store, dir, std::chrono::milliseconds(100));
            waitUntil([] { return false; }, 1000);

            // The day's deletion ends when the store announces the deleted captures a
            // second time (the first: hidden while the undo bar shows).
            // (A second day held meanwhile is announced with other ids.)
            int announced = 0;
            QList<qint64> heldIds;
            const auto removed = QObject::connect(
                &store, &PersistenceController::capturesRemoved, window, [&](const QList<qint64> &ids) {
                    if (heldIds.isEmpty())
                        heldIds = ids;
                    if (ids.size() >= 7200 && ids.first() == heldIds.first())
                        ++announced;
                });
            captures.deleteDay(QDateTime(day, QTime(0, 0)));
            waitUntil([&] { return announced >= 1; }, 10000);
            const double started = msSince(clock);
            const double savesClock = msSince(saver.clock());
            std::atomic<bool> wholeDone = false;
            double callMs = -1;
            if (design.wholeTransaction && design.storeThread) {
                // The deletion as one transaction on the store thread, the way it ran before
                // it went in batches.
                QMetaObject::invokeMethod(
                    &store,
                    [&] {
                        store.container().removeCapturesInIds(heldIds.first(), heldIds.last());
                        wholeDone = true;
                    },
                    Qt::QueuedConnection);
                waitUntil([&] { return wholeDone.load(); }, 120000);
            } else {
                captures.deletion()->carryOut();
                const QDateTime nextDay(day.addDays(1), QTime(0, 0));
                if (design.second == Second::Waiting) {
                    // As the window asked before: the count, then the deletion, each
                    // waiting for the store thread's batch and the saves queued before.
                    QElapsedTimer call;
                    call.start();
                    const auto scope = DeletionScope::day(nextDay.date());
                    captures.countToDelete(*scope);
                    const auto held = captures.holdDeletion(*scope);
                    callMs = msSince(call);
                    if (held)
                        captures.carryOutDeletionLater(held->handle);
                } else if (design.second == Second::Later) {
                    QElapsedTimer call;
                    call.start();
                    captures.deletion()->askDeleteDay(nextDay, 0);
                    captures.deletion()->deleteDay(nextDay);
                    callMs = msSince(call);
                }
                waitUntil([&] { return announced >= 2; }, 120000);
                if (design.second == Second::Later)
                    waitUntil([&] { return captures.deletion()->canUndo(); }, 120000);
            }
            const double ended = msSince(clock);
            const double savesEnded = msSince(saver.clock());
            waitUntil([] { return false; }, 500);
            QObject::disconnect(removed);
            QObject::disconnect(swapped);

            // Every interval between two frames that overlaps the deletion.
            QList<double> intervals;
            for (qsizetype i = 1; i < swaps.size(); ++i) {
                if (swaps[i] >= started && swaps[i - 1] <= ended)
                    intervals << swaps[i] - swaps[i - 1];
            }
            QList<double> saveTimes;
            for (const SaveLoop::Save &save : saver.saves()) {
                if (save.endMs >= savesClock && save.startMs <= savesEnded && save.saved)
                    saveTimes << save.endMs - save.startMs;
            }
            const double p99 = percentile(intervals, 0.99);
            std::fprintf(out, "  %-34s %11.0f %7lld %9.1f %9.1f %9.1f %6lld %12.1f %12.1f %12.1f %8s  %s\n",
                design.label, ended - started, qlonglong(intervals.size()), percentile(intervals, 0.5), p99,
                percentile(intervals, 1.0), qlonglong(saveTimes.size()), percentile(saveTimes, 0.5),
                percentile(saveTimes, 0.99), percentile(saveTimes, 1.0),
                callMs >= 0 ? qPrintable(QString::number(callMs, 'f', 1)) : "", qPrintable(verdict(p99, 50)));
            std::fflush(out);
            if (design.storeThread && design.second != Second::Waiting && p99 > 50)
                status = 1;
        }
        removeStore(copy);
    }
    return status;
}

int schemaVersionOf(const QString &store)
{
    sqlite3 *raw = nullptr;
    sqlite3_open_v2(store.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const SqliteConnection db(raw);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db.get(), "PRAGMA user_version", -1, &statement, nullptr);
    const SqliteStatement version(statement);
    return sqlite3_step(version.get()) == SQLITE_ROW ? sqlite3_column_int(version.get(), 0) : -1;
}

// Frame times while an older store migrates as the window opens: opened on the window's
// thread (as before the store had a thread of its own) beside the opening window
// ("Updating the record…"), and opened on the store thread while that window is drawn.
int benchMigration(const QString &olderStore)
{
    print(QString());
    print(QStringLiteral("Opening %1 (schema version %2), which migrates, with the opening window up")
              .arg(olderStore)
              .arg(schemaVersionOf(olderStore)));
    print(QStringLiteral("(target: frame time p99 <= 50 ms while it runs)"));
    std::fprintf(out, "  %-26s %11s %7s %9s %9s %9s\n", "", "opening ms", "frames", "p50 ms", "p99 ms", "max ms");
    int status = 0;
    for (const bool storeThread : {false, true}) {
        const QString copy = copyOfStore(olderStore, QStringLiteral("migrating.sqlite"));
        QElapsedTimer clock;
        clock.start();
        QList<double> swaps;
        // The opening window, found once it shows, is asked for frames back to back.
        QPointer<QQuickWindow> watched;
        QTimer finder;
        finder.setInterval(1);
        QObject::connect(&finder, &QTimer::timeout, [&] {
            if (watched)
                return;
            for (QWindow *window : QGuiApplication::topLevelWindows()) {
                auto *quick = qobject_cast<QQuickWindow *>(window);
                if (!quick || quick->objectName() != QLatin1String("storeOpeningWindow"))
                    continue;
                watched = quick;
                QObject::connect(
                    quick, &QQuickWindow::frameSwapped, quick,
                    [&swaps, &clock, quick] {
                        swaps << msSince(clock);
                        QTimer::singleShot(0, quick, [quick] { quick->update(); });
                    },
                    Qt::QueuedConnection);
                quick->update();
            }
        });
        finder.start();
        // The same window both ways, drawing before the opening starts.
        StoreOpening opening;
        QQmlApplicationEngine engine;
        engine.setInitialProperties({{QStringLiteral("opening"), QVariant::fromValue(&opening)}});
        engine.load(QUrl(QStringLiteral("qrc:/Glintmere/app/StoreOpeningWindow.qml")));
        waitUntil([&] { return swaps.size() >= 10; }, 5000);
        const double started = msSince(clock);
        double ended = 0;
        if (storeThread) {
            const auto opened = PersistenceController::openSharedOnStoreThread(copy);
            ended = msSince(clock);
            if (!opened) {
                print(QStringLiteral("cannot open %1: %2").arg(copy, opened.error()));
                return 1;
            }
            waitUntil([] { return false; }, 300);
        } else {
            PersistenceController store(copy);
            ended = msSince(clock);
            waitUntil([] { return false; }, 300);
        }
        finder.stop();
        PersistenceController::closeShared();
        QList<double> intervals;
        for (qsizetype i = 1; i < swaps.size(); ++i) {
            if (swaps[i] >= started && swaps[i - 1] <= ended)
                intervals << swaps[i] - swaps[i - 1];
        }
        // An opening over before a frame came has none: its whole time is the gap.
        if (intervals.isEmpty())
            intervals << ended - started;
        const double p99 = percentile(intervals, 0.99);
        std::fprintf(out, "  %-26s %11.0f %7lld %9.1f %9.1f %9.1f  %s\n",
            storeThread ? "store thread" : "window thread (before)", ended - started, qlonglong(intervals.size()),
            percentile(intervals, 0.5), p99, percentile(intervals, 1.0), qPrintable(verdict(p99, 50)));
        std::fflush(out);
        if (storeThread && p99 > 50)
            status = 1;
        removeStore(copy);
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    // The store is only read: a URI opens it read-only, so that neither the views nor
    // closing the connection ever write to a store someone else is making.
    sqlite3_config(SQLITE_CONFIG_URI, 1);
    // Figures on the real standard output; the program's console lines to nowhere.
    out = fdopen(::dup(STDOUT_FILENO), "w");
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO);
    ::close(devNull);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No screen is grabbed and nothing is saved while the window runs.
    qputenv("GLINTMERE_SCREEN_SOURCE", "null");

    QApplication application(argc, argv);
    presentAsDesktopApplication();
    TestEnvironment environment; // private settings: no analytics, no real data directory
    Options options;
    const QStringList args = application.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--store"))
            options.store = args.value(++i);
        else if (args[i] == QLatin1String("--rows"))
            options.rows = args.value(++i).toInt();
        else if (args[i] == QLatin1String("--days"))
            options.days = args.value(++i).toInt();
        else if (args[i] == QLatin1String("--sparse-days"))
            options.sparseDays = args.value(++i).toInt();
        else if (args[i] == QLatin1String("--steps"))
            options.steps = args.value(++i).toInt();
        else if (args[i] == QLatin1String("--deletion"))
            options.deletionDir = args.value(++i);
        else if (args[i] == QLatin1String("--older-store"))
            options.olderStore = args.value(++i);
        else if (args[i] == QLatin1String("--frames"))
            options.frames = args.value(++i).toInt();
        else {
            print(QStringLiteral("unknown argument %1").arg(args[i]));
            return 2;
        }
    }
    if (!options.deletionDir.isEmpty()) {
        prepareWindowLook();
        int status = benchDeletion(options.deletionDir, samplePictureFiles());
        if (!options.olderStore.isEmpty())
            status |= benchMigration(options.olderStore);
        return status;
    }
    // Inputs made on a first run are not part of opening the window.
    QElapsedTimer making;
    making.start();
    if (options.sparseDays > 0)
        options.store = sparseStore(options.sparseDays);
    if (!QFileInfo::exists(options.store)) {
        print(QStringLiteral("%1 does not exist: make it with bench_store").arg(options.store));
        return 1;
    }
    const QStringList pictures = samplePictureFiles();
    const double makingMs = msSince(making);
    if (const QString note = sqliteToolVersionNote(); !note.isEmpty())
        print(note);

    // As the program opens its window: the store, the application, the window.
    QElapsedTimer sinceStore;
    sinceStore.start();
    PersistenceController store(
        QUrl::fromLocalFile(options.store).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=ro"));
    BenchCaptures captures(store, pictures);
    GlintmereApp app(&captures);
    prepareWindowLook();
    QQmlApplicationEngine engine;
    QString error;
    QQuickWindow *window = loadMainWindow(engine, app, &error);
    if (!window) {
        print(QStringLiteral("no window: ") + error);
        return 1;
    }
    FrameWatch frames(window);
    frames.measureFrom(&sinceStore);
    window->show();
    if (!frames.next()) {
        print(QStringLiteral("the window drew no frame"));
        return 1;
    }
    const double firstFrameMs = frames.lastFrameMs();
    const double sinceStartMs = msSinceProcessStart() - (msSince(sinceStore) - firstFrameMs) - makingMs;
    frames.measureFrom(nullptr);

    print(QStringLiteral("Store %1 (%2 MB), read-only; platform %3, scene graph \"%4\", window %5x%6")
              .arg(options.store)
              .arg(QFileInfo(options.store).size() / (1024 * 1024))
              .arg(QGuiApplication::platformName(), QQuickWindow::sceneGraphBackend())
              .arg(window->width())
              .arg(window->height()));
    print(QString());
    print(QStringLiteral("Opening the window to its first drawn frame (target 1500 ms)"));
    print(QStringLiteral("  from process start:          %1 ms  %2%3")
              .arg(sinceStartMs, 0, 'f', 1)
              .arg(verdict(sinceStartMs, 1500))
              .arg(makingMs > 50
                      ? QStringLiteral(" (not counting %1 ms making this benchmark's inputs)").arg(makingMs, 0, 'f', 0)
                      : QString()));
    print(QStringLiteral("  from before the store opens: %1 ms  %2")
              .arg(firstFrameMs, 0, 'f', 1)
              .arg(verdict(firstFrameMs, 1500)));

    auto *controller
        = qobject_cast<SearchController *>(findItem(window, "searchView")->property("controller").value<QObject *>());
    QQuickItem *list = findItem(window, "secondsList");
    waitUntil([&] { return picturesSettled(list); }, 10000);
    frames.drawOne();

    if (options.rows > 0) {
        DecodeTally decodes;
        const ScrollRun run = scrollThrough(list, frames, "sliceId", options.rows, decodes);
        printScrollMemory(
            run, QStringLiteral("Live list scrolled a screen at a time through %1 rows, pictures loaded on each"));
        print(QStringLiteral(
            "  %1 screens in %2 s (%3 ms a screen); %4 pictures decoded, largest %5x%6 for rows %7 wide%8")
                  .arg(run.screens)
                  .arg(run.seconds, 0, 'f', 1)
                  .arg(run.seconds * 1e3 / qMax(1, run.screens), 0, 'f', 1)
                  .arg(decodes.pictures)
                  .arg(decodes.largest.width())
                  .arg(decodes.largest.height())
                  .arg(decodes.asked.width())
                  .arg(run.unsettledScreens
                          ? QStringLiteral("; %1 screens still loading after 10 s").arg(run.unsettledScreens)
                          : QString()));
    }

    if (options.frames > 0) {
        print(QString());
        print(QStringLiteral(
            "Scrolling %1 frames at 60 px a frame, pictures loading as they come (target: compact p99 <= 16 ms)")
                  .arg(options.frames));
        std::fprintf(out, "  %-12s %9s %9s %9s %9s %10s %9s\n", "", "p50 ms", "p90 ms", "p99 ms", "max ms", "captures",
            "pixels");
        double compactP99 = 0;
        double rowsP99 = 0;
        for (const ViewMode::Value mode : {ViewMode::Compact, ViewMode::Seconds}) {
            controller->applySearchText(QString());
            controller->setMode(ViewMode::Days);
            controller->setMode(mode);
            QQuickItem *view = findItem(window, mode == ViewMode::Compact ? "compactList" : "secondsList");
            waitUntil([&] { return picturesSettled(view); }, 10000);
            frames.drawOne();
            const SmoothScroll run = scrollSmoothly(view, frames, 60, options.frames);
            const double p99 = percentile(run.frameMs, 0.99);
            (mode == ViewMode::Compact ? compactP99 : rowsP99) = p99;
            std::fprintf(out, "  %-12s %9.2f %9.2f %9.2f %9.2f %10d %9.0f  %s\n",
                mode == ViewMode::Compact ? "compact" : "full rows", percentile(run.frameMs, 0.5),
                percentile(run.frameMs, 0.9), p99, percentile(run.frameMs, 1.0), run.captures, run.pixels,
                mode == ViewMode::Compact ? qPrintable(verdict(p99, 16)) : "");
            std::fflush(out);
        }
        print(QStringLiteral("  compact p99 / full rows p99: %1").arg(compactP99 / qMax(0.01, rowsP99), 0, 'f', 2));
        controller->setMode(ViewMode::Seconds);
    }

    print(QString());
    print(QStringLiteral("Switching to the days mode until a frame shows the first screen filled (target 150 ms);"));
    print(QStringLiteral("sqlite3 GROUP BY local day over the days the gallery loaded"));
    std::fprintf(out, "  %-22s %9s %8s %9s %6s %13s %6s %11s %11s\n", "", "screen ms", "cpu ms", "store ms", "pages",
        "thumbnails ms", "days", "sqlite3 ms", "sqlite3 cpu");
    struct Search
    {
        const char *label;
        QString text;
    };
    const QList<Search> searches = {{"no search", QString()}, {"common word \"window\"", QStringLiteral("window")},
        {"2 chars \"ou\"", QStringLiteral("ou")}, {"1 char \"e\"", QStringLiteral("e")}};
    for (const Search &search : searches) {
        controller->setMode(ViewMode::Seconds);
        controller->applySearchText(search.text);
        QQuickItem *seconds = findItem(window, "secondsList");
        waitUntil([&] { return picturesSettled(seconds); }, 10000);
        frames.drawOne();
        captures.takeDayPagesCost();

        QElapsedTimer clock;
        frames.measureFrom(&clock);
        const double cpuStart = threadCpuMs();
        clock.start();
        controller->setMode(ViewMode::Days);
        // The first screen is drawn once the grid has a day for every cell in view, or
        // every day there is.
        QQuickItem *gallery = findItem(window, "dailyView");
        QQuickItem *grid = findItem(window, "dayGrid");
        auto *days = qobject_cast<QAbstractItemModel *>(grid->property("model").value<QObject *>());
        const auto screenFilled = [&] {
            const int rowsInView = int(std::ceil(grid->height() / grid->property("cellHeight").toReal()));
            return days->rowCount() >= gallery->property("columns").toInt() * rowsInView || !days->canFetchMore({});
        };
        frames.next();
        if (!screenFilled()) {
            waitUntil(screenFilled, 30000);
            frames.next();
        }
        const double screenMs = frames.lastFrameMs();
        const double cpuMs = frames.lastFrameCpuMs() >= 0 ? frames.lastFrameCpuMs() - cpuStart : -1;
        const auto storeCost = captures.takeDayPagesCost();
        waitUntil([&] { return picturesSettled(grid); }, 10000);
        frames.drawOne();
        const double thumbnailsMs = frames.lastFrameMs();
        frames.measureFrom(nullptr);

        const SqliteToolCost reference = runSqliteTool(options.store, daysReferenceQuery(search.text, storeCost.days));
        std::fprintf(out, "  %-22s %9.1f %8.1f %9.1f %6d %13.1f %6d %11.1f %11.1f  %s\n", search.label, screenMs, cpuMs,
            storeCost.wallMs, storeCost.pages, thumbnailsMs, storeCost.days, reference.wallMs, reference.cpuMs,
            qPrintable(verdict(screenMs, 150)));
        std::fflush(out);
    }

    int status = 0;
    if (options.days > 0) {
        controller->setMode(ViewMode::Seconds);
        controller->applySearchText(QString());
        controller->setMode(ViewMode::Days);
        QQuickItem *grid = findItem(window, "dayGrid");
        waitUntil([&] { return picturesSettled(grid); }, 10000);
        frames.drawOne();

        DecodeTally decodes;
        const ScrollRun run = scrollThrough(grid, frames, "dayStart", options.days, decodes);
        printScrollMemory(
            run, QStringLiteral("Gallery scrolled a screen at a time through %1 days, thumbnails loaded on each"));
        print(QStringLiteral("  %1 screens in %2 s").arg(run.screens).arg(run.seconds, 0, 'f', 1));
        // Thumbnails must never be decoded at the capture's full size.
        const bool bounded = decodes.pictures > 0 && decodes.beyondAsked == 0
            && decodes.largest.width() < capturePictureSize.width()
            && decodes.largest.height() < capturePictureSize.height();
        print(QStringLiteral("Thumbnail decodes: %1 pictures of %2x%3, largest decoded %4x%5, sourceSize %6x%7: %8")
                  .arg(decodes.pictures)
                  .arg(capturePictureSize.width())
                  .arg(capturePictureSize.height())
                  .arg(decodes.largest.width())
                  .arg(decodes.largest.height())
                  .arg(decodes.asked.width())
                  .arg(decodes.asked.height())
                  .arg(bounded ? QStringLiteral("all within sourceSize, none at full size")
                               : QStringLiteral("FAILED: %1 beyond sourceSize").arg(decodes.beyondAsked)));
        if (!bounded)
            status = 1;
        if (run.rowsSeen < options.days)
            print(QStringLiteral("  (the store has %1 days: --sparse-days %2 makes one with more)")
                      .arg(run.rowsSeen)
                      .arg(options.days + 20));
    }
    if (options.steps > 0) {
        controller->setMode(ViewMode::Seconds);
        controller->applySearchText(QString());
        waitUntil([&] { return picturesSettled(findItem(window, "secondsList")); }, 10000);
        frames.drawOne();
        status |= benchViewer(window, frames, pictures, options.steps);
    }
    print(QStringLiteral("Peak memory of this process: %1 MB").arg(memory().peakMb));
    return status;
}
