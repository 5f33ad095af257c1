// The capture engine on its own, as the window runs it, for tests that kill it, fill
// its disk or leave it running for an hour:
//   run_capture_engine INTERVAL_MS
// Records into <XDG_DATA_HOME>/Glintmere like the application (store and captures).
// Stops when its standard input reads "stop" or closes, once the running captures
// have saved.
#include "app/ProcessSetup.h"
#include "app/SessionCaptureRoad.h"
#include "capture/Brisel.h"
#include "store/Persistence.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <chrono>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    glintmere::ensureSingleThreadedOcr(argv);
    QCoreApplication app(argc, argv);
    bool ok = false;
    const int intervalMs = app.arguments().value(1).toInt(&ok);
    if (!ok || intervalMs <= 0) {
        std::fputs("usage: run_capture_engine INTERVAL_MS\n", stderr);
        return 2;
    }
    glintmere::setApplicationIdentity();
    const auto captures = glintmere::enterPrivateCaptureDirectory();
    if (!captures.writable()) {
        std::fprintf(stderr, "run_capture_engine: %s\n", qPrintable(captures.problem));
        return 1;
    }
    glintmere::PersistenceController::shared();

    glintmere::Brisel engine(glintmere::sessionCaptureRoad(captures.path));
    engine.setCaptureIntervalForTesting(std::chrono::milliseconds(intervalMs));
    engine.startCapture();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0 && !QByteArray(buffer, int(n)).contains("stop"))
            return;
        input.setEnabled(false);
        engine.stopCapture();
        app.quit();
    });
    return app.exec(); // the engine's destructor then waits for running captures
}
