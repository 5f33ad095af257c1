#include "store/PendingCaptures.h"

namespace glintmere {

Expected<PendingWrite> PendingCaptures::write(CaptureRecord record)
{
    m_waiting.append(std::move(record));
    const auto outcome = m_database.writeCaptures(m_waiting);
    if (!outcome)
        return Expected<PendingWrite>::failure(outcome.error());

    const qsizetype count = std::exchange(m_waiting, {}).size();
    PendingWrite written;
    int refusal = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const auto &row = outcome->rows.value(i);
        if (!row) {
            written.refusals << outcome->refusals.value(refusal++);
            continue;
        }
        written.saved << *row;
        written.newestSaved = written.newestSaved || i == count - 1;
    }
    return written;
}

QList<CaptureRecord> PendingCaptures::takeInSeconds(qint64 firstSecond, qint64 lastSecond)
{
    QList<CaptureRecord> taken;
    m_waiting.removeIf([&](const CaptureRecord &record) {
        const bool inside = record.second >= firstSecond && record.second <= lastSecond;
        if (inside)
            taken << record;
        return inside;
    });
    return taken;
}

} // namespace glintmere
