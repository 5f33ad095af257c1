#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QtGlobal>

#include <optional>

namespace glintmere {

// What the user asks to delete.
struct DeletionScope
{
    enum class Kind { Capture, Seconds, Recent };
    Kind kind = Kind::Capture;
    qint64 sliceId = 0; // Capture
    qint64 firstSecond = 0; // Seconds: both ends included
    qint64 lastSecond = 0;
    qint64 seconds = 0; // Recent: the last `seconds` before now, and any stamped later

    static DeletionScope capture(qint64 sliceId) { return {Kind::Capture, sliceId}; }
    // One local calendar day (none for a day that is not valid).
    static std::optional<DeletionScope> day(const QDate &day)
    {
        if (!day.isValid())
            return std::nullopt;
        DeletionScope scope {Kind::Seconds};
        scope.firstSecond = day.startOfDay().toSecsSinceEpoch();
        // A day across a DST change is 23 or 25 hours.
        scope.lastSecond = day.addDays(1).startOfDay().toSecsSinceEpoch() - 1;
        return scope;
    }
    static DeletionScope recent(qint64 seconds) { return {Kind::Recent, 0, 0, 0, seconds}; }
};

// A deletion held back: its captures hidden, nothing deleted yet.
struct HeldDeletion
{
    quint64 handle = 0;
    QList<qint64> ids; // the captures it hid, oldest first
};

} // namespace glintmere
