#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace glintmere {

// Whether logind says this process's session is locked: the LockedHint property of
// its org.freedesktop.login1.Session on the system bus, read once the session is found
// (GetSessionByPID, else GetSession of $XDG_SESSION_ID) and followed through
// PropertiesChanged from logind's own name only. Without a system bus or logind the
// hint stays false, silently; without a session an informational line says why.
// Main thread.
class LogindLockHint : public QObject
{
    Q_OBJECT

public:
    explicit LogindLockHint(QDBusConnection systemBus, QObject *parent = nullptr);

    bool isLocked() const { return m_locked; }

signals:
    void lockedChanged(bool locked);

private slots:
    void sessionPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    void findSession();
    void findSessionById();
    void follow(const QString &sessionPath);
    void readLockedHint();
    void setLocked(bool locked);

    QDBusConnection m_bus;
    QString m_sessionPath;
    bool m_locked = false;
    // Every answer to Get is numbered: an answer older than the last signal is stale.
    quint64 m_changesSeen = 0;
};

} // namespace glintmere
