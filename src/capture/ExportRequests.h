#pragma once

class QObject;

namespace glintmere {

class PersistenceController;
struct AppEvent;

// Registers the capture engine `engine` as the receiver of "Export Requested": each
// request for a day starts that day's timelapse export from `store`, whether capture
// is on or off, for as long as the engine lives.
void observeExportRequests(QObject *engine, PersistenceController &store);

// One "Export Requested" event, on the main thread.
void handleExportRequest(const AppEvent &event, PersistenceController &store);

} // namespace glintmere
