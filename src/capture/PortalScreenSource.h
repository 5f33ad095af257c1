#pragma once

#include "capture/ScreenSource.h"

#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace glintmere {

class PipeWireStream;
class ScreenCastPortal;
struct ScreenCastGrant;

// Screen images on Wayland desktops, where no program may read the screen on its own:
// the desktop portal asks the user once which monitors to share (the choice is kept
// through a restore token), and PipeWire then streams each one's frames. One session and
// a stream per shared monitor stay open while capture is on; each grab copies the newest
// frame of its monitor. A stream that ends loses its monitor alone: its grab fails once
// with the reason, and later lists leave it out; when the last one ends, so does capture.
class PortalScreenSource : public ScreenSource
{
public:
    struct Timing
    {
        // How long the call that opens the session waits for the user's answer.
        std::chrono::milliseconds answerWait {60000};
        // How long a capture waits for a session already being opened (by captureStarted).
        std::chrono::milliseconds sessionWait {3000};
        // How long a grab waits for the stream's first picture.
        std::chrono::milliseconds frameWait {2000};
    };

    explicit PortalScreenSource(Timing timing);
    PortalScreenSource();
    ~PortalScreenSource() override;

    // The screen cast's monitors, ordered by their place on the desktop and numbered in
    // that order for the whole session (the portal names no primary). Opens the session
    // when none is open; after a refusal it fails without asking again.
    Expected<QList<DisplayInfo>> activeDisplays() override;
    Expected<QImage> grab(const DisplayInfo &display) override;

    // Opens the session ahead of the first capture, so that the user is asked (or the
    // saved choice restored) at once; a refusal is forgotten here.
    void captureStarted() override;
    // Closes the session: the desktop's recording indicator goes away with it.
    void captureStopped() override;

private:
    // Closed: no session yet, opened on demand (a one-shot capture). Stopped: capture was
    // switched off; a tick still running then must not open a session nobody would close.
    enum class State { Closed, Opening, Open, Refused, Stopped };

    void beginOpening();
    void closeSession(const QString &reason);
    void onGranted(quint64 attempt, const ScreenCastGrant &grant);
    void onFailed(quint64 attempt, const QString &reason, bool askAgain);
    void refuse(const QString &reason);

    const Timing m_timing;
    QThread m_thread; // runs the portal conversation, which answers through D-Bus signals
    ScreenCastPortal *m_portal = nullptr; // lives on m_thread, deleted when it finishes

    std::mutex m_mutex;
    std::condition_variable m_stateChanged;
    State m_state = State::Closed;
    quint64 m_attempt = 0; // numbers conversations, so that late answers of old ones are dropped
    QString m_lastError;
    struct Monitor
    {
        DisplayInfo display;
        std::shared_ptr<PipeWireStream> stream;
    };
    QList<Monitor> m_monitors; // the shared monitors whose end has not been reported yet
};

} // namespace glintmere
