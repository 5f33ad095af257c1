#include "views/FileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>

namespace glintmere {

bool showInFolder(const QUrl &file)
{
    if (!file.isLocalFile())
        return false;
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
            // Not waited for: the file manager may take its time to start.
            if (bus.send(call))
                return true;
        }
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath()));
}

} // namespace glintmere
