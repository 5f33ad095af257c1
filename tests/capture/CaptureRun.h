#pragma once

#include "capture/ScreenCapture.h"

#include "StdoutCapture.h"

#include <QList>
#include <QStringList>

#include <optional>

// The first of `list`, if any: the capture of a screen of one monitor.
template <typename T> std::optional<T> firstOf(QList<T> list)
{
    if (list.isEmpty())
        return std::nullopt;
    return std::move(list.first());
}

// One takeScreenshots call with the console lines it printed. The lines are read
// before any check runs, so that a failing check reports on the real standard output.
struct CaptureRun
{
    std::optional<glintmere::CaptureResult> result; // the first monitor's capture
    QList<glintmere::CaptureResult> results;
    QStringList lines;
};

inline CaptureRun runCapture(
    const QString &prefix, glintmere::ScreenSource &source, const glintmere::CaptureClock &clock = nullptr)
{
    StdoutCapture console;
    CaptureRun run;
    run.results = glintmere::takeScreenshots(prefix, source, clock);
    run.result = firstOf(run.results);
    run.lines = console.lines();
    return run;
}
