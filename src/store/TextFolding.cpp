#include "store/TextFolding.h"

#include <QStringView>

namespace glintmere {

namespace {

bool isPlainAscii(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

} // namespace

QString foldText(const QString &text)
{
    // Most recognised lines are printable ASCII: lower-casing is then the whole fold.
    if (isPlainAscii(text))
        return text.toLower();

    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    const QStringView view(decomposed);
    for (qsizetype i = 0; i < view.size();) {
        char32_t code = view[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(code) && i + 1 < view.size() && view[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(view[i], view[i + 1]);
            width = 2;
        }
        // What is no character at all reads as U+FFFD, as SQLite's UTF-8 handling and
        // trigram tokenizer read it: folded text then means the same in the index and here.
        if (QChar::isSurrogate(code) || code == 0xfffe || code == 0xffff) {
            kept.append(QChar(QChar::ReplacementCharacter));
            i += width;
            continue;
        }
        const QChar::Category category = QChar::category(code);
        if (category != QChar::Mark_NonSpacing && category != QChar::Other_Control)
            kept.append(view.mid(i, width));
        i += width;
    }
    return kept.toCaseFolded();
}

qsizetype codePointCount(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()))
            ++count;
    }
    return count;
}

} // namespace glintmere
