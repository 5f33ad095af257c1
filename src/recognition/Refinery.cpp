#include "recognition/Refinery.h"

#include "core/Console.h"
#include "core/Settings.h"
#include "recognition/OcrEngine.h"
#include "recognition/PartReading.h"
#include "recognition/RecognitionImage.h"
#include "recognition/RecognizerChoice.h"
#include "recognition/ScreenPanes.h"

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

Refinery::Refinery(const QString &languages, TextRecognizerLoader loader)
    : m_loadEngine(loader ? std::move(loader) : chosenTextRecognizer())
    , m_languages(languages)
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

QStringList Refinery::installedLanguages()
{
    QStringList languages = OcrEngine::installedLanguages();
    // Data in a folder of its own ("script/Latin") is not offered: a language names a
    // file right under tessdata.
    languages.removeIf([](const QString &language) { return !isLanguageList(language); });
    return languages;
}

QStringList Refinery::missingLanguages(const QString &languages)
{
    const QStringList installed = installedLanguages();
    QStringList missing;
    for (const QString &language : languages.split(QLatin1Char('+'))) {
        if (!installed.contains(language) && !missing.contains(language))
            missing << language;
    }
    return missing;
}

QStringList Refinery::recognizeText(const QUrl &url)
{
    return lineTexts(recognizeLines(url));
}

QList<TextLine> Refinery::recognizeLines(const QUrl &url, Sequence sequence)
{
    const Expected<QList<ReadLine>> lines = recognizeLinesAndWords(url, sequence);
    return lines ? textLinesOf(lines.value()) : QList<TextLine>();
}

Expected<QList<ReadLine>> Refinery::recognizeLinesAndWords(const QUrl &url, Sequence sequence, bool *fileAtFault)
{
    console::line(QStringLiteral("Starting recognition"));
    if (fileAtFault)
        *fileAtFault = true;
    Expected<QList<ReadLine>> lines = url.isLocalFile()
        ? readFile(url.toLocalFile(), sequence, fileAtFault)
        : Expected<QList<ReadLine>>::failure(QStringLiteral("%1 is not a local file").arg(url.toDisplayString()));
    if (!lines)
        console::line(QStringLiteral("Unable to perform the requests: ") + lines.error() + QLatin1Char('.'));
    return lines;
}

Expected<QList<TextLine>> Refinery::recognizeFile(const QString &path, Sequence sequence, bool *fileAtFault)
{
    const Expected<QList<ReadLine>> lines = readFile(path, sequence, fileAtFault);
    if (!lines)
        return Expected<QList<TextLine>>::failure(lines.error());
    return textLinesOf(lines.value());
}

Expected<QList<ReadLine>> Refinery::readFile(const QString &path, Sequence sequence, bool *fileAtFault)
{
    using Result = Expected<QList<ReadLine>>;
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
        // A failing recogniser's reason is its own, whichever file it was given.
        return readWhole(image->get(), LumaFrame::of(image->get()));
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
    image = decodeJpegForRecognition(jpeg, std::move(m_screenImage));
    if (!image)
        return Result::failure(QStringLiteral("%1: %2").arg(path, image.error()));
    badFile = false;
    Result lines = readNextOfScreen(image->get(), digest);
    m_screenImage = std::move(image.value());
    return lines;
}

Expected<QList<ReadLine>> Refinery::recognizePicture(const QImage &picture, bool *pictureAtFault)
{
    using Result = Expected<QList<ReadLine>>;
    bool ignored = false;
    bool &badPicture = pictureAtFault ? *pictureAtFault : ignored;
    badPicture = true;
    const Expected<PixPtr> image = pixForRecognition(picture);
    if (!image)
        return Result::failure(image.error());
    badPicture = false;
    return readWhole(image->get(), LumaFrame::of(image->get()));
}

