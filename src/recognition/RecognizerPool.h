#pragma once

#include "recognition/TextRecognizer.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace glintmere {

// Loaded recognizers not in use, lent to one call at a time: a call takes one (loading
// a new one only when all are busy) and the loan gives it back, so a model loads once
// per concurrent call, not once per capture, and no two calls ever share one. Safe for
// several threads at once.
class RecognizerPool
{
public:
    RecognizerPool(const QString &languages, TextRecognizerLoader loader);
    ~RecognizerPool();
    RecognizerPool(const RecognizerPool &) = delete;
    RecognizerPool &operator=(const RecognizerPool &) = delete;

    // A recognizer lent to one call, given back when the loan ends.
    class Loan
    {
    public:
        Loan(Loan &&other) noexcept = default;
        ~Loan();
        TextRecognizer &operator*() const { return *m_recognizer; }
        TextRecognizer *operator->() const { return m_recognizer.get(); }

    private:
        friend class RecognizerPool;
        Loan(RecognizerPool *pool, std::unique_ptr<TextRecognizer> recognizer, quint64 generation);
        RecognizerPool *m_pool;
        std::unique_ptr<TextRecognizer> m_recognizer;
        quint64 m_generation;
    };
    // A recognizer for the current languages, or why none can be loaded.
    Expected<Loan> take();

    QString languages() const;
    // Counts the changes of languages: what was read in other ones is not reused.
    quint64 languagesGeneration() const;
    // Loans from now on read `languages`; recognizers loaded for the old ones are
    // dropped as they come back.
    void setLanguages(const QString &languages);

    // A recognizer that cannot be loaded is tried again this long after it failed, or
    // at once once the languages change, rather than at every capture: loading the
    // languages that are there before finding one missing takes a good part of a second.
    static constexpr qint64 failedLoadRetryMs = 30 * 1000;
    // A recognizer holds its model (tens of MB): one left unused this long is unloaded
    // when one is next given back, or by releaseIdle().
    static constexpr qint64 idleLifetimeMs = 60 * 1000;
    // Unloads the recognizers unused for at least `idleForMs`; returns how many.
    int releaseIdle(qint64 idleForMs = idleLifetimeMs);

private:
    void giveBack(std::unique_ptr<TextRecognizer> recognizer, quint64 generation);

    struct Idle
    {
        std::unique_ptr<TextRecognizer> recognizer;
        qint64 sinceMs;
    };
    // The last load that failed: why, for which languages, and when.
    struct FailedLoad
    {
        QString error;
        quint64 generation = 0;
        qint64 atMs = 0;
    };
    const TextRecognizerLoader m_load;
    // The languages and their generation are guarded by the same mutex as the idle ones.
    mutable QMutex m_mutex;
    QString m_languages;
    quint64 m_generation = 0;
    std::vector<Idle> m_idle; // the most recently used last
    std::optional<FailedLoad> m_failedLoad;
    QElapsedTimer m_clock;
};

} // namespace glintmere
