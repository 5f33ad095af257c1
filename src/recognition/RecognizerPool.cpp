#include "recognition/RecognizerPool.h"

#include <QLoggingCategory>

#include <malloc.h>

namespace glintmere {

Q_DECLARE_LOGGING_CATEGORY(lcOcr)

RecognizerPool::RecognizerPool(const QString &languages, TextRecognizerLoader loader)
    : m_load(std::move(loader))
    , m_languages(languages)
{
    m_clock.start();
}

RecognizerPool::~RecognizerPool() = default;

RecognizerPool::Loan::Loan(RecognizerPool *pool, std::unique_ptr<TextRecognizer> recognizer, quint64 generation)
    : m_pool(pool)
    , m_recognizer(std::move(recognizer))
    , m_generation(generation)
{
}

RecognizerPool::Loan::~Loan()
{
    if (m_recognizer)
        m_pool->giveBack(std::move(m_recognizer), m_generation);
}

QString RecognizerPool::languages() const
{
    QMutexLocker lock(&m_mutex);
    return m_languages;
}

quint64 RecognizerPool::languagesGeneration() const
{
    QMutexLocker lock(&m_mutex);
    return m_generation;
}

void RecognizerPool::setLanguages(const QString &languages)
{
    std::vector<Idle> dropped;
    {
        QMutexLocker lock(&m_mutex);
        if (languages == m_languages)
            return;
        m_languages = languages;
        ++m_generation;
        dropped.swap(m_idle);
    }
    // Unloaded outside the lock, as releaseIdle does.
}

Expected<RecognizerPool::Loan> RecognizerPool::take()
{
    QString languages;
    quint64 generation = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_idle.empty()) {
            std::unique_ptr<TextRecognizer> recognizer = std::move(m_idle.back().recognizer);
            m_idle.pop_back();
            return Loan(this, std::move(recognizer), m_generation);
        }
        languages = m_languages;
        generation = m_generation;
        if (m_failedLoad && m_failedLoad->generation == generation
            && m_clock.elapsed() - m_failedLoad->atMs < failedLoadRetryMs)
            return Expected<Loan>::failure(m_failedLoad->error);
    }
    // Loaded outside the lock, so that a load never holds up calls with an idle one.
    auto loaded = m_load(languages);
    {
        QMutexLocker lock(&m_mutex);
        if (!loaded)
            m_failedLoad = FailedLoad {loaded.error(), generation, m_clock.elapsed()};
        else if (m_failedLoad && m_failedLoad->generation == generation)
            m_failedLoad.reset();
    }
    if (!loaded)
        return Expected<Loan>::failure(loaded.error());
    qCDebug(lcOcr) << "loaded a text recognition engine for" << languages;
    return Loan(this, std::move(loaded.value()), generation);
}

void RecognizerPool::giveBack(std::unique_ptr<TextRecognizer> recognizer, quint64 generation)
{
    {
        QMutexLocker lock(&m_mutex);
        // One loaded for languages since changed is dropped (below, outside the lock).
        if (generation == m_generation)
            m_idle.push_back(Idle {std::move(recognizer), m_clock.elapsed()});
    }
    recognizer.reset();
    // A reading leaves many small blocks freed across the heap: hand their pages back
    // to the system, or the program keeps the peak of its largest reading. (Unloading a
    // recognizer does so itself.)
    if (releaseIdle() == 0)
        ::malloc_trim(0);
}

int RecognizerPool::releaseIdle(qint64 idleForMs)
{
    std::vector<std::unique_ptr<TextRecognizer>> released;
    {
        QMutexLocker lock(&m_mutex);
        const qint64 now = m_clock.elapsed();
        // The least recently used come first.
        while (!m_idle.empty() && now - m_idle.front().sinceMs >= idleForMs) {
            released.push_back(std::move(m_idle.front().recognizer));
            m_idle.erase(m_idle.begin());
        }
    }
    const int count = int(released.size());
    if (count == 0)
        return 0;
    released.clear(); // unloaded outside the lock
    // The models' memory is many small blocks: hand the freed pages back to the system.
    ::malloc_trim(0);
    qCDebug(lcOcr) << "unloaded" << count << "idle text recognition engines";
    return count;
}

} // namespace glintmere
