#pragma once

#include "core/Expected.h"
#include "store/Database.h"

#include <QList>
#include <QStringList>

namespace glintmere {

// What one write of the waiting captures did.
struct PendingWrite
{
    QList<SliceRow> saved; // rows written, oldest capture first
    QStringList refusals; // why each refused capture can never be stored
    bool newestSaved = false; // whether the capture just handed in is among `saved`
};

// Captures whose save failed wait here, in order, and are written first by the next
// save, all in its one transaction, so that a passing failure (a locked or full disk)
// loses none of them.
class PendingCaptures
{
public:
    explicit PendingCaptures(Database &database)
        : m_database(database)
    {
    }

    // Writes every waiting capture and then `record`. On failure all of them, `record`
    // included, keep waiting for the next call.
    Expected<PendingWrite> write(CaptureRecord record);

    qsizetype waiting() const { return m_waiting.size(); }
    // Takes the waiting captures stamped from `firstSecond` to `lastSecond` out of the
    // queue: their deletion was asked for before they could be saved.
    QList<CaptureRecord> takeInSeconds(qint64 firstSecond, qint64 lastSecond);

private:
    Database &m_database;
    QList<CaptureRecord> m_waiting;
};

} // namespace glintmere
