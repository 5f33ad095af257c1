#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// How much of a screen's true text a reading finds. Words are runs of letters and
// digits, case folded, counted as a multiset (a word twice in the truth must be read
// twice); number tokens are the words of digits only; a true line is found whole when
// its letters and digits, in order and without what lies between them, appear in the
// reading so squashed, and every one of its words is found.
struct TruthScore
{
    qint64 words = 0, wordsFound = 0;
    qint64 numbers = 0, numbersFound = 0;
    qint64 lines = 0, linesFound = 0;

    TruthScore &operator+=(const TruthScore &other);
    static double share(qint64 found, qint64 total) { return total ? double(found) / double(total) : 1.0; }
    double wordShare() const { return share(wordsFound, words); }
    double numberShare() const { return share(numbersFound, numbers); }
    double lineShare() const { return share(linesFound, lines); }
};

QStringList truthWords(const QString &text);
// `truth` and `reading` are texts of one screen, one line a line.
TruthScore scoreReading(const QString &truth, const QString &reading);
