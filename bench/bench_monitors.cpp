// The capture tick of two 1920x1080 monitors against that of one, over a replayed
// desktop session, in one run: each tick grabs (from frames held in memory, so the X
// server's own copy is left out), paints out excluded windows, encodes and writes each
// monitor's capture and reads its text from the grab, incrementally, as the next of
// that monitor's screen, as the engine's tick does. The second monitor shows the session half its length ahead, so both
// change. Prints the CPU seconds per tick of both (mean, p50, p95) and their ratio (target at most 2.2).
//
//   bench_monitors FRAMES_DIR [--frames N]
//
// FRAMES_DIR holds NNN.jpg in capture order (see /work/shared/fixtures/desktop-session).
// Everything runs on the main thread with one OCR thread, so the thread's CPU clock is
// a tick's whole cost.
#include "app/ProcessSetup.h"
#include "capture/ScreenCapture.h"
#include "capture/ScreenSource.h"
#include "capture/UnchangedScreen.h"
#include "recognition/Refinery.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace glintmere;

namespace {

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Monitors side by side, each showing a frame of the session.
class ReplayedScreens final : public ScreenSource
{
public:
    ReplayedScreens(const QList<QImage> &frames, int monitors)
        : m_frames(frames)
        , m_monitors(monitors)
    {
    }
    void setTick(int tick) { m_tick = tick; }

    Expected<QList<DisplayInfo>> activeDisplays() override
    {
        QList<DisplayInfo> displays;
        const QSize size = m_frames.first().size();
        for (int i = 0; i < m_monitors; ++i)
            displays << DisplayInfo {
                quint32(i + 1), QStringLiteral("M%1").arg(i + 1), QRect(QPoint(i * size.width(), 0), size)};
        return displays;
    }
    Expected<QImage> grab(const DisplayInfo &display) override
    {
        const qsizetype count = m_frames.size();
        const qsizetype ahead = (display.id - 1) * (count / 2);
        QImage copy = m_frames[(m_tick + ahead) % count];
        copy.detach(); // a grab owns its pixels
        return copy;
    }

private:
    const QList<QImage> &m_frames;
    int m_monitors;
    int m_tick = 0;
};

// Standard output to /dev/null while it lives: the capture and recognition lines.
class Quiet
{
public:
    Quiet()
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~Quiet()
    {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

struct Figures
{
    double mean = 0, p50 = 0, p95 = 0;
    int captures = 0;
};

Figures replay(const QList<QImage> &frames, int monitors)
{
    QTemporaryDir dir;
    ReplayedScreens source(frames, monitors);
    UnchangedScreen unchanged;
    Refinery refinery(QStringLiteral("eng"));
    QList<double> cpu;
    Figures figures;
    qint64 clock = 1'800'000'000'000;
    for (int tick = 0; tick < frames.size(); ++tick) {
        source.setTick(tick);
        clock += 5000;
        const double start = threadCpuSeconds();
        {
            const Quiet quiet;
            const QList<CaptureResult> captures = takeScreenshots(
                dir.path() + QLatin1Char('/'), source, [&] { return clock; }, &unchanged);
            for (const CaptureResult &capture : captures) {
                refinery.recognizeScreen(capture.picture, &refinery.screenOf(capture.monitor));
            }
            figures.captures += int(captures.size());
        }
        cpu << threadCpuSeconds() - start;
    }
    // The first tick reads every screen whole and loads the engine: left out.
    cpu.removeFirst();
    figures.mean = std::accumulate(cpu.cbegin(), cpu.cend(), 0.0) / double(cpu.size());
    std::sort(cpu.begin(), cpu.end());
    figures.p50 = cpu[cpu.size() / 2];
    figures.p95 = cpu[std::min<qsizetype>(cpu.size() - 1, cpu.size() * 95 / 100)];
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    ensureSingleThreadedOcr(argv);
    keepHeapSmall(); // as the program does
    QTemporaryDir config; // the exclusion lists' defaults, not the user's
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first().startsWith(QLatin1Char('-'))) {
        std::fputs("Usage: bench_monitors FRAMES_DIR [--frames N]\n", stderr);
        return 2;
    }
    const QDir dir(args.first());
    QList<QImage> frames;
    const qsizetype limit = args.contains(QStringLiteral("--frames"))
        ? args.value(args.indexOf(QStringLiteral("--frames")) + 1).toInt()
        : std::numeric_limits<int>::max();
    for (const QString &name : dir.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
        if (frames.size() >= limit)
            break;
        QImage frame(dir.filePath(name));
        if (frame.isNull() || (!frames.isEmpty() && frame.size() != frames.first().size()))
            continue;
        frames << frame.convertToFormat(QImage::Format_RGB32);
    }
    if (frames.size() < 3) {
        std::fprintf(stderr, "bench_monitors: %s holds fewer than three frames of one size\n", qPrintable(dir.path()));
        return 1;
    }
    std::printf("%lld frames of %s, %dx%d\n", qlonglong(frames.size()), qPrintable(dir.path()), frames.first().width(),
        frames.first().height());
    const Figures one = replay(frames, 1);
    const Figures two = replay(frames, 2);
    std::printf("one monitor:  %d captures, CPU s per tick mean %.3f, p50 %.3f, p95 %.3f\n", one.captures, one.mean,
        one.p50, one.p95);
    std::printf("two monitors: %d captures, CPU s per tick mean %.3f, p50 %.3f, p95 %.3f\n", two.captures, two.mean,
        two.p50, two.p95);
    std::printf("two monitors / one: %.2fx (target <= 2.2x)\n", two.mean / one.mean);
    return 0;
}
