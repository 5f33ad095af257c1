#include "export/RunningExport.h"

#include "core/Console.h"

#include <QCoreApplication>

#include <malloc.h>

namespace glintmere {

RunningExport::RunningExport(std::shared_ptr<ExportRun> run)
    : QObject(QCoreApplication::instance())
    , m_run(std::move(run))
{
}

RunningExport::~RunningExport()
{
    cancel();
}

void RunningExport::startPass(std::function<void()> pass)
{
    if (!m_run || m_run->isCancelled()) {
        deleteLater();
        return;
    }
    m_thread = std::thread([this, pass = std::move(pass)] {
        pass();
        m_passEnded.store(true);
        QMetaObject::invokeMethod(this, &RunningExport::passEnded, Qt::QueuedConnection);
    });
}

void RunningExport::passEnded()
{
    if (m_thread.joinable())
        m_thread.join();
    m_run.reset();
    // The encoders' many small blocks are freed across the heap: hand their pages back,
    // or the window keeps the export's peak for as long as it records.
    ::malloc_trim(0);
    deleteLater();
}

void RunningExport::cancel()
{
    if (!m_run)
        return;
    const bool cutShort = !m_passEnded.load() && !m_run->hasEnded();
    if (cutShort)
        m_run->cancel();
    if (m_thread.joinable())
        m_thread.join();
    // A pass that ended on its own has posted its end; one cut short ends here, as
    // there may be no event loop left to deliver anything.
    if (cutShort) {
        console::line(
            QStringLiteral("The export of %1 is cancelled; its unfinished movie is deleted").arg(m_run->label()));
        m_run->finish(ExportOutcome {std::nullopt, QStringLiteral("the export was cancelled"), true});
    }
    m_run.reset();
}

void RunningExport::dismiss()
{
    m_run.reset();
    deleteLater();
}

void cancelRunningExports()
{
    if (!QCoreApplication::instance())
        return;
    const auto exports = QCoreApplication::instance()->findChildren<RunningExport *>(Qt::FindDirectChildrenOnly);
    for (RunningExport *running : exports)
        running->cancel();
}

} // namespace glintmere
