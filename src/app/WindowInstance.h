#pragma once

#include "core/Expected.h"

#include <QByteArray>
#include <QJsonObject>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <functional>
#include <memory>

class QLocalSocket;

namespace glintmere {

// The one program per user and store: a lock file beside the store says that a window
// (or a rebuild) has it, and a local socket that only this user can reach lets a later
// start talk to that window. A request is one line; the answer one JSON object.
class WindowInstance : public QObject
{
    Q_OBJECT

public:
    // What a later start asks of the running window.
    static constexpr char raiseRequest[] = "raise";
    static constexpr char captureRequest[] = "capture";

    // Takes the lock. Fails, saying who holds it, while another process does.
    static Expected<std::unique_ptr<WindowInstance>> claim();
    ~WindowInstance() override;

    // Starts taking requests of later starts; they wait for the handler. Without a
    // socket (a folder that cannot hold one) later starts are told that the window runs
    // but cannot be reached.
    void listen();

    using Answer = std::function<void(const QJsonObject &)>;
    // Answers the requests, those that came before it first; each is answered once,
    // possibly later. Without a handler, requests wait for the next one.
    void setRequestHandler(std::function<void(const QByteArray &request, Answer answer)> handler);

private:
    explicit WindowInstance(std::unique_ptr<QLockFile> lock);
    void serve(QLocalSocket *socket);

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
    std::function<void(const QByteArray &, Answer)> m_handler;
    QList<std::pair<QByteArray, Answer>> m_waiting;
};

// Sends `request` to the running window and returns its answer, or why none came
// (no window, or one that does not answer within `timeoutMs`).
Expected<QJsonObject> askRunningWindow(const QByteArray &request, int timeoutMs);

} // namespace glintmere
