#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "core/Expected.h"
#include "recognition/RecognitionImage.h"
#include "recognition/ScreenMemory.h"
#include "recognition/TextRecognizer.h"
#include "store/TextLine.h"

#include <QElapsedTimer>

#include <memory>
#include <optional>
#include <vector>

namespace glintmere {

// Finds the lines of text in a capture's image file. The process uses one instance,
// shared(); recognizeText() may run on several threads at once. Consecutive captures
// of the screen are read incrementally (see ScreenMemory): only what changed since
// the last one runs through the recogniser.
class Refinery
{
public:
    // Made on first use, safe when several threads get there at once; never released.
    static Refinery &shared();

    // `languages` as Tesseract names them, joined by '+' ("eng", "eng+deu"), read by
    // recognizers that `loader` makes (the one GLINTMERE_TEXT_RECOGNIZER picks unless given).
    explicit Refinery(const QString &languages = configuredLanguages(), TextRecognizerLoader loader = {});
    ~Refinery();
    Refinery(const Refinery &) = delete;
    Refinery &operator=(const Refinery &) = delete;

    // How a capture is read. `NextOfScreen`: the capture follows the last one of the
    // same screen, so what did not change is not read again. `Alone`: read whole,
    // for a capture out of sequence (one recognised late).
    enum class Sequence { NextOfScreen, Alone };

    // The text of every recognised line of the JPEG image at `url`, in reading order.
    // Blocks the calling thread for the recognition. Prints "Starting recognition";
    // when the file cannot be recognised it prints why and returns an empty list.
    QStringList recognizeText(const QUrl &url);
    // The same lines with their boxes.
    QList<TextLine> recognizeLines(const QUrl &url, Sequence sequence = Sequence::NextOfScreen);
    // The same without console lines; the error says why the file cannot be read.
    // `fileAtFault`, when given, tells a file that can never be read (missing,
    // damaged, not a picture) from a failure of the recogniser itself.
    Expected<QList<TextLine>> recognizeFile(
        const QString &path, Sequence sequence = Sequence::NextOfScreen, bool *fileAtFault = nullptr);
    // The lines with their words, as recognizeLines() and recognizeFile() do: what a
    // part of a line can be taken out by (see TitleLeakFilter). Prints as
    // recognizeText() does, and returns why when nothing could be read, with
    // `fileAtFault` as below: a failing recogniser is not a screen without text.
    Expected<QList<ReadLine>> recognizeLinesAndWords(
        const QUrl &url, Sequence sequence = Sequence::NextOfScreen, bool *fileAtFault = nullptr);
    Expected<QList<ReadLine>> readFile(
        const QString &path, Sequence sequence = Sequence::NextOfScreen, bool *fileAtFault = nullptr);

    // The lines of a picture decoded already (a frame of an archive segment), read
    // whole as Sequence::Alone reads a file, with their words; `pictureAtFault` as
    // `fileAtFault` above.
    Expected<QList<ReadLine>> recognizePicture(const QImage &picture, bool *pictureAtFault = nullptr);

    QString languages() const;
    // Recognitions started from now on read `languages`; engines loaded for the old
    // ones are dropped as they come back, and the next capture of the screen is read
    // whole. The settings window changes them this way, without a restart.
    void setLanguages(const QString &languages);

    // A recogniser that cannot be loaded is tried again this long after it failed, or
    // at once once the languages change, rather than at every capture: loading the
    // languages that are there before finding one missing takes a good part of a second.
    static constexpr qint64 failedLoadRetryMs = 30 * 1000;

    // An engine holds its model (tens of MB): one left unused this long is unloaded
    // when an engine is next given back, or by releaseIdleEngines().
    static constexpr qint64 idleEngineLifetimeMs = 60 * 1000;
    // Unloads the engines unused for at least `idleForMs`; returns how many.
    int releaseIdleEngines(qint64 idleForMs = idleEngineLifetimeMs);

    // GLINTMERE_OCR_LANGUAGES if set, else the "ocr/languages" setting, else "eng".
    // A value that is not a list of language names falls back to "eng".
    static QString configuredLanguages();
    // True for Tesseract names joined by '+' ("eng", "eng+deu"): nothing else reaches
    // a file name under tessdata.
    static bool isLanguageList(const QString &languages);
    // The languages whose data is installed ("eng", "deu", ...), as a list of names.
    static QStringList installedLanguages();
    // The names in `languages` whose data is not installed, in their order.
    static QStringList missingLanguages(const QString &languages);

private:
    // An engine lent to one call, and the generation of the languages it was loaded for.
    struct LentEngine
    {
        std::unique_ptr<TextRecognizer> engine;
        quint64 generation = 0;
    };
    LentEngine takeEngine(QString *error);
    void returnEngine(LentEngine lent);
    quint64 languagesGeneration() const;

    // Loaded engines not in use. A call takes one (loading a new one only when all
    // are busy) and gives it back, so the model loads once per concurrent call, not
    // once per capture, and no two calls ever share an engine. The languages and their
    // generation (counting changes) are guarded by the same mutex.
    struct IdleEngine
    {
        std::unique_ptr<TextRecognizer> engine;
        qint64 sinceMs;
    };
    const TextRecognizerLoader m_loadEngine;
    mutable QMutex m_enginesMutex;
    QString m_languages;
    quint64 m_generation = 0;
    std::vector<IdleEngine> m_idleEngines; // the most recently used last
    // The last load that failed: why, for which languages, and when.
    struct FailedLoad
    {
        QString error;
        quint64 generation = 0;
        qint64 atMs = 0;
    };
    std::optional<FailedLoad> m_failedLoad;

    Expected<QList<ReadLine>> readNextOfScreen(Pix *image, const QByteArray &digest);
    Expected<QList<ReadLine>> readWhole(Pix *image, const LumaFrame &frame);

    // The screen's last capture and its lines. Captures of the screen are compared
    // one after another, so overlapping calls take turns here. An unchanged screen
    // gives the same JPEG bytes, whose lines need not even be decoded again.
    QMutex m_screenMutex;
    QByteArray m_lastDigest;
    QList<ReadLine> m_lastLines;
    ScreenMemory m_screen;
    PixPtr m_screenImage; // the last frame's pixels, decoded over by the next
    quint64 m_screenGeneration = 0; // the languages the remembered lines were read in
    QElapsedTimer m_clock;
};

} // namespace glintmere
