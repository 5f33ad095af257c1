#pragma once

#include "core/Expected.h"
#include "store/CaptureIds.h"
#include "store/Database.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace glintmere {

// Both sides of the index that answers searches of one or two characters: which
// blocks of 1024 capture seconds (CaptureIds.h) hold each 1- and 2-code-point gram
// of the folded tags. A save records the grams of its captures; such a search visits
// only the blocks that hold its text.
class ShortGramIndex
{
public:
    explicit ShortGramIndex(const Database &database) : m_database(database) {}

    // The distinct grams of one folded line, each packed into one number (two 21-bit
    // code points), so that a capture's few hundred grams cost no strings.
    static void collectGrams(const QString &folded, QSet<quint64> &grams);

    // Records that `block` holds `gram`; the error when the write failed.
    std::optional<QString> record(qint64 block, quint64 gram) const;

    // Visits the blocks that hold `gram` (folded, UTF-8, one or two code points) within
    // [lowId, highId), newest first: `visit(from, to)` gets the id range of each and
    // says whether to go on. False when a visit stopped the walk.
    template<typename Visit>
    Expected<bool> forEachBlock(const QByteArray &gram, qint64 lowId, qint64 highId, Visit visit) const;

private:
    // Block numbers, newest first, of at most `limit` blocks from `upper` down to `lower`.
    Expected<QList<qint64>> blocks(const QByteArray &gram, qint64 lower, qint64 upper, int limit) const;

    const Database &m_database;
};

template<typename Visit>
Expected<bool> ShortGramIndex::forEachBlock(const QByteArray &gram, qint64 lowId, qint64 highId, Visit visit) const
{
    using namespace captureids;
    if (highId <= lowId)
        return true;
    // Blocks in batches, newest first: a search that stops after a page, or a day
    // page that wants the newest match, reads a few of them, not all the years'.
    constexpr int batch = 64;
    qint64 upper = blockOfId(highId - 1);
    for (;;) {
        // Block numbers first: the visit runs other statements on the same connection.
        const auto found = blocks(gram, blockOfId(lowId), upper, batch);
        if (!found)
            return Expected<bool>::failure(found.error());
        for (const qint64 block : found.value()) {
            const qint64 from = qMax(lowId, firstIdOfBlock(block));
            const qint64 to = qMin(highId, firstIdOfBlock(block + 1));
            const auto more = visit(from, to);
            if (!more || !more.value())
                return more;
        }
        if (found->size() < batch)
            return true;
        upper = found->last() - 1;
    }
}

} // namespace glintmere
