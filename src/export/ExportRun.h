#pragma once

#include "core/Expected.h"

#include <QList>
#include <QLockFile>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace glintmere {

// How one export ended: the finished movie, or why there is none. A cancelled
// export (the program quit under it) did not fail: it says so apart.
struct ExportOutcome
{
    std::optional<QUrl> movie;
    QString failure;
    bool cancelled = false;
};
using ExportFinished = std::function<void(const ExportOutcome &outcome)>;

// Main thread: tells `finished` (may be empty) how an export ended, and the views,
// through "failed-movie-creation", why one failed.
void reportExportEnd(const ExportFinished &finished, const ExportOutcome &outcome);

// One export of one day, shared by its passes and the threads they run on. It holds
// the export lock, so that no second export touches the movie files while this one
// uses them; the lock goes when the last pass lets go of the run.
class ExportRun
{
public:
    // The run, or why there is none: another export (of this or another process)
    // holds the lock, or the lock file cannot be made.
    static Expected<std::shared_ptr<ExportRun>> start(QList<QUrl> images, QString label, ExportFinished finished);
    ~ExportRun();

    const QList<QUrl> &images() const { return m_images; }
    // Names the export's images in console lines ("2026-01-02").
    const QString &label() const { return m_label; }
    // Frames composed so far: written by the compositing thread, read by the
    // progress posts on the main thread.
    std::atomic<qint64> composedFrames {0};

    // Any thread: the passes stop at their next frame and delete their partial files.
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }

    // Main thread: tells the caller how the export ended (once; later calls are
    // ignored). A run dropped without it reports a failure.
    void finish(const ExportOutcome &outcome);
    // Main thread: whether finish() has been called.
    bool hasEnded() const { return m_ended; }
    // Any thread: finish() on the main thread.
    static void finishOnMainThread(const std::shared_ptr<ExportRun> &run, const ExportOutcome &outcome);

private:
    ExportRun(QList<QUrl> images, QString label, ExportFinished finished, std::unique_ptr<QLockFile> lock);

    QList<QUrl> m_images;
    QString m_label;
    ExportFinished m_finished;
    std::unique_ptr<QLockFile> m_lock;
    std::atomic<bool> m_cancelled {false};
    bool m_ended = false;
};

} // namespace glintmere
