#include "views/FileManager.h"

#include "core/DesktopOpener.h"
#include "views/ViewsLog.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QPointer>

namespace glintmere {

void showInFolder(const QUrl &file, DesktopOpener &opener)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
    if (!file.isLocalFile()) {
        opener.open(file);
        return;
    }
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Asked only when the name is owned or activatable, so that a desktop without
    // a file manager service does not wait for the call to time out.
    if (bus.isConnected() && bus.interface()) {
        const auto activatable = bus.interface()->activatableServiceNames();
        if (bus.interface()->isServiceRegistered(service) || activatable.value().contains(service)) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                service, QStringLiteral("/org/freedesktop/FileManager1"), service, QStringLiteral("ShowItems"));
            call << QStringList {file.toString(QUrl::FullyEncoded)} << QString();
            // Not waited for: the file manager may take its time to start; an error
            // answer falls back to opening the folder.
            auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &opener);
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &opener,
                [watcher, folder, opener = QPointer<DesktopOpener>(&opener)] {
                    watcher->deleteLater();
                    const QDBusPendingReply<> reply = *watcher;
                    if (!reply.isError() || !opener)
                        return;
                    qCWarning(lcViews) << "the file manager did not show the file:" << reply.error().message();
                    opener->open(folder);
                });
            return;
        }
    }
    opener.open(folder);
}

} // namespace glintmere
