#pragma once

#include <QList>
#include <QLockFile>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace glintmere {

// How one export ended: the finished movie, or why there is none.
struct ExportOutcome
{
    std::optional<QUrl> movie;
    QString failure;
};
using ExportFinished = std::function<void(const ExportOutcome &outcome)>;

// One export of one day, shared by its passes and the threads they run on. It holds
// the export lock, so that no second export touches the movie files while this one
// uses them; the lock goes when the last pass lets go of the run.
class ExportRun
{
public:
    // The run, or none when another export (of this or another process) is running.
    static std::shared_ptr<ExportRun> start(QList<QUrl> images, ExportFinished finished);
    ~ExportRun();

    const QList<QUrl> &images() const { return m_images; }
    // Frames composed so far: written by the compositing thread, read by the
    // progress posts on the main thread.
    std::atomic<qint64> composedFrames{0};

    // Main thread: tells the caller how the export ended (once; later calls are
    // ignored). A run dropped without it reports a failure.
    void finish(const ExportOutcome &outcome);

private:
    ExportRun(QList<QUrl> images, ExportFinished finished, std::unique_ptr<QLockFile> lock);

    QList<QUrl> m_images;
    ExportFinished m_finished;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace glintmere
