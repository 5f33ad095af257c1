// Writes a record of several weeks for bench_memory.sh to browse and export: yesterday
// a full working day of captures (every 5 s from 09:00 to 19:00), the five days before
// it a short day each, and ten short days from 10 days ago back for `glintmere archive`
// to move into segments (none comes of archiving age while the benchmark runs, so the
// window's own archive pass finds nothing to do). The pictures are the frames of a recorded session, in turn,
// hard-linked (an unchanged screen is stored the same way); the text is generated screen text.
//
//   bench_memory_history FRAMES_DIR DATA_DIR [CAPTURES_YESTERDAY]   (default 7200)
//
// DATA_DIR is the program's data folder (XDG_DATA_HOME/Glintmere); the frames are
// copied into DATA_DIR/frames first, so that the record never shares a file with them.

#include "CaptureCorpus.h"

#include "app/ProcessSetup.h"
#include "store/Persistence.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace glintmere;

namespace {

constexpr int linesPerCapture = 96;
constexpr int captureSeconds = 5;

struct Day
{
    int daysAgo;
    QTime start;
    int captures;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_memory_history FRAMES_DIR DATA_DIR [CAPTURES_YESTERDAY]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    setApplicationIdentity();
    const QDir frames(QString::fromLocal8Bit(argv[1]));
    const QString dataDir = QString::fromLocal8Bit(argv[2]);
    const int capturesYesterday = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7200;

    const QStringList frameNames = frames.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    if (frameNames.isEmpty()) {
        std::fprintf(stderr, "bench_memory_history: no .jpg frames in %s\n", argv[1]);
        return 1;
    }
    const QDir copies(dataDir + QStringLiteral("/frames"));
    const QDir captures(dataDir + QStringLiteral("/captures"));
    if (!QDir().mkpath(copies.path()) || !QDir().mkpath(captures.path())) {
        std::fprintf(stderr, "bench_memory_history: cannot create %s\n", qPrintable(dataDir));
        return 1;
    }
    for (const QString &name : frameNames) {
        if (!copies.exists(name) && !QFile::copy(frames.filePath(name), copies.filePath(name))) {
            std::fprintf(stderr, "bench_memory_history: cannot copy %s\n", qPrintable(name));
            return 1;
        }
    }

    std::vector<Day> days {{1, QTime(9, 0), capturesYesterday}};
    for (int daysAgo = 2; daysAgo <= 6; ++daysAgo)
        days.push_back({daysAgo, QTime(10, 0), 60});
    for (int daysAgo = 10; daysAgo < 20; ++daysAgo)
        days.push_back({daysAgo, QTime(10, 0), 30});

    // The store's console lines for each save would drown the figures.
    std::fflush(stdout);
    const int realStdout = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    PersistenceController store(dataDir + QStringLiteral("/Glintmere.sqlite"));
    CaptureCorpus corpus(linesPerCapture);
    QElapsedTimer timer;
    timer.start();
    int written = 0;
    const QDate today = QDate::currentDate();
    for (const Day &day : days) {
        const QDateTime start(today.addDays(-day.daysAgo), day.start);
        for (int i = 0; i < day.captures; ++i) {
            const qint64 second = start.addSecs(qint64(captureSeconds) * i).toSecsSinceEpoch();
            const QString name = QStringLiteral("%1_1.jpg").arg(second);
            const QString frame = copies.filePath(frameNames[written % frameNames.size()]);
            if (!captures.exists(name)
                && ::link(QFile::encodeName(frame).constData(), QFile::encodeName(captures.filePath(name)).constData())
                    != 0) {
                std::fprintf(stderr, "bench_memory_history: cannot link %s\n", qPrintable(name));
                return 1;
            }
            const auto saved = store.saveScreenshot(
                QUrl::fromLocalFile(captures.filePath(name)), MediaTime::make(second, 1), corpus.nextCapture());
            if (!saved) {
                std::fprintf(stderr, "bench_memory_history: %s\n", qPrintable(saved.error()));
                return 1;
            }
            ++written;
        }
    }
    const QByteArray done = QStringLiteral("bench_memory_history: %1 captures over %2 days in %3 s\n")
                                .arg(written)
                                .arg(days.size())
                                .arg(timer.elapsed() / 1000.0, 0, 'f', 0)
                                .toUtf8();
    (void)!::write(realStdout, done.constData(), size_t(done.size()));
    return 0;
}
