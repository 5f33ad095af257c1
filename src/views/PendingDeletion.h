#pragma once

#include "core/Expected.h"
#include "store/DeletionScope.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

namespace glintmere {

class CaptureStore;

// The user's deletions from the window and the tray. Each says what it removed and can
// be taken back for `undoTime`: its captures are hidden meanwhile, nothing is deleted,
// so a kill loses nothing. When the time passes, the window closes, the program quits
// or another deletion comes, it is carried out, whole.
class PendingDeletion : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each store has its own")
    // The undo bar is up: a deletion was just made (or could not be).
    Q_PROPERTY(bool shown READ isShown NOTIFY changed)
    // It can still be taken back.
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
    // What it removed ("Deleted 33 captures of the last hour"), or why nothing went.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(int undoSeconds READ undoSeconds CONSTANT)

public:
    static constexpr std::chrono::seconds undoTime {10};
    // Spans longer than this ask first.
    static constexpr int secondsWithoutAsking = 5 * 60;

    PendingDeletion(CaptureStore &store, QObject *parent = nullptr);

    bool isShown() const { return m_shown; }
    bool canUndo() const { return m_handle.has_value(); }
    QString message() const { return m_message; }
    int undoSeconds() const { return int(undoTime.count()); }

    // Each asks the store to hold its captures, and never waits for it: the bar says
    // what went once the store has held them (at once where it has no thread of its
    // own). False when nothing could be held, as far as known on return.
    Q_INVOKABLE bool deleteCapture(qint64 sliceId);
    Q_INVOKABLE bool deleteDay(const QDateTime &dayStart);
    Q_INVOKABLE bool deleteRecent(int seconds);

    // Whether deleting the last `seconds` asks first (naming the span and the count).
    Q_INVOKABLE static bool asksFirst(int seconds) { return seconds > secondsWithoutAsking; }
    // Deletes the last `seconds`, or where that asks first and captures would go, asks
    // the store how many and then emits recentQuestion().
    Q_INVOKABLE void deleteRecentAsking(int seconds);
    // Asks the store how many captures the day starting at `dayStart` holds, then
    // emits dayQuestion() with that count (`shownCount` when the store cannot say).
    Q_INVOKABLE void askDeleteDay(const QDateTime &dayStart, int shownCount);
    // "the last 5 minutes", "the last hour", "the last day", ...
    Q_INVOKABLE static QString spanName(int seconds);
    // The question asked before deleting `count` captures of `span` (a span's or a
    // day's name).
    Q_INVOKABLE static QString question(int count, const QString &span);

    // Shows the captures again.
    Q_INVOKABLE void undo();
    // Deletes them now, for good.
    Q_INVOKABLE void carryOut();

    // Tests shorten the wait.
    void setUndoTimeForTesting(std::chrono::milliseconds time) { m_timer.setInterval(time); }

signals:
    void changed();
    // The window asks the user before deleting `count` captures.
    void recentQuestion(int seconds, int count);
    void dayQuestion(const QDateTime &dayStart, int count);

private:
    // What the bar says of a deletion that hid `count` captures.
    using Message = std::function<QString(qsizetype count)>;
    // Carries out the deletion before, then asks the store to hold this one. False when
    // there is nothing to hold, or the store has answered already that it cannot.
    bool hold(const std::optional<DeletionScope> &scope, const Message &message);
    void held(quint64 request, const Expected<HeldDeletion> &held, const Message &message);
    void say(const QString &message);

    CaptureStore &m_store;
    QTimer m_timer;
    std::optional<quint64> m_handle;
    // The last deletion asked for: an earlier one answered after it is carried out at once.
    quint64 m_lastRequest = 0;
    // The last answer's request and whether it held anything.
    quint64 m_answered = 0;
    bool m_answeredHeld = false;
    QString m_message;
    bool m_shown = false;
};

} // namespace glintmere
