#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

namespace glintmere {

// One recognised line of a capture and where it lies on the image (pixels of the
// capture file, origin at the top left). An empty box means the place is unknown, as
// for lines stored before boxes were kept.
struct TextLine
{
    QString text;
    QRect box;
    friend bool operator==(const TextLine &, const TextLine &) = default;
};

inline QStringList lineTexts(const QList<TextLine> &lines)
{
    QStringList texts;
    texts.reserve(lines.size());
    for (const TextLine &line : lines)
        texts << line.text;
    return texts;
}

inline QList<TextLine> linesWithoutBoxes(const QStringList &texts)
{
    QList<TextLine> lines;
    lines.reserve(texts.size());
    for (const QString &text : texts)
        lines << TextLine {text, {}};
    return lines;
}

} // namespace glintmere
