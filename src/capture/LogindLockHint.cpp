#include "capture/LogindLockHint.h"

#include "capture/CaptureLog.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <unistd.h>

namespace glintmere {

namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString lockedHint = QStringLiteral("LockedHint");

} // namespace

LogindLockHint::LogindLockHint(QDBusConnection systemBus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(systemBus))
{
    // No system bus, or no logind on it, is a machine without logind: nothing to say.
    if (m_bus.isConnected())
        findSession();
}

void LogindLockHint::findSession()
{
    QDBusMessage question
        = QDBusMessage::createMethodCall(service, managerPath, managerInterface, QStringLiteral("GetSessionByPID"));
    question << quint32(::getpid());
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(question), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *call;
        if (!reply.isError())
            follow(reply.value().path());
        else if (reply.error().type() != QDBusError::ServiceUnknown)
            findSessionById(); // a process started outside the session (a user service)
    });
}

void LogindLockHint::findSessionById()
{
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (id.isEmpty()) {
        qCInfo(lcCapture) << "this process is in no logind session; its lock hint is not followed";
        return;
    }
    QDBusMessage question
        = QDBusMessage::createMethodCall(service, managerPath, managerInterface, QStringLiteral("GetSession"));
    question << id;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(question), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *call;
        if (reply.isError()) {
            qCInfo(lcCapture) << "logind knows no session XDG_SESSION_ID names; its lock hint is not followed:"
                              << reply.error().message();
            return;
        }
        follow(reply.value().path());
    });
}

void LogindLockHint::follow(const QString &sessionPath)
{
    m_sessionPath = sessionPath;
    // Subscribed before asking, so that a lock between the question and its answer is
    // not lost. Naming the service makes Qt deliver the signal only from its owner.
    m_bus.connect(service, m_sessionPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
        SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    readLockedHint();
}

void LogindLockHint::readLockedHint()
{
    QDBusMessage question
        = QDBusMessage::createMethodCall(service, m_sessionPath, propertiesInterface, QStringLiteral("Get"));
    question << sessionInterface << lockedHint;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(question), this);
    const quint64 changesBefore = m_changesSeen;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, changesBefore](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError()) {
            qCInfo(lcCapture) << "logind did not give the session's lock hint:" << reply.error().message();
            return;
        }
        if (m_changesSeen == changesBefore)
            setLocked(reply.value().variant().toBool());
    });
}

void LogindLockHint::sessionPropertiesChanged(
    const QString &interface, const QVariantMap &changed, const QStringList &invalidated)
{
    if (interface != sessionInterface)
        return;
    if (const auto hint = changed.constFind(lockedHint); hint != changed.cend()) {
        ++m_changesSeen;
        setLocked(hint->toBool());
    } else if (invalidated.contains(lockedHint)) {
        ++m_changesSeen;
        readLockedHint();
    }
}

void LogindLockHint::setLocked(bool locked)
{
    if (m_locked == locked)
        return;
    m_locked = locked;
    emit lockedChanged(locked);
}

} // namespace glintmere
