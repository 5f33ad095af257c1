#pragma once

#include "store/TextLine.h"

#include <QList>
#include <QRect>
#include <QString>

namespace glintmere {

// One word as the recogniser read it, and where it lies.
struct ReadWord
{
    QString text;
    QRect box;
    friend bool operator==(const ReadWord &, const ReadWord &) = default;
};

// A recognised line with its words, so that a line of which only a part changed (a
// panel's clock beside its window names, a word typed at the end) can be read again
// in that part alone. `words` is empty where the line's text is not its words joined
// by single spaces: such a line is only ever read again whole.
struct ReadLine
{
    TextLine line;
    QList<ReadWord> words = {};
    friend bool operator==(const ReadLine &, const ReadLine &) = default;
};

// The line that `words` (left to right, not empty) make.
inline ReadLine lineOfWords(const QList<ReadWord> &words)
{
    ReadLine line;
    line.words = words;
    for (const ReadWord &word : words) {
        if (!line.line.text.isEmpty())
            line.line.text += QLatin1Char(' ');
        line.line.text += word.text;
        line.line.box |= word.box;
    }
    return line;
}

inline QList<TextLine> textLinesOf(const QList<ReadLine> &lines)
{
    QList<TextLine> texts;
    texts.reserve(lines.size());
    for (const ReadLine &line : lines)
        texts << line.line;
    return texts;
}

} // namespace glintmere
