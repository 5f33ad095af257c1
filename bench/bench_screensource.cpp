// Milliseconds per capture tick through the desktop-portal source (newest PipeWire frame
// copied out, then the JPEG written) beside the X11 source (an XCB grab of an Xvfb
// screen, then the JPEG written) at the same picture size, in the same run; then the
// portal sharing two monitors of that size beside one, in processor time per tick.
//
//   bench_screensource [WIDTHxHEIGHT] [TICKS]     (default 1920x1080, 20 ticks)
#include "PortalStack.h"
#include "StdoutCapture.h"
#include "TestEnvironment.h"
#include "TestWindow.h"
#include "XvfbServer.h"
#include "fixtures/TestPattern.h"

#include "capture/PortalScreenSource.h"
#include "capture/ScreenCapture.h"
#include "capture/XcbScreenSource.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace glintmere;

namespace {

struct Figures
{
    double grabMs = 0; // median of the grabs alone
    double tickMs = 0; // median of whole ticks: grab, JPEG, atomic write
    double tickCpuMs = 0; // median of the processor time of this process's threads per tick
};

double processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Returns false, having said why, when the source cannot grab.
bool measure(const char *label, ScreenSource &source, int ticks, Figures &figures)
{
    const auto displays = source.activeDisplays();
    if (!displays || displays->isEmpty()) {
        std::fprintf(
            stderr, "%s: no display: %s\n", label, qPrintable(displays ? QStringLiteral("none") : displays.error()));
        return false;
    }
    std::vector<double> grabs;
    std::vector<double> whole;
    std::vector<double> wholeCpu;
    QTemporaryDir dir;
    // A capture never replaces a file: each tick takes a second of its own.
    qint64 moment = 1647250205000;
    const CaptureClock nextSecond = [&moment] { return moment += 1000; };
    for (int i = 0; i < ticks + 1; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto image = source.grab(displays->first());
        const double grabMs = timer.nsecsElapsed() / 1e6;
        if (!image) {
            std::fprintf(stderr, "%s: %s\n", label, qPrintable(image.error()));
            return false;
        }
        timer.restart();
        const double cpuBefore = processCpuMs();
        std::optional<CaptureResult> result;
        {
            StdoutCapture quiet; // takeScreenshots' console lines
            const QList<CaptureResult> taken = takeScreenshots(dir.path() + QLatin1Char('/'), source, nextSecond);
            if (!taken.isEmpty())
                result = taken.first();
        }
        const double tickMs = timer.nsecsElapsed() / 1e6;
        const double tickCpuMs = processCpuMs() - cpuBefore;
        if (!result) {
            std::fprintf(stderr, "%s: the capture failed\n", label);
            return false;
        }
        if (i > 0) { // the first round warms caches and the encoder
            grabs.push_back(grabMs);
            whole.push_back(tickMs);
            wholeCpu.push_back(tickCpuMs);
        }
    }
    figures = {median(grabs), median(whole), median(wholeCpu)};
    std::printf("%-28s grab %7.2f ms   tick %7.2f ms   tick CPU %7.2f ms\n", label, figures.grabMs, figures.tickMs,
        figures.tickCpuMs);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    TestEnvironment environment; // private HOME, runtime dir and settings
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QStringList sizeText = arguments.value(1, QStringLiteral("1920x1080")).split(QLatin1Char('x'));
    const QSize size(sizeText.value(0).toInt(), sizeText.value(1).toInt());
    const int ticks = qMax(3, arguments.value(2, QStringLiteral("20")).toInt());
    if (size.isEmpty()) {
        std::fprintf(stderr, "usage: bench_screensource [WIDTHxHEIGHT] [TICKS]\n");
        return 2;
    }
    std::printf("Screen capture, %dx%d, median of %d ticks\n", size.width(), size.height(), ticks);

    Figures x11;
    {
        XvfbServer server(size);
        if (!server.isRunning()) {
            std::fprintf(stderr, "Xvfb: %s\n", qPrintable(server.error()));
            return 1;
        }
        TestWindow window(server, QPoint(0, 0), screenTestPattern(size));
        if (!window.isShown()) {
            std::fprintf(stderr, "test window: %s\n", qPrintable(window.error()));
            return 1;
        }
        XcbScreenSource source(server.display().toLocal8Bit());
        if (!measure("X11 (XCB, MIT-SHM)", source, ticks, x11))
            return 1;
    }

    Figures portal;
    Figures portalTwo;
    {
        PortalStack stack(environment.home() + QStringLiteral("/stack"));
        if (!stack.isUp()) {
            std::fprintf(stderr, "portal stack: %s\n", qPrintable(stack.error()));
            return 1;
        }
        const auto control = [](const QString &method, const QList<QVariant> &arguments) {
            QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(PortalStack::backendName),
                QStringLiteral("/org/glintmere/FakeScreenCast"), QStringLiteral("org.glintmere.FakeScreenCast"),
                method);
            call.setArguments(arguments);
            QDBusConnection::sessionBus().call(call);
        };
        control(QStringLiteral("Configure"), {0u, QStringLiteral("BGRx"), size.width(), size.height()});
        {
            PortalScreenSource source;
            source.captureStarted();
            if (!measure("Desktop portal (PipeWire)", source, ticks, portal))
                return 1;
            source.captureStopped();
        }
        // Two monitors side by side: each tick copies and encodes both.
        control(QStringLiteral("SetMonitors"),
            {QVariant::fromValue(
                QList<int> {0, 0, size.width(), size.height(), size.width(), 0, size.width(), size.height()})});
        PortalScreenSource source;
        source.captureStarted();
        if (!measure("Desktop portal, 2 monitors", source, ticks, portalTwo))
            return 1;
        source.captureStopped();
    }

    std::printf("portal / X11: grab %.2fx, tick %.2fx (target: tick within 1.5x)\n", portal.grabMs / x11.grabMs,
        portal.tickMs / x11.tickMs);
    // Without recognition, so above the ratio of whole ticks (bench_monitors, target 2.2x).
    std::printf("portal, 2 monitors / 1: tick CPU %.2fx, tick %.2fx (grab and JPEG only)\n",
        portalTwo.tickCpuMs / portal.tickCpuMs, portalTwo.tickMs / portal.tickMs);
    return 0;
}
