// One capture of a text-heavy 1920x1080 screen under a private Xvfb: milliseconds of
// grab, JPEG encode and write, and the JPEG size, each beside the reference tools run
// on the same screen in the same run: `xwd -root` for the grab (a file of raw
// pixels), `cjpeg` at the same quality for the encode of the same pixels.
// Then, with 30 windows on that screen (3 of them excluded, no window manager), what listing
// the windows (twice, before and after the grab, as a capture does) and painting the
// excluded ones black add, beside the grab and beside `xwininfo -root -tree`; and the
// grab with both lists as a capture takes it (the second list sent with the grab) beside
// a plain grab. The target counts the two lists taken apart, each with its own round trip.
// Last, the same 30 windows spread over two 1920x1080 RandR monitors of one 3840x1080
// screen: the two lists and each monitor's window in front, and the grab of both
// monitors between the lists beside the two grabs alone.
// A grab ends by detaching its shared-memory segment, which the X server does after the
// grab has returned (giving back 8 MB per 1080p monitor takes it 1-2 ms). Each timed step
// starts once the server is done with the step before, as in a capture, whose lists
// follow the last tick's grab by a second and the monitors' query by a round trip. The
// lists taken just after a grab, queued behind that detach, are printed for comparison.
//   bench_capture [captures]   (default 20; medians are printed)
#include "capture/ExclusionSettings.h"
#include "capture/JpegEncoder.h"
#include "capture/ScreenCapture.h"
#include "capture/WindowExclusions.h"
#include "capture/XcbScreenSource.h"

#include "ManagedWindows.h"

#include "TestWindow.h"
#include "XvfbServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace glintmere;

namespace {

const QSize screenSize(1920, 1080);

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values[values.size() / 2];
}

double millisecondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// CPU time is steadier than wall time on a busy machine. Ours is this thread's; the
// tools' is that of the finished child processes. Neither counts the X server's work.
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double childrenCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval &v) { return v.tv_sec * 1e3 + v.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Lines of an editor or a log: mixed words, digits and punctuation across the width.
QStringList textHeavyLines(int count)
{
    static const char *const words[] = {"capture", "const", "return", "QString", "error:", "1647250205_1.jpg",
        "timestamp", "auto", "std::optional", "display", "monitor", "0x7f3a", "if", "else", "for", "while", "Tesseract",
        "recognise", "=", "{", "}", "();", "->", "::", "// note", "12:04:55", "GET /api/v1", "200", "OK", "warning",
        "search", "gallery", "export", "timelapse", "frame", "30fps", "JPEG", "1920x1080"};
    QRandomGenerator random(20261215);
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        QString line = QStringLiteral("%1  ").arg(i + 1, 4);
        while (line.size() < 210)
            line += QLatin1String(words[random.bounded(int(std::size(words)))]) + QLatin1Char(' ');
        lines << line;
    }
    return lines;
}

// One round trip: once it is answered the server has done all sent before it, such as
// the last grab's detach of its segment.
void waitForServer(XcbScreenSource &source)
{
    source.activeDisplays();
}

bool runTool(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        std::fprintf(stderr, "bench_capture: %s failed: %s\n", qPrintable(program),
            qPrintable(process.errorString() + QString::fromLocal8Bit(process.readAllStandardError())));
        return false;
    }
    return true;
}

