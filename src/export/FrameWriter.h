#pragma once

#include "core/Expected.h"
#include "export/ConstructionError.h"
#include "export/FrameCompositor.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

namespace glintmere {

// The finished movie's location, or why it could not be finished.
using MovieCompletion = std::function<void(const Expected<QUrl> &movie)>;

// Why the first pass stopped early: the export's error where one applies, and the
// reason in words (as printed).
struct BackgroundMovieFailure
{
    std::optional<ConstructionError> error;
    QString reason;
};

// The first pass of the timelapse export: writes "background.mov" in the documents
// directory, one frame of `color` per image location at 30 frames per second, at
// the size of the first image. Runs on the calling thread until every frame is
// written; the file is finished on a pool thread, which then calls `completion`
// with the movie's location, or why it could not be finished. A pass that stops
// early prints why and returns it, and never calls `completion`.
std::optional<BackgroundMovieFailure> writeBackgroundMovie(
    RgbColor color, const QList<QUrl> &images, MovieCompletion completion);

// "1920.0", "0.5": the shortest form that reads back exactly, always with a fraction.
QString decimalWithFraction(double value);

} // namespace glintmere