Expected<QList<ReadLine>> Refinery::readWhole(Pix *image, const LumaFrame &frame)
{
    QString engineError;
    LentEngine lent = takeEngine(&engineError);
    if (!lent.engine)
        return Expected<QList<ReadLine>>::failure(engineError);
    // Each pane alone: a window's text is never read as one line with its neighbour's,
    // and a change in one window does not alter how the others are laid out.
    const ScreenPanes panes = screenPanes(frame);
    qCDebug(lcOcr) << "reading" << panes.bounds.size() << "panes";
    Expected<QList<ReadLine>> lines = QList<ReadLine>();
    if (panes.bounds.size() <= 1) {
        lines = lent.engine->read(image, LayoutHint::Page);
    } else {
        for (int pane = 0; pane < panes.bounds.size(); ++pane) {
            Expected<QList<ReadLine>> read = readPane(
                *lent.engine, image, panes, pane, panes.table.value(pane) ? LayoutHint::Scattered : LayoutHint::Page);
            if (!read) {
                lines = read;
                break;
            }
            lines.value() += read.value();
        }
    }
    returnEngine(std::move(lent));
    if (lines)
        sortInReadingOrder(lines.value());
    return lines;
}

namespace {

// A changed part at most this high (a line or two and their margins) is read as lines.
constexpr int maxLinesPartHeight = 64;

// The lines read in the changed regions of a plan, merged with the lines it keeps.
class LineMerge
{
public:
    explicit LineMerge(const RecognitionPlan &plan)
        : m_plan(plan)
        , m_spliced(plan.spliced.size())
    {
    }

    // Lines read in `region`: a line's words read again in a spliced line's changed
    // part go to that line. Other lines seen only in the margin belong to kept lines,
    // or are cut.
    void add(const QList<ReadLine> &read, const ChangedRegion &region)
    {
        for (const ReadLine &whole : read) {
            const ReadLine line = withoutSplicedWords(whole);
            if (line.line.text.isEmpty())
                continue;
            const QPoint centre = line.line.box.center();
            // A kept line that a region reaches into is read cut: the kept one stands,
            // as do the words kept of a spliced line. So does a line read already
            // from an overlapping region.
            const auto covers = [&](const QRect &other) {
                return other.height() <= 2 * line.line.box.height() && other.contains(centre);
            };
            const bool known = std::any_of(m_plan.kept.cbegin(), m_plan.kept.cend(), [&](const ReadLine &kept) {
                return covers(kept.line.box);
            }) || std::any_of(m_plan.spliced.cbegin(), m_plan.spliced.cend(), [&](const SplicedLine &spliced) {
                return covers(spliced.line);
            }) || std::any_of(m_read.cbegin(), m_read.cend(), [&](const ReadLine &other) {
                return covers(other.line.box);
            });
            if (region.changed.contains(centre) && !known)
                m_read << line;
        }
    }

    QList<ReadLine> lines() const
    {
        QList<ReadLine> lines = m_plan.kept + m_read;
        for (qsizetype i = 0; i < m_spliced.size(); ++i) {
            QList<ReadWord> fresh = m_spliced[i];
            std::sort(fresh.begin(), fresh.end(),
                [](const ReadWord &a, const ReadWord &b) { return a.box.left() < b.box.left(); });
            const QList<ReadWord> words = m_plan.spliced[i].before + fresh + m_plan.spliced[i].after;
            if (!words.isEmpty())
                lines << lineOfWords(words);
        }
        sortInReadingOrder(lines);
        return lines;
    }

private:
    // Hands the words of `line` to the spliced lines whose changed parts hold their
    // middles; returns what is left of the line (nothing, or all of it).
    ReadLine withoutSplicedWords(const ReadLine &line)
    {
        if (m_plan.spliced.isEmpty())
            return line;
        const QList<ReadWord> words
            = line.words.isEmpty() ? QList<ReadWord> {ReadWord {line.line.text, line.line.box}} : line.words;
        QList<ReadWord> rest;
        for (const ReadWord &word : words) {
            const QPoint centre = word.box.center();
            const auto splice = std::find_if(m_plan.spliced.cbegin(), m_plan.spliced.cend(),
                [&](const SplicedLine &spliced) { return spliced.between.contains(centre); });
            if (splice == m_plan.spliced.cend()) {
                rest << word;
                continue;
            }
            // Overlapping regions read the same word twice.
            QList<ReadWord> &fresh = m_spliced[splice - m_plan.spliced.cbegin()];
            if (std::none_of(
                    fresh.cbegin(), fresh.cend(), [&](const ReadWord &other) { return other.box.contains(centre); }))
                fresh << word;
        }
        if (rest.size() == words.size())
            return line;
        return rest.isEmpty() ? ReadLine {} : lineOfWords(rest);
    }

