#pragma once

class QObject;

namespace glintmere {

struct AppEvent;

// Registers the capture engine `engine` as the receiver of "Export Requested": each
// request for a day starts that day's timelapse export, whether capture is on or
// off, for as long as the engine lives.
void observeExportRequests(QObject *engine);

// One "Export Requested" event, on the main thread.
void handleExportRequest(const AppEvent &event);

} // namespace glintmere
