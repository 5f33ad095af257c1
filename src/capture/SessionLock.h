#pragma once

#include "capture/LogindLockHint.h"

#include <QDBusConnection>
#include <QObject>

namespace glintmere {

// Whether the desktop session is locked: locked when either the session bus's screen
// saver (org.freedesktop.ScreenSaver: GetActive at start, ActiveChanged after) or
// logind's LockedHint for this session (LogindLockHint, system bus) says so. Only the
// owners of those names are believed. Where neither is there, the session counts as
// unlocked. Main thread.
class SessionLock : public QObject
{
    Q_OBJECT

public:
    explicit SessionLock(QDBusConnection sessionBus = QDBusConnection::sessionBus(),
        QDBusConnection systemBus = QDBusConnection::systemBus(), QObject *parent = nullptr);

    bool isLocked() const { return m_locked; }

signals:
    void lockedChanged(bool locked);

private slots:
    void screenSaverActiveChanged(bool active);

private:
    void updateLocked();

    QDBusConnection m_bus;
    LogindLockHint m_logind;
    bool m_screenSaverActive = false;
    bool m_locked = false;
    bool m_changeSeen = false; // a signal came first: the answer to GetActive is older
};

} // namespace glintmere
