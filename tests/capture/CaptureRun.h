#pragma once

#include "capture/ScreenCapture.h"

#include "StdoutCapture.h"

#include <QStringList>

// One takeScreenshot call with the console lines it printed. The lines are read
// before any check runs, so that a failing check reports on the real standard output.
struct CaptureRun
{
    std::optional<glintmere::CaptureResult> result;
    QStringList lines;
};

inline CaptureRun runCapture(
    const QString &prefix, glintmere::ScreenSource &source, const glintmere::CaptureClock &clock = nullptr)
{
    StdoutCapture console;
    CaptureRun run;
    run.result = glintmere::takeScreenshot(prefix, source, clock);
    run.lines = console.lines();
    return run;
}
