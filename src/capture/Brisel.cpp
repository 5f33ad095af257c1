#include "capture/Brisel.h"

#include "core/Console.h"
#include "capture/CaptureLog.h"
#include "capture/CaptureSequence.h"
#include "capture/ExportRequests.h"
#include "capture/ScreenSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace glintmere {

namespace {

// Capture is background work: the user's own programs come first.
constexpr int tickNiceness = 10;

// Lowers the calling thread's CPU priority once. On Linux the nice value belongs to
// each thread, so this touches neither the main thread nor other pools.
void lowerThisThreadsPriority()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && current >= tickNiceness)
        return; // already as low or lower, say the whole process runs under nice
    if (::setpriority(PRIO_PROCESS, thread, tickNiceness) != 0)
        qCWarning(lcCapture) << "cannot lower the priority of a capture thread:" << qt_error_string(errno);
}

} // namespace

int Brisel::maxRecognitions()
{
    // One recognition keeps one core busy for seconds; more than the cores cannot
    // go faster and each holds a loaded model in memory.
    return std::clamp(QThread::idealThreadCount(), 2, 4);
}

int Brisel::maxRunningTicks()
{
    // Room beside the recognitions for ticks that are grabbing or saving.
    return maxRecognitions() + 2;
}

Brisel::Brisel(QObject *parent)
    : QObject(parent)
    , m_screenSource(ScreenSource::createForSession())
    , m_recognitionSlots(maxRecognitions())
{
    m_tickPool.setObjectName(QStringLiteral("Brisel ticks"));
    m_tickPool.setMaxThreadCount(maxRunningTicks());
    observeExportRequests(this);
    // Captures are written into the working directory. A write takes milliseconds, so a
    // temporary file untouched for a minute is one that a kill cut short. The folder
    // holds every capture ever taken, so it is walked beside the ticks, off start-up.
    m_tickPool.start([staleBefore = QDateTime::currentDateTime().addSecs(-60)] {
        lowerThisThreadsPriority();
        removeInterruptedCaptureWrites(QDir::currentPath(), staleBefore);
    });
}

Brisel::~Brisel()
{
    if (m_timer)
        m_timer->stop();
    waitForTicks();
}

void Brisel::waitForTicks()
{
    // A running tick may be waiting for the main thread to save its capture, so keep
    // serving the main thread's events while the ticks finish.
    while (!m_tickPool.waitForDone(50)) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

bool Brisel::fireTimerForTesting()
{
    if (!m_timer || !m_timer->isActive())
        return false;
    startTick(QDateTime::currentDateTimeUtc());
    return true;
}

void Brisel::waitForTicksForTesting()
{
    waitForTicks();
}

void Brisel::setOn(bool on)
{
    if (m_isOn == on)
        return;
    m_isOn = on;
    emit isOnChanged(on);
}

void Brisel::startCapture()
{
    setOn(true);
    // A child, so that tests can see that one timer runs.
    auto timer = std::make_unique<QTimer>(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(m_interval);
    connect(timer.get(), &QTimer::timeout, this, [this] { startTick(QDateTime::currentDateTimeUtc()); });
    timer->start();
    m_timer = std::move(timer); // the previous timer, if any, is destroyed and stops
    m_screenSource->captureStarted();
}

void Brisel::stopCapture()
{
    setOn(false);
    console::line(QStringLiteral("Stopping glintmere."));
    if (m_timer)
        m_timer->stop();
    m_screenSource->captureStopped();
}

void Brisel::toggleCapture()
{
    if (m_isOn)
        stopCapture();
    else
        startCapture();
}

std::optional<CaptureResult> Brisel::takeScreenshot(const QString &prefix)
{
    return glintmere::takeScreenshot(prefix, *m_screenSource);
}

void Brisel::startTick(const QDateTime &firedAt)
{
    // The timer only starts the tick; a slow tick never delays the next one. When every
    // tick thread is still busy (saves held up by a stalled main thread), the firing is
    // dropped rather than queued, so a backlog can never grow without bound.
    const bool started = m_tickPool.tryStart([this, firedAt] {
        lowerThisThreadsPriority();
        captureTick(firedAt);
    });
    if (!started)
        qCWarning(lcCapture) << "capture skipped:" << maxRunningTicks() << "earlier captures are still running";
}

void Brisel::captureTick(const QDateTime &firedAt)
{
    const QString date = firedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    console::line(QThread::currentThread() == thread() ? QStringLiteral("true") : QStringLiteral("false"));
    console::line(QStringLiteral("Timer output: ") + date);
    console::line(QStringLiteral("Starting screenshot capture: ") + date);

    if (!recordCapture(*m_screenSource, &m_recognitionSlots))
        console::line(QStringLiteral("No url created for screenshot"));
}

} // namespace glintmere
