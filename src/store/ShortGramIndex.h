#pragma once

#include "core/Expected.h"
#include "store/CaptureIds.h"
#include "store/LineRuns.h"
#include "store/SqliteQuery.h"
#include "store/TextFolding.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace glintmere {

// The short-gram index: for every 1- and 2-code-point gram of the folded text, the
// blocks of capture seconds whose captures hold it. Saving a capture adds its grams,
// removing captures drops and rewrites the blocks they leave, and searches shorter
// than a trigram read it. Every statement on short_gram is here, so that the writing
// and the reading side cannot disagree on how a gram is stored.
//
// `prepare` is the caller's statement source: a callable that takes the SQL text and
// returns a SqliteQuery on the caller's connection.

// The distinct grams of one folded line, each packed into one number (two 21-bit
// code points), so that a capture's few hundred grams cost no strings.
void collectShortGrams(const QString &folded, QSet<quint64> &grams);

// The text a packed gram stands for, as short_gram stores it.
QString gramText(quint64 gram);

// Records that `block` holds `gram`; an empty text on success, else the error.
template <typename Prepare> QString recordShortGram(Prepare &&prepare, quint64 gram, qint64 block)
{
    auto insert = prepare("INSERT OR IGNORE INTO short_gram (gram, block) VALUES (?1, ?2)");
    return insert.bind(1, gramText(gram)).bind(2, block).run() ? QString() : insert.error();
}

// Forgets every gram of the blocks firstBlock..lastBlock.
template <typename Prepare> QString dropShortGramBlocks(Prepare &&prepare, qint64 firstBlock, qint64 lastBlock)
{
    auto drop = prepare("DELETE FROM short_gram WHERE block >= ?1 AND block <= ?2");
    return drop.bind(1, firstBlock).bind(2, lastBlock).run() ? QString() : drop.error();
}

// Adds the grams of the captures that `block` still holds (after dropShortGramBlocks).
template <typename Prepare> QString rewriteShortGramBlock(Prepare &&sql, qint64 block)
{
    using namespace captureids;
    QSet<quint64> grams;
    {
        const auto texts = blockLineTexts([&sql](const char *text) { return sql(text); }, block);
        if (!texts)
            return texts.error();
        // Grams never span two lines, as when the capture was saved.
        for (const QString &line : texts.value())
            collectShortGrams(foldText(line), grams);
    }
    for (const quint64 gram : std::as_const(grams)) {
        if (const QString error = recordShortGram(sql, gram, block); !error.isEmpty())
            return error;
    }
    return {};
}

// The blocks within firstBlock..lastBlock that hold `gram` (its text, UTF-8), newest
// first, at most `limit` of them.
template <typename Prepare>
Expected<QList<qint64>> blocksHoldingShortGram(
    Prepare &&prepare, const QByteArray &gram, qint64 firstBlock, qint64 lastBlock, int limit)
{
    auto blocks = prepare("SELECT block FROM short_gram WHERE gram = ?1 AND block >= ?2 AND block <= ?3 "
                          "ORDER BY block DESC LIMIT ?4");
    blocks.bindUtf8(1, gram).bind(2, firstBlock).bind(3, lastBlock).bind(4, limit);
    QList<qint64> found;
    while (blocks.next())
        found << blocks.int64(0);
    if (!blocks.ok())
        return Expected<QList<qint64>>::failure(blocks.error());
    return found;
}

} // namespace glintmere
