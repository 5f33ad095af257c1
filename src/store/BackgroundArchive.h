#pragma once

#include "store/CaptureArchive.h"
#include "store/MachineActivity.h"
#include "store/WriteLockHandoff.h"

#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace glintmere {

// Archiving while the program runs, on a thread of its own with its own connection:
// - first the segments that deletions left frames in are encoded again without them
//   (rewriteSegments), so that deleted pixels leave the disk soon;
// - then the captures older than the setting are archived (archiveCaptures), never
//   those of the local hour being recorded, which would split it into segments.
// A pass runs a minute after the start, then every hour, and soon after a deletion.
//
// It never delays a capture: the thread and the encoder threads it starts run under
// SCHED_IDLE (the processor only when nothing else wants it) at nice 19 and in the idle
// I/O class, and its write transactions give way to saves through `handoff`. Those
// transactions run on a second thread of ordinary priority (the archive's waits for
// each): starved by a busy machine while holding the write lock, the idle thread would
// keep a save waiting past its limit. Between
// captures it waits while other programs keep the machine busy (over half of all
// processors' time, MachineActivity), so that a user's build or game does not share
// its memory bandwidth, caches and heat with a background encode.
class BackgroundArchive
{
public:
    struct Pass
    {
        std::optional<ArchiveSummary> summary; // none when archiving is off or failed
        QString error;
    };

    // `afterDays`: how old captures grow before they are archived; none: never (segments
    // are still encoded again after deletions).
    BackgroundArchive(const QString &storePath, WriteLockHandoff &handoff, std::optional<int> afterDays);
    // Stops a pass at its next capture (the segment in hand is given up) and joins.
    ~BackgroundArchive();
    BackgroundArchive(const BackgroundArchive &) = delete;
    BackgroundArchive &operator=(const BackgroundArchive &) = delete;

    void setArchiveAfterDays(std::optional<int> days);
    // While held no pass starts, and a running one waits before its next capture: a
    // deletion the user can still take back hides captures that must stay as they are.
    void setHeld(bool held);
    // Asks for a pass after `delay` (sooner than one already due).
    void request(std::chrono::milliseconds delay = {});
    // Called on the archive's thread with the ids of captures whose pictures moved.
    void setMovedObserver(std::function<void(const QList<qint64> &)> observer);
    // Whether the machine is idle enough to go on; asked between captures. Tests
    // give one of their own.
    void setIdleCheck(std::function<bool()> idle);
    // The clock the age reads, in seconds since 1970 (tests).
    void setClockForTesting(std::function<qint64()> clock);
    // Waits until no pass is running or due before `within` from now; the last pass's
    // outcome (tests and tools).
    Pass waitForPasses(std::chrono::milliseconds within = {});

    // The first second a pass leaves alone at `now`: the setting's age, and never the
    // local hour that holds `now`.
    static qint64 cutAt(qint64 now, int afterDays);

private:
    void run();
    Pass pass(sqlite3 *db);
    // ArchiveOptions::shouldStop: waits while the machine is busy; true once stopping.
    bool stopOrWaitForIdle();
    bool machineIdle();
    // Runs `job` on the writer thread and returns when it is done.
    void onWriter(const std::function<void()> &job);
    void runWriter();

    QString m_storePath;
    WriteLockHandoff &m_handoff;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_served;
    bool m_stopping = false;
    bool m_running = false;
    bool m_held = false;
    std::optional<std::chrono::steady_clock::time_point> m_due;
    std::optional<int> m_afterDays;
    std::function<void(const QList<qint64> &)> m_movedObserver;
    std::function<bool()> m_idleCheck;
    std::function<qint64()> m_clock;
    Pass m_lastPass;
    // The archive thread's own: the last sample of the machine and what it said.
    MachineActivity m_activity;
    std::chrono::steady_clock::time_point m_sampledAt;
    bool m_idle = false;
    // The writer thread's one job at a time.
    std::mutex m_writerMutex;
    std::condition_variable m_writerWake;
    const std::function<void()> *m_writerJob = nullptr;
    bool m_writerStopping = false;
    // Started before the archive's thread, at the priority of whoever made this.
    std::thread m_writer;
    std::thread m_thread;
};

} // namespace glintmere
