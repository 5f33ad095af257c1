#pragma once

#include "app/SessionCaptureRoad.h"
#include "capture/CaptureRoad.h"
#include "capture/ScreenSource.h"
#include "recognition/Refinery.h"
#include "store/Persistence.h"

#include <QDir>

#include <memory>

// The road the application gives its engine, into the working directory.
inline glintmere::CaptureRoad sessionRoadHere()
{
    return glintmere::sessionCaptureRoad(QDir::currentPath());
}

// The process's recognizer and store, with `source` (not owned: it must outlive the
// road; none for work that takes no screenshot) into `folder`.
inline glintmere::CaptureRoad processRoad(
    glintmere::ScreenSource *source = nullptr, const QString &folder = QDir::currentPath())
{
    // Shares no ownership: the source stays the caller's.
    return glintmere::CaptureRoad {std::shared_ptr<glintmere::ScreenSource>(std::shared_ptr<void>(), source),
        &glintmere::Refinery::shared(), &glintmere::PersistenceController::shared(), folder, {}};
}
