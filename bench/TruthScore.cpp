#include "TruthScore.h"

#include <algorithm>

TruthScore &TruthScore::operator+=(const TruthScore &other)
{
    words += other.words;
    wordsFound += other.wordsFound;
    numbers += other.numbers;
    numbersFound += other.numbersFound;
    lines += other.lines;
    linesFound += other.linesFound;
    return *this;
}

QStringList truthWords(const QString &text)
{
    QStringList words;
    QString word;
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            word += c;
        } else if (!word.isEmpty()) {
            words << word.toCaseFolded();
            word.clear();
        }
    }
    if (!word.isEmpty())
        words << word.toCaseFolded();
    return words;
}

TruthScore scoreReading(const QString &truth, const QString &reading)
{
    const QStringList readWords = truthWords(reading);
    QHash<QString, qint64> readCounts;
    for (const QString &word : readWords)
        ++readCounts[word];
    const QString squashedReading = readWords.join(QString());

    TruthScore score;
    QHash<QString, qint64> truthCounts;
    for (const QString &line : truth.split(QLatin1Char('\n'))) {
        const QStringList words = truthWords(line);
        if (words.isEmpty())
            continue;
        ++score.lines;
        const bool allRead = std::all_of(
            words.cbegin(), words.cend(), [&](const QString &word) { return readCounts.value(word) > 0; });
        if (allRead && squashedReading.contains(words.join(QString())))
            ++score.linesFound;
        for (const QString &word : words)
            ++truthCounts[word];
    }
    for (auto it = truthCounts.cbegin(); it != truthCounts.cend(); ++it) {
        const qint64 found = std::min(it.value(), readCounts.value(it.key()));
        const bool number = std::all_of(it.key().cbegin(), it.key().cend(), [](QChar c) { return c.isDigit(); });
        score.words += it.value();
        score.wordsFound += found;
        if (number) {
            score.numbers += it.value();
            score.numbersFound += found;
        }
    }
    return score;
}
