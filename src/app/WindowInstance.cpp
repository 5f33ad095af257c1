#include "app/WindowInstance.h"

#include "core/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "glintmere.ui.instance")

namespace glintmere {

namespace {

constexpr int longestRequest = 64;

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// One socket per data folder, in the user's runtime folder (private, in memory) when
// there is one: a socket path has at most 107 bytes.
QString socketPath()
{
    const QByteArray key
        = QCryptographicHash::hash(QFile::encodeName(dataFolder()), QCryptographicHash::Sha256).toHex().left(16);
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = dataFolder();
    return folder + QStringLiteral("/glintmere-") + QString::fromLatin1(key) + QStringLiteral(".socket");
}

// Only this user's processes may ask the window for anything.
bool peerIsThisUser(const QLocalSocket &socket)
{
    struct ucred credentials = {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

Expected<std::unique_ptr<WindowInstance>> WindowInstance::claim()
{
    const QString folder = dataFolder();
    QDir().mkpath(folder);
    auto lock = std::make_unique<QLockFile>(folder + QStringLiteral("/window.lock"));
    // Only a lock whose process is gone is stale, however long the window has run.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        // QLockFile makes its file with the umask's rights.
        keepPrivate(lock->fileName());
        return std::unique_ptr<WindowInstance>(new WindowInstance(std::move(lock)));
    }
    if (lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString application;
        lock->getLockInfo(&pid, &host, &application);
        return Expected<std::unique_ptr<WindowInstance>>::failure(
            QStringLiteral("Glintmere is already running (process %1)").arg(pid));
    }
    // A folder where no lock can be made (read-only): nothing can be written there by
    // a second program either, so the window goes on without the guard.
    qCWarning(lcInstance) << "cannot take the window lock in" << folder;
    return std::unique_ptr<WindowInstance>(new WindowInstance(nullptr));
}

WindowInstance::WindowInstance(std::unique_ptr<QLockFile> lock)
    : m_lock(std::move(lock))
{
}

WindowInstance::~WindowInstance() = default;

void WindowInstance::listen()
{
    const QString path = socketPath();
    // The lock is ours: a socket left there belongs to a window that is gone.
    QLocalServer::removeServer(path);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(path)) {
        qCWarning(lcInstance) << "later starts cannot reach this window:" << m_server.errorString();
        return;
    }
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

void WindowInstance::serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(*socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > longestRequest)
                socket->abort();
            return;
        }
        const QByteArray request = socket->readLine(longestRequest).trimmed();
        disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
        const QPointer<QLocalSocket> guarded(socket);
        const Answer answer = [guarded](const QJsonObject &reply) {
            if (!guarded)
                return;
            guarded->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
            guarded->disconnectFromServer();
        };
        if (m_handler)
            m_handler(request, answer);
        else
            m_waiting.append({request, answer});
    });
}

void WindowInstance::setRequestHandler(std::function<void(const QByteArray &, Answer)> handler)
{
    m_handler = std::move(handler);
    if (!m_handler)
        return;
    for (const auto &[request, answer] : std::exchange(m_waiting, {}))
        m_handler(request, answer);
}

Expected<QJsonObject> askRunningWindow(const QByteArray &request, int timeoutMs)
{
    QLocalSocket socket;
    QElapsedTimer timer;
    timer.start();
    // A window that has just taken the lock may not be listening yet.
    for (;;) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(1000))
            break;
        if (timer.elapsed() > qMin(timeoutMs, 3000)) {
            return Expected<QJsonObject>::failure(
                QStringLiteral("the running window does not answer (%1)").arg(socket.errorString()));
        }
        QThread::msleep(100);
    }
    socket.write(request + '\n');
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (socket.bytesAvailable()) {
            reply += socket.readAll();
            continue;
        }
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || !socket.waitForReadyRead(int(left)))
            break;
    }
    if (reply.isEmpty())
        return Expected<QJsonObject>::failure(QStringLiteral("the running window gave no answer"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply, &error);
    if (!document.isObject())
        return Expected<QJsonObject>::failure(
            QStringLiteral("the running window gave an answer that is not understood"));
    return document.object();
}

} // namespace glintmere
