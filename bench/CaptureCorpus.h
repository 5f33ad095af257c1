#pragma once

#include <QStringList>

#include <random>
#include <vector>

// Generated screen text for benchmarks: lines of realistic words (some accented) drawn
// with a Zipf-like frequency, and screens that change a little between captures, as
// a real desktop does every 5 seconds. Deterministic for a given randomStart.
class CaptureCorpus
{
public:
    explicit CaptureCorpus(int linesPerCapture, quint64 randomStart = 20261215);

    // The recognised lines of the next capture.
    QStringList nextCapture();

    // A word that appears in about one capture in `rareEvery`, and nowhere else.
    static constexpr const char *rareWord = "zephyrine";
    static constexpr int rareEvery = 20000;

private:
    QString makeLine();
    const QString &pickWord();

    int m_linesPerCapture;
    std::mt19937_64 m_random;
    QStringList m_words;
    std::vector<double> m_cumulative;
    QStringList m_screen;
    quint64 m_captures = 0;
};
