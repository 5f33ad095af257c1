#include "capture/Refinery.h"

#include "core/Console.h"
#include "core/Settings.h"
#include "capture/OcrEngine.h"
#include "capture/RecognitionImage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>

namespace glintmere {

Q_LOGGING_CATEGORY(lcOcr, "glintmere.ocr", QtInfoMsg)

struct Refinery::Recognition
{
    QStringList lines;
    QString error; // empty when recognition succeeded
};

Refinery &Refinery::shared()
{
    static Refinery instance; // C++ guarantees a thread-safe one-time initialisation
    return instance;
}

Refinery::Refinery(const QString &languages)
    : m_languages(languages)
{
}

Refinery::~Refinery() = default;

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
    console::line(QStringLiteral("Starting recognition"));
    const Recognition result = url.isLocalFile()
        ? recognize(url.toLocalFile())
        : Recognition{{}, QStringLiteral("%1 is not a local file").arg(url.toDisplayString())};
    if (!result.error.isEmpty()) {
        console::line(QStringLiteral("Unable to perform the requests: ") + result.error + QLatin1Char('.'));
        return {};
    }
    return result.lines;
}

Refinery::Recognition Refinery::recognize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("%1: %2").arg(path, file.errorString())};
    if (file.size() > recognitionLimits::maxFileBytes)
        return {{}, QStringLiteral("%1: the file is too large for an image of a screen").arg(path)};
    const QByteArray jpeg = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {{}, QStringLiteral("%1: %2").arg(path, file.errorString())};

    const QByteArray digest = QCryptographicHash::hash(jpeg, QCryptographicHash::Sha256);
    {
        QMutexLocker lock(&m_lastMutex);
        if (digest == m_lastDigest)
            return {m_lastLines, {}};
    }

    Expected<PixPtr> image = decodeJpegForRecognition(jpeg);
    if (!image)
        return {{}, QStringLiteral("%1: %2").arg(path, image.error())};

    QString engineError;
    std::unique_ptr<OcrEngine> engine = takeEngine(&engineError);
    if (!engine)
        return {{}, engineError};
    Expected<QStringList> lines = engine->recognizeLines(image->get());
    returnEngine(std::move(engine));
    if (!lines)
        return {{}, QStringLiteral("%1: %2").arg(path, lines.error())};

    QMutexLocker lock(&m_lastMutex);
    m_lastDigest = digest;
    m_lastLines = lines.value();
    return {lines.value(), {}};
}

std::unique_ptr<OcrEngine> Refinery::takeEngine(QString *error)
{
    {
        QMutexLocker lock(&m_enginesMutex);
        if (!m_idleEngines.empty()) {
            std::unique_ptr<OcrEngine> engine = std::move(m_idleEngines.back());
            m_idleEngines.pop_back();
            return engine;
        }
    }
    // Loaded outside the lock, so that a load never holds up calls with an idle engine.
    auto loaded = OcrEngine::load(m_languages);
    if (!loaded) {
        *error = loaded.error();
        return nullptr;
    }
    qCDebug(lcOcr) << "loaded a text recognition engine for" << m_languages;
    return std::move(loaded.value());
}

void Refinery::returnEngine(std::unique_ptr<OcrEngine> engine)
{
    QMutexLocker lock(&m_enginesMutex);
    m_idleEngines.push_back(std::move(engine));
}

} // namespace glintmere
