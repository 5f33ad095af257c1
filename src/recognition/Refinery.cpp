#include "recognition/Refinery.h"

#include "core/Console.h"
#include "core/Settings.h"
#include "recognition/FrameReading.h"
#include "recognition/OcrEngine.h"
#include "recognition/RecognitionImage.h"
#include "recognition/RecognizerChoice.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>

namespace glintmere {

Q_LOGGING_CATEGORY(lcOcr, "glintmere.ocr", QtInfoMsg)

Refinery &Refinery::shared()
{
    static Refinery instance; // C++ guarantees a thread-safe one-time initialisation
    return instance;
}

Refinery::Refinery(const QString &languages, TextRecognizerLoader loader)
    : m_recognizers(languages, loader ? std::move(loader) : chosenTextRecognizer())
{
}

Refinery::~Refinery() = default;

QString Refinery::languages() const
{
    return m_recognizers.languages();
}

void Refinery::setLanguages(const QString &languages)
{
    m_recognizers.setLanguages(languages);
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

Expected<QList<ReadLine>> Refinery::recognizeLinesAndWords(
    const QUrl &url, Sequence sequence, bool *fileAtFault, int monitor)
{
    console::line(QStringLiteral("Starting recognition"));
    if (fileAtFault)
        *fileAtFault = true;
    Expected<QList<ReadLine>> lines = url.isLocalFile()
        ? readFile(url.toLocalFile(), sequence, fileAtFault, monitor)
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

ScreenReader &Refinery::screenOf(int monitor)
{
    const QMutexLocker lock(&m_screensMutex);
    std::unique_ptr<ScreenReader> &screen = m_screens[monitor];
    if (!screen)
        screen = std::make_unique<ScreenReader>();
    return *screen;
}

Expected<QList<ReadLine>> Refinery::readFile(const QString &path, Sequence sequence, bool *fileAtFault, int monitor)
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

    if (sequence == Sequence::Alone) {
        const Expected<PixPtr> image = decodeJpegForRecognition(jpeg);
        if (!image)
            return Result::failure(QStringLiteral("%1: %2").arg(path, image.error()));
        badFile = false;
        // A failing recogniser's reason is its own, whichever file it was given.
        return readWholeFrame(m_recognizers, image->get(), LumaFrame::of(image->get()));
    }
    Result lines = screenOf(monitor).readNext(m_recognizers, jpeg, badFile);
    if (!lines && badFile)
        return Result::failure(QStringLiteral("%1: %2").arg(path, lines.error()));
    return lines;
}

Expected<QList<ReadLine>> Refinery::recognizeScreen(
    const QImage &picture, ScreenReader *screen, bool *pictureAtFault, const QList<QRegion> &windows)
{
    console::line(QStringLiteral("Starting recognition"));
    bool ignored = false;
    bool &badPicture = pictureAtFault ? *pictureAtFault : ignored;
    Expected<QList<ReadLine>> lines
        = (screen ? *screen : screenOf(1)).readNext(m_recognizers, picture, badPicture, windows);
    if (!lines)
        console::line(QStringLiteral("Unable to perform the requests: ") + lines.error() + QLatin1Char('.'));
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
    return readWholeFrame(m_recognizers, image->get(), LumaFrame::of(image->get()));
}

int Refinery::releaseIdleEngines(qint64 idleForMs)
{
    return m_recognizers.releaseIdle(idleForMs);
}

} // namespace glintmere
