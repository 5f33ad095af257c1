#pragma once

#include <QDateTime>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "capture/CaptureRoad.h"
#include "capture/CaptureSequence.h"
#include "capture/DiskGuard.h"
#include "capture/RecentExcludedTitles.h"
#include "capture/ScreenCapture.h"
#include "capture/UnchangedScreen.h"
#include "recognition/RecognitionTurns.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace glintmere {

class SessionLock;

// The capture engine. While on, a 5-second timer on the main thread starts one
// capture tick per firing on the engine's own thread pool; ticks may overlap. It
// works with what its road holds (screens, recognizer, store, captures folder, clock)
// and nothing else: the moments of its ticks and pauses are the road's clock's.
class Brisel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application owns the one capture engine")
    Q_PROPERTY(bool isOn READ isOn NOTIFY isOnChanged)
    Q_PROPERTY(bool isPausedForDisk READ isPausedForDisk NOTIFY isPausedForDiskChanged)
    Q_PROPERTY(QString blockedReason READ blockedReason NOTIFY blockedReasonChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY pauseChanged)
    Q_PROPERTY(QDateTime pausedUntil READ pausedUntil NOTIFY pauseChanged)
    Q_PROPERTY(QString pauseText READ pauseText NOTIFY pauseChanged)
    Q_PROPERTY(bool isSessionLocked READ isSessionLocked NOTIFY pauseChanged)
    Q_PROPERTY(bool isHoldingOff READ isHoldingOff NOTIFY pauseChanged)
    Q_PROPERTY(QString recognitionProblem READ recognitionProblem NOTIFY recognitionProblemChanged)

public:
    static constexpr int captureIntervalMs = 5000;

    explicit Brisel(CaptureRoad road, QObject *parent = nullptr);
    // Waits for running ticks, which finish and save.
    ~Brisel() override;

    bool isOn() const { return m_isOn; }
    // On, but holding off because the disk is almost full; goes on by itself.
    bool isPausedForDisk() const { return m_isPausedForDisk; }
    // Why capture cannot run at all (a read-only captures folder or store); empty when it can.
    const QString &blockedReason() const { return m_blockedReason; }
    // Main thread. While a reason is set, capture is off and startCapture() only says why.
    void setBlockedReason(const QString &reason);

    // Why the recogniser failed at its last try (its languages' data missing?); empty
    // once it reads again. Captures taken meanwhile wait for their text and are read
    // as soon as it works.
    const QString &recognitionProblem() const { return m_recognitionProblem; }

    // The user's pause keeps the engine on, but its ticks take no capture until the given
    // moment; then capture resumes by itself. The moment is kept in the settings file
    // ("capture/pausedUntil"), so a pause outlives a restart.
    bool isPaused() const { return m_pausedUntil.isValid(); }
    QDateTime pausedUntil() const { return m_pausedUntil; }
    // On, but taking no capture now, for any reason: the user's pause, a disk almost
    // full, a locked session. Each ends by itself.
    bool isHoldingOff() const { return m_isOn && (isPaused() || m_isPausedForDisk || isSessionLocked()); }
    // Why capture is holding off, the user's pause first: "Paused until 14:05" (today) or
    // "Paused until Thu 00:00", "Paused: disk almost full", "Paused: session locked";
    // further reasons follow after "; ". Empty while recording or off (a pause kept from
    // before shows before capture starts).
    QString pauseText() const;
    // Main thread. Pauses from now on, switching capture on if it was off.
    Q_INVOKABLE void pauseFor(int minutes);
    Q_INVOKABLE void pauseUntilTomorrow(); // the next local midnight
    Q_INVOKABLE void pauseUntil(const QDateTime &until);
    // Main thread. Ends a pause now.
    Q_INVOKABLE void resume();

    // Ticks take no capture while the session is locked; the engine stays on.
    bool isSessionLocked() const;
    // For tests: follows `lock` instead of the session bus's screen saver.
    void setSessionLockForTesting(std::unique_ptr<SessionLock> lock);

    // Main thread. Switches capture on; a second call replaces the timer, so the
    // 5-second rhythm starts afresh from it.
    Q_INVOKABLE void startCapture();
    // Main thread. Switches capture off; running ticks finish and save.
    Q_INVOKABLE void stopCapture();
    // Main thread. Off when on, on when off: the window's toggle and the tray's item.
    // While paused, it resumes instead.
    Q_INVOKABLE void toggleCapture();
    // Main thread. One capture now, as a tick makes it but recognised whatever the load
    // (someone asked for it and waits for its text), on the engine's threads; `done`
    // then runs on the main thread with it, or with none when no screenshot was taken.
    void captureOnce(std::function<void(QList<RecordedCapture>)> done);

    // For tests that cannot wait 5 seconds a tick; takes effect at the next startCapture.
    void setCaptureIntervalForTesting(std::chrono::milliseconds interval) { m_interval = interval; }
    // For tests that drive time themselves (with an interval they never reach): does
    // what one firing of the timer does at the road clock's moment, if a timer runs,
    // and says whether it did.
    bool fireTimerForTesting();
    // Waits for the ticks started so far to end, serving the main thread meanwhile
    // (a tick's save runs there).
    void waitForTicksForTesting();

    // How many ticks may run at once (the recognitions at once are RecognitionTurns').
    // Beyond these the engine drops work instead of queueing it (see startTick).
    static int maxRunningTicks();

signals:
    void isOnChanged(bool isOn);
    void isPausedForDiskChanged(bool paused);
    void blockedReasonChanged();
    void recognitionProblemChanged();
    // Any of the reasons to hold off changed: the user's pause, the disk, the lock.
    void pauseChanged();

private:
    void setOn(bool on);
    void setPausedForDisk(bool paused);
    // Whether the disk leaves room for the next capture; says so once when it does not.
    bool diskHasRoom();
    void setPausedUntil(const QDateTime &until);
    void followSessionLock(std::unique_ptr<SessionLock> lock);
    void startTick(const QDateTime &firedAt);
    void waitForTicks();
    void captureTick(const QDateTime &firedAt);
    // Starts reading the text of waiting captures beside the ticks, unless that runs.
    void startLateRecognition();
    // Any thread. What a reading showed of the recogniser: it failed (`error`), it
    // worked (`worked`), or neither (it did not run).
    void noteRecognition(bool worked, const QString &error);

    const CaptureRoad m_road;
    bool m_isOn = false;
    bool m_isPausedForDisk = false;
    DiskGuard m_diskGuard;
    UnchangedScreen m_unchangedScreen;
    RecentExcludedTitles m_excludedTitles;
    QString m_blockedReason;
    QString m_recognitionProblem;
    std::chrono::milliseconds m_interval {captureIntervalMs};
    std::unique_ptr<QTimer> m_timer;
    QDateTime m_pausedUntil; // UTC; invalid when not paused
    QTimer m_pauseEnd;
    std::unique_ptr<SessionLock> m_sessionLock;
    RecognitionTurns m_recognitionTurns;
    // Captures may be waiting for their text: at start (an earlier run may have left
    // some) and whenever a tick saved one.
    std::atomic<bool> m_mayHaveWaitingCaptures {true};
    std::atomic<bool> m_lateRecognitionRunning {false};
    std::atomic<bool> m_stopLateRecognition {false};
    QThreadPool m_tickPool;
};

} // namespace glintmere
