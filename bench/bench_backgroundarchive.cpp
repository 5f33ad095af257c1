// What the background archive costs the program's own work: saves paced like the
// program's and capture ticks' processor work, first with no archive (the reference)
// and then while the archive encodes a pass, in the same run:
//   bench_backgroundarchive [CAPTURES] [SECONDS]
// CAPTURES generated 1280x720 screens of text (default 120), two days old, are archived
// by a BackgroundArchive told the machine is idle (so that it runs whatever else this
// machine does); meanwhile a save every 50 ms on the main thread is timed. First with
// one busy thread per processor at nice 10 (as the engine's ticks run) counting its
// work: SCHED_IDLE should leave their rate as it was. Then with the processors free,
// so that the archive encodes and moves rows: the write-lock handoff should leave the
// saves' times as they were.
#include "store/BackgroundArchive.h"
#include "store/CaptureLocations.h"
#include "store/Database.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace glintmere;

namespace {

struct Figures
{
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    double tickWork = 0; // busy-loop rounds per second, all threads
};

// Saves every 50 ms for `seconds` (or until `until` says so) while `tickThreads` busy
// threads count their rounds.
Figures measure(Database &db, qint64 &nextSecond, int seconds, int tickThreads, const std::function<bool()> &until = {})
{
    std::atomic<bool> stop = false;
    std::atomic<qint64> rounds = 0;
    std::vector<std::thread> ticks;
    for (int i = 0; i < tickThreads; ++i) {
        ticks.emplace_back([&] {
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
            volatile double x = 1;
            while (!stop) {
                for (int k = 0; k < 100000; ++k)
                    x = x * 1.0000001 + 0.5;
                ++rounds;
            }
        });
    }
    QList<double> saves;
    QElapsedTimer clock;
    clock.start();
    while (until ? !until() : clock.elapsed() < seconds * 1000) {
        const qint64 second = nextSecond++;
        QElapsedTimer save;
        save.start();
        const auto written = db.writeCaptures(
            {{QUrl::fromLocalFile(QStringLiteral("/nowhere/%1_1.jpg").arg(second)), second, {"a line of text"}}});
        saves << double(save.nsecsElapsed()) / 1e6;
        if (!written)
            std::fprintf(stderr, "save failed: %s\n", qPrintable(written.error()));
        QThread::msleep(50);
    }
    const double elapsed = double(clock.elapsed()) / 1000;
    stop = true;
    for (auto &tick : ticks)
        tick.join();
    std::sort(saves.begin(), saves.end());
    Figures figures;
    figures.p50 = saves.at(saves.size() / 2);
    figures.p99 = saves.at(std::min<qsizetype>(saves.size() - 1, saves.size() * 99 / 100));
    figures.max = saves.last();
    figures.tickWork = double(rounds) / elapsed;
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv); // text is drawn with the platform's fonts
    const int captures = argc > 1 ? std::max(1, atoi(argv[1])) : 120;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 15;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Glintmere.sqlite"));
    auto opened = Database::open(path);
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
        return 1;
    }
    Database &db = *opened.value();
    const CaptureLocations locations(path);
    QDir().mkpath(locations.capturesDirectory());
    const QDateTime hour(QDate::currentDate().addDays(-2), QTime(10, 0));
    QList<CaptureRecord> records;
    for (int i = 0; i < captures; ++i) {
        QImage screen(1280, 720, QImage::Format_RGB32);
        screen.fill(QColor(246, 245, 240));
        QPainter painter(&screen);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        painter.setFont(font);
        for (int line = 0; line < 40; ++line)
            painter.drawText(20, 20 + line * 17,
                QStringLiteral("%1: line %2 of a document that scrolls, with some words in it").arg(i).arg(line + i));
        painter.end();
        const qint64 second = hour.toSecsSinceEpoch() + 5 * i;
        const QString file = locations.capturesDirectory() + QStringLiteral("/%1_1.jpg").arg(second);
        screen.save(file, "JPG", 85);
        records << CaptureRecord {QUrl::fromLocalFile(file), second, {QStringLiteral("line %1").arg(i)}};
    }
    if (!db.writeCaptures(records)) {
        std::fprintf(stderr, "cannot store the captures\n");
        return 1;
    }
    qint64 nextSecond = QDateTime::currentSecsSinceEpoch();

    const int cores = QThread::idealThreadCount();
    std::printf("%d captures of 1280x720, a save every 50 ms\n", captures);
    std::printf("With %d busy threads at nice 10 (ticks), %d s each:\n", cores, seconds);
    const Figures alone = measure(db, nextSecond, seconds, cores);
    std::atomic<int> archived = 0;
    Figures beside;
    {
        BackgroundArchive archive(path, db.writeHandoff(), 0);
        archive.setIdleCheck([] { return true; });
        archive.setMovedObserver([&](const QList<qint64> &ids) { archived += int(ids.size()); });
        archive.request();
        beside = measure(db, nextSecond, seconds, cores);
        // Leaving the scope stops the pass at its next capture.
    }
    std::printf("  tick work/s   %.0f (no archive)  %.0f (archive running)  ratio %.3f\n", alone.tickWork,
        beside.tickWork, beside.tickWork / alone.tickWork);
    std::printf("  save ms       p99 %.2f (no archive)  %.2f (archive running)\n", alone.p99, beside.p99);
    std::printf("  archived meanwhile: %d captures\n", archived.load());

    std::printf("With the processors free:\n");
    const Figures freeAlone = measure(db, nextSecond, seconds, 0);
    QElapsedTimer passClock;
    passClock.start();
    std::atomic<int> archivedFree = 0;
    Figures freeBeside;
    {
        BackgroundArchive archive(path, db.writeHandoff(), 0);
        archive.setIdleCheck([] { return true; });
        archive.setMovedObserver([&](const QList<qint64> &ids) { archivedFree += int(ids.size()); });
        archive.request();
        // Until the pass has moved its rows, and a little after.
        QElapsedTimer after;
        freeBeside = measure(db, nextSecond, seconds, 0, [&] {
            if (archivedFree.load() > 0 && !after.isValid())
                after.start();
            return (after.isValid() && after.elapsed() > 1000) || passClock.elapsed() > 600000;
        });
    }
    const double passSeconds = double(passClock.elapsed()) / 1000;
    std::printf(
        "  save ms       p50 %.2f  p99 %.2f  max %.2f (no archive)\n", freeAlone.p50, freeAlone.p99, freeAlone.max);
    std::printf("  save ms       p50 %.2f  p99 %.2f  max %.2f (archive encoding and moving rows)  p99 ratio %.2f\n",
        freeBeside.p50, freeBeside.p99, freeBeside.max, freeBeside.p99 / freeAlone.p99);
    std::printf("  archived: %d captures in %.1f s\n", archivedFree.load(), passSeconds);
    return 0;
}
