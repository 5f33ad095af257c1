#include "export/ExportRun.h"

#include "core/AppEvents.h"

#include <QDir>
#include <QStandardPaths>

namespace glintmere {

std::shared_ptr<ExportRun> ExportRun::start(QList<QUrl> images, ExportFinished finished)
{
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(directory);
    auto lock = std::make_unique<QLockFile>(QDir(directory).filePath(QStringLiteral("export.lock")));
    // Held for as long as an export takes; only a dead owner makes it stale.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return std::shared_ptr<ExportRun>(new ExportRun(std::move(images), std::move(finished), std::move(lock)));
}

ExportRun::ExportRun(QList<QUrl> images, ExportFinished finished, std::unique_ptr<QLockFile> lock)
    : m_images(std::move(images))
    , m_finished(std::move(finished))
    , m_lock(std::move(lock))
{
}

ExportRun::~ExportRun()
{
    m_lock.reset();
    if (!m_finished)
        return;
    // The last holder may be any thread; the caller hears of it on the main thread.
    QMetaObject::invokeMethod(
        &AppEvents::defaultCenter(),
        [finished = std::move(m_finished)] { finished(ExportOutcome{std::nullopt, QStringLiteral("the export stopped")}); },
        Qt::QueuedConnection);
}

void ExportRun::finish(const ExportOutcome &outcome)
{
    if (!m_finished)
        return;
    // Released before the caller hears, so that it may start the next export at once.
    m_lock.reset();
    ExportFinished finished = std::move(m_finished);
    m_finished = nullptr;
    finished(outcome);
}

} // namespace glintmere
