#include "app/Commands.h"

#include "app/Console.h"
#include "capture/Refinery.h"
#include "capture/ScreenCapture.h"
#include "capture/ScreenSource.h"
#include "store/Persistence.h"

#include <cstdio>

namespace glintmere {

// One capture now, as the engine's tick makes it (screenshot, recognition, save), then
// where it went and what it says. For scripts, and for checking that a machine can
// record at all. Runs with the private capture directory as working directory.
int runCaptureCommand(const QStringList &args)
{
    if (!args.isEmpty()) {
        std::fputs("glintmere: capture takes no arguments\n", stderr);
        return 2;
    }
    const std::unique_ptr<ScreenSource> source = ScreenSource::createForSession();
    const std::optional<CaptureResult> capture = takeScreenshot(QString(), *source);
    if (!capture) {
        std::fputs("glintmere: no capture was taken (see the error above)\n", stderr);
        return 1;
    }
    const QStringList lines = Refinery::shared().recognizeText(capture->location);
    PersistenceController::shared().saveScreenshot(capture->location, capture->time, lines);

    console::line(QStringLiteral("Capture: ") + capture->location.toLocalFile());
    console::line(QStringLiteral("Taken at: ") + capture->time.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")));
    console::line(QStringLiteral("Recognised lines: %1").arg(lines.size()));
    for (const QString &line : lines)
        console::line(QStringLiteral("  ") + line);
    return 0;
}

} // namespace glintmere
