#include "views/PendingDeletion.h"

#include "views/CaptureStore.h"
#include "views/ViewsLog.h"

#include <QLocale>

namespace glintmere {

namespace {

QString captures(qsizetype count)
{
    return count == 1 ? PendingDeletion::tr("1 capture") : PendingDeletion::tr("%1 captures").arg(count);
}

QString dayName(const QDate &day)
{
    return QLocale().toString(day, QLocale::LongFormat);
}

} // namespace

PendingDeletion::PendingDeletion(CaptureStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(undoTime);
    connect(&m_timer, &QTimer::timeout, this, &PendingDeletion::carryOut);
    // The store shows the captures again; the bar says why.
    connect(&m_store, &CaptureStore::deletionFailed, this, [this](const QString &reason) {
        qCWarning(lcViews) << "the deletion could not be carried out:" << reason;
        say(tr("The captures could not be deleted: %1").arg(reason));
    });
}

QString PendingDeletion::spanName(int seconds)
{
    constexpr int hour = 3600;
    constexpr int day = 24 * hour;
    if (seconds == hour)
        return tr("the last hour");
    if (seconds == day)
        return tr("the last day");
    if (seconds % day == 0)
        return tr("the last %1 days").arg(seconds / day);
    if (seconds % hour == 0)
        return tr("the last %1 hours").arg(seconds / hour);
    if (seconds % 60 == 0)
        return seconds == 60 ? tr("the last minute") : tr("the last %1 minutes").arg(seconds / 60);
    return tr("the last %1 seconds").arg(seconds);
}

QString PendingDeletion::question(int count, const QString &span)
{
    const QString what = count == 1 ? tr("Delete the one capture of %1?").arg(span)
                                    : tr("Delete all %1 captures of %2?").arg(count).arg(span);
    return what + QLatin1Char(' ')
        + tr("Their images and text are removed; you can undo it for %1 seconds.").arg(undoTime.count());
}

bool PendingDeletion::deleteCapture(qint64 sliceId)
{
    const auto row = m_store.slice(sliceId);
    return hold(DeletionScope::capture(sliceId), [row](qsizetype count) {
        if (count == 0)
            return tr("That capture is no longer there");
        if (!row || !row.value())
            return tr("Deleted a capture");
        const QDateTime taken = QDateTime::fromSecsSinceEpoch(row.value()->timestamp);
        const QString time = QLocale().toString(taken.time(), QStringLiteral("HH:mm:ss"));
        return taken.date() == QDate::currentDate()
            ? tr("Deleted the capture of %1").arg(time)
            : tr("Deleted the capture of %1, %2").arg(dayName(taken.date()), time);
    });
}

bool PendingDeletion::deleteDay(const QDateTime &dayStart)
{
    const QDate day = dayStart.toLocalTime().date();
    return hold(DeletionScope::day(day), [day](qsizetype count) {
        return count > 0 ? tr("Deleted %1 of %2").arg(captures(count), dayName(day))
                         : tr("No captures to delete on %1").arg(dayName(day));
    });
}

bool PendingDeletion::deleteRecent(int seconds)
{
    if (seconds <= 0)
        return false;
    return hold(DeletionScope::recent(seconds), [seconds](qsizetype count) {
        return count > 0 ? tr("Deleted %1 of %2").arg(captures(count), spanName(seconds))
                         : tr("No captures to delete in %1").arg(spanName(seconds));
    });
}

void PendingDeletion::deleteRecentAsking(int seconds)
{
    if (seconds <= 0)
        return;
    if (!asksFirst(seconds)) {
        deleteRecent(seconds);
        return;
    }
    m_store.countToDeleteLater(DeletionScope::recent(seconds), [this, seconds](const Expected<int> &count) {
        // Nothing to name (or the store cannot say): the bar tells what happened.
        if (!count || count.value() <= 0)
            deleteRecent(seconds);
        else
            emit recentQuestion(seconds, count.value());
    });
}

void PendingDeletion::askDeleteDay(const QDateTime &dayStart, int shownCount)
{
    const auto scope = DeletionScope::day(dayStart.toLocalTime().date());
    if (!scope) {
        emit dayQuestion(dayStart, shownCount);
        return;
    }
    // Every capture of the day goes, not only those a search shows.
    m_store.countToDeleteLater(*scope, [this, dayStart, shownCount](const Expected<int> &count) {
        emit dayQuestion(dayStart, count ? count.value() : shownCount);
    });
}

bool PendingDeletion::hold(const std::optional<DeletionScope> &scope, const Message &message)
{
    // One deletion waits at a time: the one before is carried out, whole.
    carryOut();
    if (!scope)
        return false;
    const quint64 request = ++m_lastRequest;
    m_store.holdDeletionLater(
        *scope, [this, request, message](const Expected<HeldDeletion> &outcome) { held(request, outcome, message); });
    return m_answered != request || m_answeredHeld;
}

void PendingDeletion::held(quint64 request, const Expected<HeldDeletion> &outcome, const Message &message)
{
    m_answered = request;
    m_answeredHeld = outcome.ok();
    const bool latest = request == m_lastRequest;
    if (!outcome) {
        qCWarning(lcViews) << "nothing was deleted:" << outcome.error();
        if (latest)
            say(tr("Nothing was deleted: %1").arg(outcome.error()));
        return;
    }
    if (outcome->ids.isEmpty() || !latest) {
        // Nothing to take back, or another deletion was asked for meanwhile: carried
        // out at once all the same, so that a capture of the span still on its way to
        // the store is dropped when it arrives.
        m_store.carryOutDeletionLater(outcome->handle);
        if (latest)
            say(message(0));
        return;
    }
    m_handle = outcome->handle;
    say(message(outcome->ids.size()));
}

void PendingDeletion::say(const QString &message)
{
    m_message = message;
    m_shown = true;
    m_timer.start();
    emit changed();
}

void PendingDeletion::undo()
{
    if (!m_handle)
        return;
    const quint64 handle = *m_handle;
    m_handle.reset();
    m_timer.stop();
    m_shown = false;
    m_store.restoreDeletionLater(handle);
    emit changed();
}

void PendingDeletion::carryOut()
{
    m_timer.stop();
    const bool wasShown = m_shown;
    m_shown = false;
    if (m_handle) {
        const quint64 handle = *m_handle;
        m_handle.reset();
        // A store with a thread of its own deletes while the window goes on; a failure
        // comes back as deletionFailed.
        m_store.carryOutDeletionLater(handle);
    }
    if (wasShown && !m_shown)
        emit changed();
}

} // namespace glintmere
