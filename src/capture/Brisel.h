#pragma once

#include <QDateTime>
#include <QObject>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "capture/ScreenCapture.h"

#include <chrono>
#include <memory>
#include <optional>

namespace glintmere {

class ScreenSource;
class SessionLock;

// The capture engine. While on, a 5-second timer on the main thread starts one
// capture tick per firing on the engine's own thread pool; ticks may overlap.
class Brisel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application owns the one capture engine")
    Q_PROPERTY(bool isOn READ isOn NOTIFY isOnChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY pauseChanged)
    Q_PROPERTY(QDateTime pausedUntil READ pausedUntil NOTIFY pauseChanged)
    Q_PROPERTY(QString pauseText READ pauseText NOTIFY pauseChanged)

public:
    static constexpr int captureIntervalMs = 5000;

    explicit Brisel(QObject *parent = nullptr);
    // Waits for running ticks, which finish and save.
    ~Brisel() override;

    bool isOn() const { return m_isOn; }

    // A pause keeps the engine on, but its ticks take no capture until the given moment;
    // then capture resumes by itself. The moment is kept in the settings file
    // ("capture/pausedUntil"), so a pause outlives a restart.
    bool isPaused() const { return m_pausedUntil.isValid(); }
    QDateTime pausedUntil() const { return m_pausedUntil; }
    // "Paused until 14:05" (today) or "Paused until Thu 00:00"; empty when not paused.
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
    // Any thread. One screenshot of the session's first display into `prefix` +
    // "<second>_1.jpg"; see the free function of the same name.
    std::optional<CaptureResult> takeScreenshot(const QString &prefix);

    // For tests that cannot wait 5 seconds a tick; takes effect at the next startCapture.
    void setCaptureIntervalForTesting(std::chrono::milliseconds interval) { m_interval = interval; }

    // How many ticks may run at once, and how many of them may recognise text at once.
    // Beyond these the engine drops work instead of queueing it (see startTick).
    static int maxRunningTicks();
    static int maxRecognitions();

signals:
    void isOnChanged(bool isOn);
    void pauseChanged();

private:
    void setOn(bool on);
    void setPausedUntil(const QDateTime &until);
    void followSessionLock(std::unique_ptr<SessionLock> lock);
    void startTick(const QDateTime &firedAt);
    void captureTick(const QDateTime &firedAt);

    bool m_isOn = false;
    std::chrono::milliseconds m_interval {captureIntervalMs};
    std::unique_ptr<QTimer> m_timer;
    QDateTime m_pausedUntil; // UTC; invalid when not paused
    QTimer m_pauseEnd;
    std::unique_ptr<SessionLock> m_sessionLock;
    const std::unique_ptr<ScreenSource> m_screenSource;
    QSemaphore m_recognitionSlots;
    QThreadPool m_tickPool;
};

} // namespace glintmere
