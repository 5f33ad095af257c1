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

// The capture engine. While on, a 5-second timer on the main thread starts one
// capture tick per firing on the engine's own thread pool; ticks may overlap.
class Brisel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application owns the one capture engine")
    Q_PROPERTY(bool isOn READ isOn NOTIFY isOnChanged)

public:
    static constexpr int captureIntervalMs = 5000;

    explicit Brisel(QObject *parent = nullptr);
    // Waits for running ticks, which finish and save.
    ~Brisel() override;

    bool isOn() const { return m_isOn; }

    // Main thread. Switches capture on; a second call replaces the timer, so the
    // 5-second rhythm starts afresh from it.
    Q_INVOKABLE void startCapture();
    // Main thread. Switches capture off; running ticks finish and save.
    Q_INVOKABLE void stopCapture();
    // Main thread. Off when on, on when off: the window's toggle and the tray's item.
    Q_INVOKABLE void toggleCapture();
    // Any thread. One screenshot of the session's first display into `prefix` +
    // "<second>_1.jpg"; see the free function of the same name.
    std::optional<CaptureResult> takeScreenshot(const QString &prefix);

    // For tests that cannot wait 5 seconds a tick; takes effect at the next startCapture.
    void setCaptureIntervalForTesting(std::chrono::milliseconds interval) { m_interval = interval; }
    // For tests that drive time themselves (with an interval they never reach): does
    // what one firing of the timer does, if a timer runs, and says whether it did.
    bool fireTimerForTesting();
    // Waits for the ticks started so far to end, serving the main thread meanwhile
    // (a tick's save runs there).
    void waitForTicksForTesting();

    // How many ticks may run at once, and how many of them may recognise text at once.
    // Beyond these the engine drops work instead of queueing it (see startTick).
    static int maxRunningTicks();
    static int maxRecognitions();

signals:
    void isOnChanged(bool isOn);

private:
    void setOn(bool on);
    void startTick(const QDateTime &firedAt);
    void waitForTicks();
    void captureTick(const QDateTime &firedAt);

    bool m_isOn = false;
    std::chrono::milliseconds m_interval {captureIntervalMs};
    std::unique_ptr<QTimer> m_timer;
    const std::unique_ptr<ScreenSource> m_screenSource;
    QSemaphore m_recognitionSlots;
    QThreadPool m_tickPool;
};

} // namespace glintmere