    const RecognitionPlan &m_plan;
    QList<QList<ReadWord>> m_spliced; // words read again, per spliced line
    QList<ReadLine> m_read; // lines read in the regions
};

} // namespace

Expected<QList<ReadLine>> Refinery::readNextOfScreen(Pix *image, const QByteArray &digest)
{
    using Result = Expected<QList<ReadLine>>;
    const qint64 now = m_clock.elapsed();
    LumaFrame frame = LumaFrame::of(image);
    const RecognitionPlan plan = m_screen.plan(frame, now);
    QList<ReadLine> lines;
    if (plan.wholeFrame) {
        Expected<QList<ReadLine>> whole = readWhole(image, frame);
        if (!whole)
            return Result::failure(whole.error());
        lines = whole.value();
    } else if (plan.regions.isEmpty()) {
        lines = plan.kept;
        sortInReadingOrder(lines); // lines moved with a scroll
    } else {
        QString engineError;
        LentEngine lent = takeEngine(&engineError);
        if (!lent.engine)
            return Result::failure(engineError);
        LineMerge merge(plan);
        for (const ChangedRegion &region : plan.regions) {
            // Each window the region reaches alone, without what its margin reaches
            // beyond a border, and a part a line or two high as lines: the page layout
            // analysis finds no text in some such parts.
            const ScreenPanes panes = panesAround(frame, region.read, region.changed);
            for (int pane = 0; pane < panes.bounds.size(); ++pane) {
                const bool asLines = panes.bounds[pane].height() <= maxLinesPartHeight;
                Expected<QList<ReadLine>> read
                    = readPane(*lent.engine, image, panes, pane, asLines ? LayoutHint::Block : LayoutHint::Page);
                // A part of a few lines can still be too small for the layout analysis.
                if (read && read.value().isEmpty() && !asLines)
                    read = readPane(*lent.engine, image, panes, pane, LayoutHint::Block);
                if (!read) {
                    returnEngine(std::move(lent));
                    return Result::failure(read.error());
                }
                merge.add(read.value(), region);
            }
        }
        returnEngine(std::move(lent));
        lines = merge.lines();
    }
    qCDebug(lcOcr) << (plan.wholeFrame ? "read the whole frame" : "read") << plan.regions.size() << "regions,"
                   << plan.spliced.size() << "lines in part," << plan.readShare << "of the screen";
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
            std::unique_ptr<TextRecognizer> engine = std::move(m_idleEngines.back().engine);
            m_idleEngines.pop_back();
            return {std::move(engine), m_generation};
        }
        languages = m_languages;
        generation = m_generation;
        if (m_failedLoad && m_failedLoad->generation == generation
            && m_clock.elapsed() - m_failedLoad->atMs < failedLoadRetryMs) {
            *error = m_failedLoad->error;
            return {};
        }
    }
    // Loaded outside the lock, so that a load never holds up calls with an idle engine.
    auto loaded = m_loadEngine(languages);
    {
        QMutexLocker lock(&m_enginesMutex);
        if (!loaded)
            m_failedLoad = FailedLoad {loaded.error(), generation, m_clock.elapsed()};
        else if (m_failedLoad && m_failedLoad->generation == generation)
            m_failedLoad.reset();
    }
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
    // A reading leaves many small blocks freed across the heap: hand their pages back
    // to the system, or the program keeps the peak of its largest reading. (Unloading an
    // engine does so itself.)
    if (releaseIdleEngines() == 0)
        ::malloc_trim(0);
}

int Refinery::releaseIdleEngines(qint64 idleForMs)
{
    std::vector<std::unique_ptr<TextRecognizer>> released;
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
