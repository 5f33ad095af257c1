#include "store/ShortGramIndex.h"

namespace glintmere {

void collectShortGrams(const QString &folded, QSet<quint64> &grams)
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

QString gramText(quint64 gram)
{
    const char32_t first = char32_t(gram >> 21);
    const char32_t second = char32_t(gram & 0x1fffff);
    return first ? QString::fromUcs4(&first, 1) + QString::fromUcs4(&second, 1) : QString::fromUcs4(&second, 1);
}

} // namespace glintmere
