#include "capture/SessionLock.h"

#include "capture/CaptureLog.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace glintmere {

namespace {

const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString interface = QStringLiteral("org.freedesktop.ScreenSaver");

} // namespace

SessionLock::SessionLock(QDBusConnection sessionBus, QDBusConnection systemBus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(sessionBus))
    , m_logind(std::move(systemBus), this) // a child, so that findChild() finds it
{
    connect(&m_logind, &LogindLockHint::lockedChanged, this, &SessionLock::updateLocked);
    if (!m_bus.isConnected())
        return;
    // Subscribed before asking, so that a lock between the question and its answer is
    // not lost. Naming the service makes Qt deliver the signal only from its owner.
    m_bus.connect(
        service, path, interface, QStringLiteral("ActiveChanged"), this, SLOT(screenSaverActiveChanged(bool)));
    const QDBusMessage question = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetActive"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(question), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<bool> reply = *call;
        if (reply.isError()) {
            qCInfo(lcCapture) << "no screen saver on the session bus; its lock is not followed:"
                              << reply.error().message();
            return;
        }
        if (!m_changeSeen) {
            m_screenSaverActive = reply.value();
            updateLocked();
        }
    });
}

void SessionLock::screenSaverActiveChanged(bool active)
{
    m_changeSeen = true;
    m_screenSaverActive = active;
    updateLocked();
}

void SessionLock::updateLocked()
{
    const bool locked = m_screenSaverActive || m_logind.isLocked();
    if (m_locked == locked)
        return;
    m_locked = locked;
    emit lockedChanged(locked);
}

} // namespace glintmere
