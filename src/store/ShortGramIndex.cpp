#include "store/ShortGramIndex.h"

namespace glintmere {

namespace {

// A packed gram as the text the index stores: the folded characters themselves, so
// that a search looks its text up as it is.
QString gramText(quint64 gram)
{
    const char32_t first = char32_t(gram >> 21);
    const char32_t second = char32_t(gram & 0x1fffff);
    return first ? QString::fromUcs4(&first, 1) + QString::fromUcs4(&second, 1) : QString::fromUcs4(&second, 1);
}

} // namespace

void ShortGramIndex::collectGrams(const QString &folded, QSet<quint64> &grams)
{
    char32_t previous = 0;
    for (qsizetype i = 0; i < folded.size(); ++i) {
        char32_t code = folded[i].unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < folded.size() && folded[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(folded[i], folded[i + 1]);
            ++i;
        }
        grams.insert(code);
        if (previous)
            grams.insert((quint64(previous) << 21) | code);
        previous = code;
    }
}

std::optional<QString> ShortGramIndex::record(qint64 block, quint64 gram) const
{
    auto insert = m_database.query("INSERT OR IGNORE INTO short_gram (gram, block) VALUES (?1, ?2)");
    if (!insert.bind(1, gramText(gram)).bind(2, block).run())
        return insert.error();
    return std::nullopt;
}

Expected<QList<qint64>> ShortGramIndex::blocks(const QByteArray &gram, qint64 lower, qint64 upper, int limit) const
{
    auto rows = m_database.query("SELECT block FROM short_gram WHERE gram = ?1 AND block >= ?2 AND block <= ?3 "
                                 "ORDER BY block DESC LIMIT ?4");
    rows.bindUtf8(1, gram).bind(2, lower).bind(3, upper).bind(4, limit);
    QList<qint64> found;
    while (rows.next())
        found << rows.int64(0);
    if (!rows.ok())
        return Expected<QList<qint64>>::failure(rows.error());
    return found;
}

} // namespace glintmere
