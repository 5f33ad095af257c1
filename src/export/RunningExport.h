#pragma once

#include "export/ExportRun.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace glintmere {

// The thread of one export's second pass, owned by the application object rather
// than detached, so that no export outlives the program's end: quitting cancels
// it, joins its threads (the encoder's end with it) and deletes its partial movie.
// Made on the main thread when the export starts; it deletes itself once its
// pass has ended.
class RunningExport : public QObject
{
    Q_OBJECT

public:
    explicit RunningExport(std::shared_ptr<ExportRun> run);
    // Cancels and joins a pass still running, as cancel() does.
    ~RunningExport() override;

    // Main thread: runs `pass` on a thread of its own (started here, so that it and
    // the encoder's threads run at the user's priority). Does nothing for a run
    // already cancelled.
    void startPass(std::function<void()> pass);
    // Main thread: a pass not yet ended stops at its next frame, its partial movie
    // is deleted, and the run ends as cancelled, with a console line that says so.
    // Returns once its thread has ended.
    void cancel();
    // Main thread: the run has ended (or will, by a call already made) before its
    // pass started; lets go of it without a word.
    void dismiss();

private:
    void passEnded();

    std::shared_ptr<ExportRun> m_run;
    std::thread m_thread;
    std::atomic<bool> m_passEnded {false};
};

// Main thread: cancels every export of the process (see RunningExport::cancel).
// The application calls it when it quits.
void cancelRunningExports();

} // namespace glintmere
