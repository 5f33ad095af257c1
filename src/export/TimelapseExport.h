#pragma once

#include "export/ExportRun.h"

#include <QUrl>

#include <memory>

namespace glintmere {

// The second pass of the timelapse export: decodes "background.mov" frame by frame,
// draws capture k over frame k and encodes the result into "fancy_export.mov" in
// the documents directory. Runs on the calling thread (with one more for the
// compositing) until the movie is written; the export posts "progress-movie-creation"
// per frame and "url-for-movie-created" at the end, both on the main thread, and then
// finishes `run`.
void composeMovie(std::shared_ptr<ExportRun> run, const QUrl &backgroundMovie);

} // namespace glintmere
