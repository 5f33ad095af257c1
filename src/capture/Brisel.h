#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "capture/ScreenCapture.h"

#include <memory>
#include <optional>

namespace glintmere {

class ScreenSource;

// The capture engine. While on, a 5-second timer on the main thread starts one
// capture tick per firing on the thread pool; ticks may overlap.
class Brisel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application owns the one capture engine")
    Q_PROPERTY(bool isOn READ isOn NOTIFY isOnChanged)

public:
    static constexpr int captureIntervalMs = 5000;

    explicit Brisel(QObject *parent = nullptr);
    ~Brisel() override;

    bool isOn() const { return m_isOn; }

    // Main thread. Switches capture on; a second call replaces the timer, so the
    // 5-second rhythm starts afresh from it.
    Q_INVOKABLE void startCapture();
    // Main thread. Switches capture off; running ticks finish and save.
    Q_INVOKABLE void stopCapture();
    // Any thread. One screenshot of the session's first display into `prefix` +
    // "<second>_1.jpg"; see the free function of the same name.
    std::optional<CaptureResult> takeScreenshot(const QString &prefix);

signals:
    void isOnChanged(bool isOn);

private:
    void setOn(bool on);
    void captureTick(const QDateTime &firedAt);

    bool m_isOn = false;
    std::unique_ptr<QTimer> m_timer;
    const std::unique_ptr<ScreenSource> m_screenSource;
};

} // namespace glintmere
