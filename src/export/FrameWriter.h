#pragma once

#include "export/ConstructionError.h"
#include "export/FrameCompositor.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

namespace glintmere {

using MovieCompletion = std::function<void(const QUrl &movie)>;

// The first pass of the timelapse export: writes "background.mov" in the documents
// directory, one frame of `color` per image location at 30 frames per second, at
// the size of the first image. Runs on the calling thread until every frame is
// written; the file is finished on a pool thread, which then calls `completion`
// with the movie's location. `completion` is never called when the pass stops
// early: each such stop prints why.
std::optional<ConstructionError> writeBackgroundMovie(RgbColor color, const QList<QUrl> &images,
                                                      MovieCompletion completion);

// "1920.0", "0.5": the shortest form that reads back exactly, always with a fraction.
QString decimalWithFraction(double value);

} // namespace glintmere
