#include "capture/Refinery.h"

#include "capture/OcrEngine.h"
#include "capture/RecognitionImage.h"
#include "core/Console.h"
#include "core/Settings.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <malloc.h>

#include <algorithm>

namespace glintmere {

Q_LOGGING_CATEGORY(lcOcr, "glintmere.ocr", QtInfoMsg)

Refinery &Refinery::shared()
{
    static Refinery instance; // C++ guarantees a thread-safe one-time initialisation
    return instance;
}

Refinery::Refinery(const QString &languages)
    : m_languages(languages)
{
    m_clock.start();
}

Refinery::~Refinery() = default;

QString Refinery::languages() const
{
    QMutexLocker lock(&m_enginesMutex);
    return m_languages;
}

quint64 Refinery::languagesGeneration() const
{
    QMutexLocker lock(&m_enginesMutex);
    return m_generation;
}

void Refinery::setLanguages(const QString &languages)
{
    std::vector<IdleEngine> dropped;
    {
        QMutexLocker lock(&m_enginesMutex);
        if (languages == m_languages)
            return;
        m_languages = languages;
        ++m_generation;
        dropped.swap(m_idleEngines);
    }
    // Unloaded outside the lock, as releaseIdleEngines does.
}

QString Refinery::configuredLanguages()
{
    const QString fallback = QStringLiteral("eng");
    QString languages = qEnvironmentVariable("GLINTMERE_OCR_LANGUAGES");
    if (languages.isEmpty())
        languages = appSettings()->value(QStringLiteral("ocr/languages"), fallback).toString();
    if (!isLanguageList(languages)) {
        qCWarning(lcOcr) << "ignoring OCR languages" << languages << "- expected names like eng or eng+deu";
        return fallback;
    }
    return languages;
}

bool Refinery::isLanguageList(const QString &languages)
{
    // The names become file names under tessdata: allow nothing that could walk elsewhere.
    static const QRegularExpression languageList(QStringLiteral("^[A-Za-z0-9_]+(\\+[A-Za-z0-9_]+)*$"));
    return languageList.match(languages).hasMatch();
}

QStringList Refinery::recognizeText(const QUrl &url)
{
    return lineTexts(recognizeLines(url));
}

QList<TextLine> Refinery::recognizeLines(const QUrl &url, Sequence sequence)
{
    console::line(QStringLiteral("Starting recognition"));
    const Expected<QList<TextLine>> lines = url.isLocalFile()
        ? recognizeFile(url.toLocalFile(), sequence)
        : Expected<QList<TextLine>>::failure(QStringLiteral("%1 is not a local file").arg(url.toDisplayString()));
    if (!lines) {
        console::line(QStringLiteral("Unable to perform the requests: ") + lines.error() + QLatin1Char('.'));
        return {};
    }
    return lines.value();
}

Expected<QList<TextLine>> Refinery::recognizeFile(const QString &path, Sequence sequence, bool *fileAtFault)
{
    using Result = Expected<QList<TextLine>>;
    bool ignored = false;
    bool &badFile = fileAtFault ? *fileAtFault : ignored;
    badFile = true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result::failure(QStringLiteral("%1: %2").arg(path, file.errorString()));
    if (file.size() > recognitionLimits::maxFileBytes)
        return Result::failure(QStringLiteral("%1: the file is too large for an image of a screen").arg(path));
    const QByteArray jpeg = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Result::failure(QStringLiteral("%1: %2").arg(path, file.errorString()));

    Expected<PixPtr> image = PixPtr();
    if (sequence == Sequence::Alone) {
        image = decodeJpegForRecognition(jpeg);
        if (!image)
            return Result::failure(QStringLiteral("%1: %2").arg(path, image.error()));
        badFile = false;
        Result lines = readWhole(image->get());
        if (!lines)
            return Result::failure(QStringLiteral("%1: %2").arg(path, lines.error()));
        return lines;
    }

    const QByteArray digest = QCryptographicHash::hash(jpeg, QCryptographicHash::Sha256);
    QMutexLocker screenLock(&m_screenMutex);
    // Lines read in other languages are neither reused nor kept.
    if (const quint64 generation = languagesGeneration(); generation != m_screenGeneration) {
        m_screen.clear();
        m_lastDigest.clear();
        m_lastLines.clear();
        m_screenGeneration = generation;
    }
    if (digest == m_lastDigest)
        return m_lastLines;
    image = decodeJpegForRecognition(jpeg);
    if (!image)
        return Result::failure(QStringLiteral("%1: %2").arg(path, image.error()));
    badFile = false;
    Result lines = readNextOfScreen(image->get(), digest);
    if (!lines)
        return Result::failure(QStringLiteral("%1: %2").arg(path, lines.error()));
    return lines;
}

Expected<QList<TextLine>> Refinery::readWhole(Pix *image)
{
    QString engineError;
    LentEngine lent = takeEngine(&engineError);
    if (!lent.engine)
        return Expected<QList<TextLine>>::failure(engineError);
    Expected<QList<TextLine>> lines = lent.engine->recognizeLines(image);
    returnEngine(std::move(lent));
    if (lines)
        sortInReadingOrder(lines.value());
    return lines;
}

Expected<QList<TextLine>> Refinery::readNextOfScreen(Pix *image, const QByteArray &digest)
{
    using Result = Expected<QList<TextLine>>;
    const qint64 now = m_clock.elapsed();
    LumaFrame frame = LumaFrame::of(image);
    const RecognitionPlan plan = m_screen.plan(frame, now);
    QList<TextLine> lines;
    if (plan.wholeFrame) {
        Result whole = readWhole(image);
        if (!whole)
            return whole;
        lines = whole.value();
    } else {
        lines = plan.kept;
        if (!plan.regions.isEmpty()) {
            QString engineError;
            LentEngine lent = takeEngine(&engineError);
            if (!lent.engine)
                return Result::failure(engineError);
            for (const ChangedRegion &region : plan.regions) {
                const Result read = lent.engine->recognizeLines(image, region.read);
                if (!read) {
                    returnEngine(std::move(lent));
                    return read;
                }
                // Lines seen only in the margin belong to kept lines, or are cut.
                for (const TextLine &line : read.value()) {
                    const QPoint centre = line.box.center();
                    // A kept line that a region reaches into is read cut: the kept one
                    // stands. So does a line read already from an overlapping region.
                    const auto covers = [&](const TextLine &other) {
                        return other.box.height() <= 2 * line.box.height() && other.box.contains(centre);
                    };
                    const bool known = std::any_of(plan.kept.cbegin(), plan.kept.cend(), covers)
                        || std::any_of(lines.cbegin() + qsizetype(plan.kept.size()), lines.cend(), covers);
                    if (region.changed.contains(centre) && !known)
                        lines << line;
                }
            }
            returnEngine(std::move(lent));
        }
        sortInReadingOrder(lines);
    }
    qCDebug(lcOcr) << (plan.wholeFrame ? "read the whole frame" : "read") << plan.regions.size() << "regions,"
                   << plan.readShare << "of the screen";
    m_screen.remember(std::move(frame), lines, plan, now);
    m_lastDigest = digest;
    m_lastLines = lines;
    return lines;
}

Refinery::LentEngine Refinery::takeEngine(QString *error)
{
    QString languages;
    quint64 generation = 0;
    {
        QMutexLocker lock(&m_enginesMutex);
        if (!m_idleEngines.empty()) {
            std::unique_ptr<OcrEngine> engine = std::move(m_idleEngines.back().engine);
            m_idleEngines.pop_back();
            return {std::move(engine), m_generation};
        }
        languages = m_languages;
        generation = m_generation;
    }
    // Loaded outside the lock, so that a load never holds up calls with an idle engine.
    auto loaded = OcrEngine::load(languages);
    if (!loaded) {
        *error = loaded.error();
        return {};
    }
    qCDebug(lcOcr) << "loaded a text recognition engine for" << languages;
    return {std::move(loaded.value()), generation};
}

void Refinery::returnEngine(LentEngine lent)
{
    {
        QMutexLocker lock(&m_enginesMutex);
        // One loaded for languages since changed is dropped (below, outside the lock).
        if (lent.generation == m_generation)
            m_idleEngines.push_back(IdleEngine {std::move(lent.engine), m_clock.elapsed()});
    }
    lent.engine.reset();
    releaseIdleEngines();
}

int Refinery::releaseIdleEngines(qint64 idleForMs)
{
    std::vector<std::unique_ptr<OcrEngine>> released;
    {
        QMutexLocker lock(&m_enginesMutex);
        const qint64 now = m_clock.elapsed();
        // The least recently used come first.
        while (!m_idleEngines.empty() && now - m_idleEngines.front().sinceMs >= idleForMs) {
            released.push_back(std::move(m_idleEngines.front().engine));
            m_idleEngines.erase(m_idleEngines.begin());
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
