#include "capture/Brisel.h"

#include "capture/CaptureLog.h"
#include "capture/CaptureSequence.h"
#include "capture/ExportRequests.h"
#include "capture/LateRecognition.h"
#include "capture/ScreenSource.h"
#include "capture/SessionLock.h"
#include "core/Console.h"
#include "core/Settings.h"
#include "recognition/Refinery.h"
#include "store/Database.h"
#include "store/Persistence.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace glintmere {

namespace {

const QString pausedUntilKey = QStringLiteral("capture/pausedUntil");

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

int Brisel::maxRunningTicks()
{
    // Room beside the readings for ticks that are grabbing or saving.
    return RecognitionTurns::maxReadings + 2;
}

Brisel::Brisel(CaptureRoad road, QObject *parent)
    : QObject(parent)
    , m_road(std::move(road))
    // The volumes of the capture files and of the store.
    , m_diskGuard({m_road.capturesFolder, QFileInfo(m_road.store->container().path()).absolutePath()})
{
    m_pauseEnd.setSingleShot(true);
    connect(&m_pauseEnd, &QTimer::timeout, this, &Brisel::resume);
    const QDateTime savedPause = appSettings()->value(pausedUntilKey).toDateTime();
    if (savedPause.isValid() && savedPause > m_road.now())
        setPausedUntil(savedPause);
    else if (savedPause.isValid())
        appSettings()->remove(pausedUntilKey);
    followSessionLock(std::make_unique<SessionLock>());
    m_tickPool.setObjectName(QStringLiteral("Brisel ticks"));
    m_tickPool.setMaxThreadCount(maxRunningTicks());
    observeExportRequests(this, *m_road.store);
    // A write takes milliseconds, so a temporary file untouched for a minute is one that
    // a kill cut short. The folder holds every capture ever taken, so it is walked beside
    // the ticks, off start-up. Against the files' own times, which the system's clock set.
    m_tickPool.start([folder = m_road.capturesFolder, staleBefore = QDateTime::currentDateTime().addSecs(-60)] {
        lowerThisThreadsPriority();
        if (!folder.isEmpty())
            removeInterruptedCaptureWrites(folder, staleBefore);
    });
}

Brisel::~Brisel()
{
    if (m_timer)
        m_timer->stop();
    m_stopLateRecognition = true;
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
    startTick(m_road.now());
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
    emit pauseChanged();
}

void Brisel::setBlockedReason(const QString &reason)
{
    if (m_blockedReason == reason)
        return;
    m_blockedReason = reason;
    if (!reason.isEmpty() && m_isOn)
        stopCapture();
    emit blockedReasonChanged();
}

void Brisel::startCapture()
{
    if (!m_blockedReason.isEmpty()) {
        console::line(QStringLiteral("Capture is off: ") + m_blockedReason);
        return;
    }
    setOn(true);
    // A child, so that tests can see that one timer runs.
    auto timer = std::make_unique<QTimer>(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(m_interval);
    connect(timer.get(), &QTimer::timeout, this, [this] {
        if (diskHasRoom())
            startTick(m_road.now());
    });
    timer->start();
    m_timer = std::move(timer); // the previous timer, if any, is destroyed and stops
    m_road.screens->captureStarted();
    m_stopLateRecognition = false;
    startLateRecognition();
}

void Brisel::setPausedForDisk(bool paused)
{
    if (m_isPausedForDisk == paused)
        return;
    m_isPausedForDisk = paused;
    emit isPausedForDiskChanged(paused);
    emit pauseChanged();
}

bool Brisel::diskHasRoom()
{
    const bool pause = m_diskGuard.mustPause();
    if (pause != m_isPausedForDisk)
        console::line(
            pause ? QStringLiteral("Paused: disk almost full") : QStringLiteral("Resumed: disk space is back"));
    setPausedForDisk(pause);
    return !pause;
}

void Brisel::stopCapture()
{
    setOn(false);
    setPausedForDisk(false);
    if (isPaused())
        resume();
    console::line(QStringLiteral("Stopping glintmere."));
    if (m_timer)
        m_timer->stop();
    // Switched off means no recognition work either; the marks stay for next time.
    m_stopLateRecognition = true;
    m_road.screens->captureStopped();
    // Loaded models are the bulk of an idle program's memory.
    QTimer::singleShot(Refinery::idleEngineLifetimeMs, this, [this] { m_road.recognizer->releaseIdleEngines(); });
}

void Brisel::toggleCapture()
{
    if (m_isOn && isPaused())
        resume();
    else if (m_isOn)
        stopCapture();
    else {
        startCapture();
        resume(); // the button means "record now", even during a pause kept from before
    }
}

QString Brisel::pauseText() const
{
    QStringList reasons;
    if (isPaused()) {
        const QDateTime local = m_pausedUntil.toLocalTime();
        const bool today = local.date() == m_road.now().toLocalTime().date();
        reasons << QStringLiteral("until ")
                + QLocale().toString(local, today ? QStringLiteral("HH:mm") : QStringLiteral("ddd HH:mm"));
    }
    if (m_isPausedForDisk)
        reasons << QStringLiteral("disk almost full");
    if (m_isOn && isSessionLocked())
        reasons << QStringLiteral("session locked");
    if (reasons.isEmpty())
        return {};
    // "Paused until 14:05", "Paused: disk almost full", "Paused until 14:05; disk almost full".
    const QString first = reasons.takeFirst();
    return QStringLiteral("Paused") + (isPaused() ? QStringLiteral(" ") : QStringLiteral(": ")) + first
        + (reasons.isEmpty() ? QString() : QStringLiteral("; ") + reasons.join(QStringLiteral("; ")));
}

void Brisel::pauseFor(int minutes)
{
    pauseUntil(m_road.now().addSecs(qint64(minutes) * 60));
}

void Brisel::pauseUntilTomorrow()
{
    pauseUntil(QDateTime(m_road.now().toLocalTime().date().addDays(1), QTime(0, 0)).toUTC());
}

void Brisel::pauseUntil(const QDateTime &until)
{
    if (!until.isValid() || until <= m_road.now())
        return;
    if (!m_isOn)
        startCapture();
    if (!m_isOn)
        return; // blocked: startCapture said why, and there is nothing to pause
    const auto settings = appSettings();
    // As text ("2026-03-01T12:00:00.000Z"), readable in the settings file; read back by toDateTime().
    settings->setValue(pausedUntilKey, until.toUTC().toString(Qt::ISODateWithMs));
    setPausedUntil(until.toUTC());
    console::line(
        QStringLiteral("Capture paused until ") + m_pausedUntil.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")));
}

void Brisel::resume()
{
    if (!isPaused())
        return;
    appSettings()->remove(pausedUntilKey);
    setPausedUntil({});
    console::line(QStringLiteral("Capture resumed"));
}

void Brisel::setPausedUntil(const QDateTime &until)
{
    m_pausedUntil = until;
    if (until.isValid()) {
        // A single shot of at most a day; a tick after the moment also ends the pause,
        // should the timer come late (a suspended machine).
        const qint64 left = m_road.now().msecsTo(until);
        m_pauseEnd.start(int(std::clamp<qint64>(left, 0, qint64(25) * 3600 * 1000)));
    } else {
        m_pauseEnd.stop();
    }
    emit pauseChanged();
}

bool Brisel::isSessionLocked() const
{
    return m_sessionLock && m_sessionLock->isLocked();
}

void Brisel::setSessionLockForTesting(std::unique_ptr<SessionLock> lock)
{
    followSessionLock(std::move(lock));
}

void Brisel::followSessionLock(std::unique_ptr<SessionLock> lock)
{
    m_sessionLock = std::move(lock);
    connect(m_sessionLock.get(), &SessionLock::lockedChanged, this, [this](bool locked) {
        console::line(locked ? QStringLiteral("Session locked: no captures until it is unlocked")
                             : QStringLiteral("Session unlocked: capturing again"));
        emit pauseChanged();
    });
    emit pauseChanged();
}

void Brisel::captureOnce(std::function<void(QList<RecordedCapture>)> done)
{
    m_tickPool.start([this, done = std::move(done)] {
        lowerThisThreadsPriority();
        QList<RecordedCapture> recorded = recordCaptures(m_road, nullptr, nullptr, &m_excludedTitles);
        for (const RecordedCapture &capture : std::as_const(recorded)) {
            noteRecognition(capture.textRead, capture.recognitionError);
            if (capture.waitingForText)
                m_mayHaveWaitingCaptures = true;
        }
        QMetaObject::invokeMethod(this, [done, recorded = std::move(recorded)] { done(recorded); });
    });
}

void Brisel::startTick(const QDateTime &firedAt)
{
    if (isPaused() && firedAt >= m_pausedUntil)
        resume();
    // Nothing is grabbed at all: not even a picture that would be thrown away.
    if (isPaused() || isSessionLocked())
        return;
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

    const QList<RecordedCapture> recorded
        = recordCaptures(m_road, &m_recognitionTurns, &m_unchangedScreen, &m_excludedTitles);
    if (recorded.isEmpty()) {
        console::line(QStringLiteral("No url created for screenshot"));
        return;
    }
    bool anyWaiting = false;
    for (const RecordedCapture &capture : recorded) {
        noteRecognition(capture.textRead, capture.recognitionError);
        anyWaiting = anyWaiting || capture.waitingForText;
    }
    // A recogniser that failed leaves the late reader alone until a tick reads again.
    if (anyWaiting)
        m_mayHaveWaitingCaptures = true;
    else if (m_mayHaveWaitingCaptures)
        startLateRecognition(); // this tick read its capture: the late reader may catch up
}

void Brisel::startLateRecognition()
{
    if (m_lateRecognitionRunning.exchange(true))
        return;
    const bool started = m_tickPool.tryStart([this] {
        lowerThisThreadsPriority();
        m_mayHaveWaitingCaptures = false;
        QString recognitionError;
        const int read = recognizeWaitingCaptures(
            m_road, m_recognitionTurns, m_stopLateRecognition, &m_excludedTitles, &recognitionError);
        if (read > 0)
            qCInfo(lcCapture) << "read the text of" << read << "captures that waited for it";
        noteRecognition(read > 0, recognitionError);
        // Stopped early (switched off, or another late reader ran): some may still wait.
        if (m_stopLateRecognition || !m_road.store->waitingCaptures(1).isEmpty())
            m_mayHaveWaitingCaptures = true;
        m_lateRecognitionRunning = false;
    });
    if (!started)
        m_lateRecognitionRunning = false;
}

void Brisel::noteRecognition(bool worked, const QString &error)
{
    if (error.isEmpty() && !worked)
        return;
    QMetaObject::invokeMethod(this, [this, error] {
        if (m_recognitionProblem == error)
            return;
        if (error.isEmpty())
            qCInfo(lcCapture) << "text recognition works again";
        else
            qCWarning(lcCapture) << "text recognition failed; captures wait for their text:" << error;
        m_recognitionProblem = error;
        emit recognitionProblemChanged();
    });
}

} // namespace glintmere
