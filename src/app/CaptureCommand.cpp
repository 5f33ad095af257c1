#include "app/Commands.h"

#include "core/Console.h"
#include "capture/CaptureSequence.h"
#include "capture/ScreenSource.h"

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
    const std::optional<RecordedCapture> recorded = recordCapture(*source);
    if (!recorded) {
        std::fputs("glintmere: no capture was taken (see the error above)\n", stderr);
        return 1;
    }
    const CaptureResult &capture = recorded->capture;
    const QStringList &lines = recorded->lines;

    console::line(QStringLiteral("Capture: ") + capture.location.toLocalFile());
    console::line(QStringLiteral("Taken at: ") + capture.time.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")));
    console::line(QStringLiteral("Recognised lines: %1").arg(lines.size()));
    for (const QString &line : lines)
        console::line(QStringLiteral("  ") + line);
    return 0;
}

} // namespace glintmere
