#pragma once

#include <QDBusConnection>
#include <QObject>

namespace glintmere {

// Whether the desktop session is locked, from the session bus's screen saver
// (org.freedesktop.ScreenSaver: GetActive at start, ActiveChanged after). Only that
// name's owner is believed. Without a session bus, or with no screen saver on it, the
// session counts as unlocked. Main thread.
class SessionLock : public QObject
{
    Q_OBJECT

public:
    explicit SessionLock(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    bool isLocked() const { return m_locked; }

signals:
    void lockedChanged(bool locked);

private slots:
    void screenSaverActiveChanged(bool active);

private:
    void setLocked(bool locked);

    QDBusConnection m_bus;
    bool m_locked = false;
    bool m_changeSeen = false; // a signal came first: the answer to GetActive is older
};

} // namespace glintmere