bool writePpm(const QImage &image, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    file.write(QStringLiteral("P6\n%1 %2\n255\n").arg(rgb.width()).arg(rgb.height()).toLatin1());
    for (int y = 0; y < rgb.height(); ++y)
        file.write(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
    return true;
}

// 30 windows of 280x160 in rows of `perRow` from the top left, every tenth (from the
// fourth) of an excluded app.
QList<ManagedWindows::WindowSetup> thirtyWindows(int perRow, int columnStep)
{
    QList<ManagedWindows::WindowSetup> setups;
    for (int i = 0; i < 30; ++i) {
        const bool excluded = i % 10 == 3;
        setups.append({QRect(40 + (i % perRow) * columnStep, 60 + (i / perRow) * 190, 280, 160),
            QRgb(0xff000000u | (i * 0x050a0f)),
            excluded ? QByteArray("keepassxc\0KeePassXC\0", 20) : QByteArray("xterm\0XTerm\0", 12),
            QByteArray("window ") + QByteArray::number(i)});
    }
    return setups;
}

// The window lists of a capture of two monitors, with each one's window in front.
int twoMonitors(int captures)
{
    const QSize wide(2 * screenSize.width(), screenSize.height());
    XvfbServer server(wide, 24);
    if (!server.isRunning()) {
        std::fprintf(stderr, "bench_capture: %s\n", qPrintable(server.error()));
        return 1;
    }
    const QString left = QStringLiteral("%1/508x%2/286+0+0").arg(screenSize.width()).arg(screenSize.height());
    const QString right = QStringLiteral("%1/508x%2/286+%1+0").arg(screenSize.width()).arg(screenSize.height());
    if (!server.run(QStringLiteral("xrandr"), {"--setmonitor", "*left", left, "screen"})
        || !server.run(QStringLiteral("xrandr"), {"--setmonitor", "right", right, "none"})) {
        std::fprintf(stderr, "bench_capture: %s\n", qPrintable(server.error()));
        return 1;
    }
    TestWindow text(server, QRect(QPoint(0, 0), wide), textHeavyLines(64), 14);
    if (!text.isShown()) {
        std::fprintf(stderr, "bench_capture: %s\n", qPrintable(text.error()));
        return 1;
    }
    XcbScreenSource source(server.display().toLocal8Bit());
    const auto displays = source.activeDisplays();
    if (!displays || displays->size() != 2) {
        std::fprintf(stderr, "bench_capture: not two monitors: %s\n",
            qPrintable(displays ? QString::number(displays->size()) : displays.error()));
        return 1;
    }
    // Spread over both monitors, the focused one (the last, on top) on the right.
    ManagedWindows desktop(server, false);
    const QList<ManagedWindows::WindowSetup> setups = thirtyWindows(6, 600);
    if (!desktop.isReady() || !desktop.show(setups)
        || !desktop.focus(setups.size() - 1, ManagedWindows::Focus::Input)) {
        std::fprintf(stderr, "bench_capture: %s\n", qPrintable(desktop.error()));
        return 1;
    }
    const WindowExclusions exclusions(exclusionSettings::defaults());
    QList<double> listMs, listBehindGrabMs, pickMs, betweenListsMs, grabsMs;
    int named = 0;
    qsizetype listed = 0;
    for (int i = 0; i < captures; ++i) {
        bool grabbed = true;
        waitForServer(source);
        grabsMs << millisecondsOf([&] {
            for (const DisplayInfo &display : displays.value())
                grabbed = grabbed && source.grab(display).ok();
        });
        Expected<DisplaysGrab> both = DisplaysGrab {};
        waitForServer(source);
        betweenListsMs << millisecondsOf([&] { both = source.grabDisplaysBetweenWindowLists(displays.value()); });
        Expected<QList<ScreenWindow>> before = QList<ScreenWindow>();
        Expected<QList<ScreenWindow>> after = QList<ScreenWindow>();
        listBehindGrabMs << millisecondsOf([&] {
            before = source.visibleWindows();
            after = source.visibleWindows();
        });
        waitForServer(source);
        listMs << millisecondsOf([&] {
            before = source.visibleWindows();
            after = source.visibleWindows();
        });
        if (!grabbed || !both || !before || !after) {
            std::fprintf(stderr, "bench_capture: two monitors: window list or grab failed\n");
            return 1;
        }
        listed = before->size();
        named = 0;
        pickMs << millisecondsOf([&] {
            for (const DisplayInfo &display : displays.value())
                named += windowInFront(before.value(), after.value(), display.geometry, exclusions, false).isKnown();
        });
    }
    const double list = median(listMs), pick = median(pickMs);
    std::printf("bench_capture: two %dx%d monitors, %lld visible windows of 30 (3 excluded), medians\n",
        screenSize.width(), screenSize.height(), static_cast<long long>(listed));
    std::printf("  %-24s %7.2f ms\n", "window list x2", list);
    std::printf("  %-24s %7.2f ms   (queued behind the grab's segment detach)\n", "list x2 just after grab",
        median(listBehindGrabMs));
    std::printf(
        "  %-24s %7.2f ms   (monitors with a window in front named: %d of 2)\n", "window in front x2", pick, named);
    std::printf("  %-24s %7.2f ms   %-34s %7.2f ms %7.2f\n", "grab both between lists", median(betweenListsMs),
        "both grabs alone", median(grabsMs), median(betweenListsMs) / median(grabsMs));
    std::printf("  target: the two lists with the focus and the picks at most 0.5 ms: %.2f ms, %s\n", list + pick,
        list + pick <= 0.5 ? "met" : "NOT met");
    return list + pick <= 0.5 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int captures = std::max(1, argc > 1 ? QByteArray(argv[1]).toInt() : 20);

    XvfbServer server(screenSize, 24);
    if (!server.isRunning()) {
        std::fprintf(stderr, "bench_capture: %s\n", qPrintable(server.error()));
        return 1;
    }
    TestWindow text(server, QRect(QPoint(0, 0), screenSize), textHeavyLines(64), 14);
    if (!text.isShown()) {
        std::fprintf(stderr, "bench_capture: %s\n", qPrintable(text.error()));
        return 1;
    }
    QTemporaryDir dir;
    XcbScreenSource source(server.display().toLocal8Bit());
    const auto displays = source.activeDisplays();
    if (!displays || displays->isEmpty()) {
        std::fprintf(stderr, "bench_capture: no display: %s\n", qPrintable(displays.error()));
        return 1;
    }
    const DisplayInfo display = displays->first();

    QList<double> grabMs, encodeMs, writeMs, xwdMs, cjpegMs;
    qsizetype jpegBytes = 0;
    QImage lastImage;
    JpegEncoder encoder;
    const QString capturePath = dir.filePath(QStringLiteral("1647250205_1.jpg"));
    const double ourCpuStart = threadCpuMs();
    for (int i = 0; i < captures; ++i) {
        Expected<QImage> image = QImage();
        grabMs << millisecondsOf([&] { image = source.grab(display); });
        Expected<QByteArray> jpeg = QByteArray();
        encodeMs << millisecondsOf([&] { jpeg = encoder.encode(image.value()); });
        if (!image || !jpeg) {
            std::fprintf(stderr, "bench_capture: %s\n", qPrintable(image ? jpeg.error() : image.error()));
            return 1;
        }
        // The same steps as a capture file: temporary file, 0600, rename over the target.
        bool written = false;
        writeMs << millisecondsOf([&] {
            QSaveFile file(capturePath);
            written = file.open(QIODevice::WriteOnly)
                && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                && file.write(jpeg.value()) == jpeg->size() && file.commit();
        });
        if (!written) {
            std::fprintf(stderr, "bench_capture: cannot write %s\n", qPrintable(capturePath));
            return 1;
        }
        jpegBytes = jpeg->size();
        lastImage = image.value();
    }
    const double ourCpu = (threadCpuMs() - ourCpuStart) / captures;

    const QString ppm = dir.filePath(QStringLiteral("screen.ppm"));
    const QString xwdFile = dir.filePath(QStringLiteral("screen.xwd"));
    const QString cjpegFile = dir.filePath(QStringLiteral("cjpeg.jpg"));
    if (!writePpm(lastImage, ppm))
        return 1;
    const QProcessEnvironment env = server.environment();
    const double toolCpuStart = childrenCpuMs();
    for (int i = 0; i < captures; ++i) {
        bool ok = true;
        xwdMs << millisecondsOf([&] {
            ok = runTool(QStringLiteral("xwd"), {"-root", "-silent", "-out", xwdFile}, env);
        });
        cjpegMs << millisecondsOf([&] {
            ok = ok
                && runTool(QStringLiteral("cjpeg"),
                    {"-quality", QString::number(JpegEncoder::quality), "-outfile", cjpegFile, ppm}, env);
        });
        if (!ok)
            return 1;
    }
    const double toolCpu = (childrenCpuMs() - toolCpuStart) / captures;
    const qint64 cjpegBytes = QFileInfo(cjpegFile).size();

    const double grab = median(grabMs), encode = median(encodeMs), write = median(writeMs);
    const double ours = grab + encode + write;
    const double reference = median(xwdMs) + median(cjpegMs);
    const double xwd = median(xwdMs), cjpeg = median(cjpegMs);
    std::printf("bench_capture: %dx%d text-heavy screen under Xvfb, %d captures, medians, JPEG quality %d\n",
        screenSize.width(), screenSize.height(), captures, JpegEncoder::quality);
    std::printf("  %-24s %10s   %-34s %10s %7s\n", "", "glintmere", "reference", "", "ratio");
    std::printf("  %-24s %7.2f ms   %-34s %7.2f ms %7.2f\n", "grab", grab, "xwd -root -out FILE", xwd, grab / xwd);
    std::printf("  %-24s %7.2f ms\n", "JPEG encode", encode);
    std::printf("  %-24s %7.2f ms\n", "write (0600, synced)", write);
    std::printf("  %-24s %7.2f ms   %-34s %7.2f ms %7.2f\n", "encode + write", encode + write,
        "cjpeg -quality Q (PPM in, file out)", cjpeg, (encode + write) / cjpeg);
    std::printf("  %-24s %7.2f ms   %-34s %7.2f ms %7.2f\n", "grab + encode + write", ours, "xwd + cjpeg", reference,
        ours / reference);
    std::printf("  %-24s %7.1f KB   %-34s %7.1f KB %7.2f\n", "JPEG size", jpegBytes / 1024.0, "cjpeg",
        cjpegBytes / 1024.0, double(jpegBytes) / double(cjpegBytes));
    std::printf("  %-24s %7.2f ms   %-34s %7.2f ms %7.2f\n", "CPU per capture (mean)", ourCpu, "xwd + cjpeg", toolCpu,
        ourCpu / toolCpu);
    std::printf("  target: under 60 ms and at most 1.20 x the reference: %s\n",
        ours < 60.0 && ours <= 1.2 * reference ? "met" : "NOT met");

    // Excluded windows: 30 managed windows over the text, 3 of them excluded.
    ManagedWindows desktop(server, false); // the root's own children, as in tst_windowexclusions
    const QList<ManagedWindows::WindowSetup> setups = thirtyWindows(6, 300);
    if (!desktop.isReady() || !desktop.show(setups)) {
        std::fprintf(stderr, "bench_capture: %s\n", qPrintable(desktop.error()));
        return 1;
    }
    // The focus on the top window, read with each list as a capture reads it.
    if (!desktop.focus(setups.size() - 1, ManagedWindows::Focus::Input)) {
        std::fprintf(stderr, "bench_capture: %s\n", qPrintable(desktop.error()));
        return 1;
    }
    const WindowExclusions exclusions(exclusionSettings::defaults());
    QList<double> listMs, listBehindGrabMs, paintMs, windowGrabMs, betweenListsMs, addedMs, xwininfoMs, focusMs;
    bool focusFound = false;
    qsizetype listed = 0;
    for (int i = 0; i < captures; ++i) {
        // A capture's own sequence: the grab with the lists before and after it, beside
        // a plain grab just before it. Each picture is dropped before the next grab, as
        // in a capture: a new picture's memory beside a live one costs fresh pages, which
        // here can take longer than the grab itself.
        bool grabbed = true;
        waitForServer(source);
        const double plainMs = millisecondsOf([&] { grabbed = source.grab(display).ok(); });
        Expected<WindowedGrab> windowed = WindowedGrab {};
        waitForServer(source);
        betweenListsMs << millisecondsOf([&] { windowed = source.grabBetweenWindowLists(display); });
        grabbed = grabbed && windowed.ok();
        if (grabbed) {
            focusMs << millisecondsOf([&] { focusFound = focusedWindow(windowed.value(), exclusions).isKnown(); });
        }
        if (!grabbed) {
            std::fprintf(stderr, "bench_capture: grab between window lists failed\n");
            return 1;
        }
        addedMs << betweenListsMs.last() - plainMs;

        Expected<QList<ScreenWindow>> before = QList<ScreenWindow>();
        Expected<QList<ScreenWindow>> after = QList<ScreenWindow>();
        listBehindGrabMs << millisecondsOf([&] {
            before = source.visibleWindows();
            after = source.visibleWindows();
        });
        waitForServer(source);
        listMs << millisecondsOf([&] {
            before = source.visibleWindows();
            after = source.visibleWindows();
        });
        Expected<QImage> image = QImage();
        waitForServer(source);
        windowGrabMs << millisecondsOf([&] { image = source.grab(display); });
        if (!before || !after || !image) {
            std::fprintf(stderr, "bench_capture: window list or grab failed\n");
            return 1;
        }
        listed = before->size();
        paintMs << millisecondsOf([&] {
            const QRegion hidden = exclusions.hiddenArea(before.value(), display.geometry)
                + exclusions.hiddenArea(after.value(), display.geometry);
            blackOut(image.value(), hidden);
        });
        xwininfoMs << millisecondsOf([&] { runTool(QStringLiteral("xwininfo"), {"-root", "-tree"}, env); });
    }
    const double list = median(listMs), paint = median(paintMs), windowGrab = median(windowGrabMs);
    std::printf("bench_capture: excluded windows, %lld visible windows of 30 (3 excluded), medians\n",
        static_cast<long long>(listed));
    std::printf("  %-24s %7.2f ms   %-34s %7.2f ms %7.2f\n", "window list x2", list, "xwininfo -root -tree",
        median(xwininfoMs), list / median(xwininfoMs));
    std::printf("  %-24s %7.2f ms   (queued behind the grab's segment detach)\n", "list x2 just after grab",
        median(listBehindGrabMs));
    std::printf("  %-24s %7.2f ms\n", "paint excluded black", paint);
    std::printf("  %-24s %7.2f ms   %-34s %7.2f ms %7.2f\n", "grab between lists", median(betweenListsMs), "grab alone",
        windowGrab, median(betweenListsMs) / windowGrab);
    std::printf("  %-24s %7.2f ms   (the focused window's app and title found: %s)\n", "focused window picked",
        median(focusMs), focusFound ? "yes" : "NO");
    std::printf("  %-24s %7.2f ms\n", "lists added to a grab", median(addedMs));
    // The difference of two grabs is noise next to the lists' own time, which bounds it.
    std::printf("  target: the two lists with the focus and its pick at most 0.5 ms: %.2f ms, %s\n",
        list + median(focusMs), list + median(focusMs) <= 0.5 ? "met" : "NOT met");
    std::printf("  %-24s %7.2f ms   %-34s %7.2f ms %7.2f\n", "list + paint", list + paint, "grab (same screen)",
        windowGrab, (list + paint) / windowGrab);
    std::printf("  target: list + paint at most 2 ms with 30 windows: %s\n", list + paint <= 2.0 ? "met" : "NOT met");
    return twoMonitors(captures);
}
