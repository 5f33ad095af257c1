#include "export/ExportRun.h"

#include "core/AppEvents.h"
#include "core/PrivateFiles.h"

#include <QDir>
#include <QStandardPaths>

namespace glintmere {

void reportExportEnd(const ExportFinished &finished, const ExportOutcome &outcome)
{
    if (!outcome.movie && !outcome.cancelled)
        AppEvents::defaultCenter().post(AppEvents::failedMovieCreation, outcome.failure);
    if (finished)
        finished(outcome);
}

Expected<std::shared_ptr<ExportRun>> ExportRun::start(QList<QUrl> images, QString label, ExportFinished finished)
{
    using Result = Expected<std::shared_ptr<ExportRun>>;
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString notStarted = QStringLiteral("The export of %1 is not started: ").arg(label);
    if (directory.isEmpty() || !QDir().mkpath(directory))
        return Result::failure(
            notStarted + QStringLiteral("the folder %1 for the export lock cannot be created").arg(directory));
    const QString lockPath = QDir(directory).filePath(QStringLiteral("export.lock"));
    auto lock = std::make_unique<QLockFile>(lockPath);
    // Held for as long as an export takes; only a dead owner makes it stale.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        switch (lock->error()) {
        case QLockFile::LockFailedError:
            return Result::failure(
                QStringLiteral("An export is already running; the export of %1 is not started").arg(label));
        case QLockFile::PermissionError:
            return Result::failure(notStarted
                + QStringLiteral("the export lock %1 cannot be created: no permission to write there").arg(lockPath));
        case QLockFile::NoError:
        case QLockFile::UnknownError:
            break;
        }
        return Result::failure(notStarted + QStringLiteral("the export lock %1 cannot be created").arg(lockPath));
    }
    // QLockFile makes its file with the umask's rights.
    keepPrivate(lockPath);
    return Result(std::shared_ptr<ExportRun>(
        new ExportRun(std::move(images), std::move(label), std::move(finished), std::move(lock))));
}

ExportRun::ExportRun(QList<QUrl> images, QString label, ExportFinished finished, std::unique_ptr<QLockFile> lock)
    : m_images(std::move(images))
    , m_label(std::move(label))
    , m_finished(std::move(finished))
    , m_lock(std::move(lock))
{
}

ExportRun::~ExportRun()
{
    m_lock.reset();
    if (m_ended)
        return;
    // Every pass that stops says why before it lets go; this is the last resort. The
    // last holder may be any thread; the caller hears of it on the main thread.
    QMetaObject::invokeMethod(
        &AppEvents::defaultCenter(),
        [finished = std::move(m_finished)] {
            reportExportEnd(finished, ExportOutcome {std::nullopt, QStringLiteral("the export stopped")});
        },
        Qt::QueuedConnection);
}

void ExportRun::finish(const ExportOutcome &outcome)
{
    if (m_ended)
        return;
    m_ended = true;
    // Released before the caller hears, so that it may start the next export at once.
    m_lock.reset();
    const ExportFinished finished = std::move(m_finished);
    m_finished = nullptr;
    reportExportEnd(finished, outcome);
}

void ExportRun::finishOnMainThread(const std::shared_ptr<ExportRun> &run, const ExportOutcome &outcome)
{
    QMetaObject::invokeMethod(
        &AppEvents::defaultCenter(), [run, outcome] { run->finish(outcome); }, Qt::QueuedConnection);
}

} // namespace glintmere
