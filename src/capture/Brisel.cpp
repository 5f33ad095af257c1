#include "capture/Brisel.h"

#include "app/Console.h"
#include "capture/ScreenSource.h"

#include <QThread>
#include <QThreadPool>

namespace glintmere {

Brisel::Brisel(QObject *parent)
    : QObject(parent)
    , m_screenSource(ScreenSource::createForSession())
{
}

Brisel::~Brisel() = default;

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
    auto timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(captureIntervalMs);
    connect(timer.get(), &QTimer::timeout, this, [this] {
        const QDateTime firedAt = QDateTime::currentDateTimeUtc();
        // The timer only starts the tick; a slow tick never delays the next one.
        QThreadPool::globalInstance()->start([this, firedAt] { captureTick(firedAt); });
    });
    timer->start();
    m_timer = std::move(timer); // the previous timer, if any, is destroyed and stops
}

void Brisel::stopCapture()
{
    setOn(false);
    console::line(QStringLiteral("Stopping glintmere."));
    if (m_timer)
        m_timer->stop();
}

std::optional<CaptureResult> Brisel::takeScreenshot(const QString &prefix)
{
    return glintmere::takeScreenshot(prefix, *m_screenSource);
}

void Brisel::captureTick(const QDateTime &firedAt)
{
    const QString date = firedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    console::line(QThread::currentThread() == thread() ? QStringLiteral("true") : QStringLiteral("false"));
    console::line(QStringLiteral("Timer output: ") + date);
    console::line(QStringLiteral("Starting screenshot capture: ") + date);
    // Screenshot, recognition and save follow here.
}

} // namespace glintmere
