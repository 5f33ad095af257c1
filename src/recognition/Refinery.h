#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "core/Expected.h"
#include "recognition/RecognitionImage.h"
#include "recognition/RecognizerPool.h"
#include "recognition/ScreenReader.h"
#include "recognition/TextRecognizer.h"
#include "store/TextLine.h"

#include <map>
#include <memory>

namespace glintmere {

// The front of text recognition: finds the lines of text in a capture's image file
// through a pool of recognizers and the screen's ScreenReader. The process uses one instance,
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
    // `monitor` names the screen a capture follows the last one of: each monitor has
    // its own memory of what it showed.
    Expected<QList<ReadLine>> recognizeLinesAndWords(
        const QUrl &url, Sequence sequence = Sequence::NextOfScreen, bool *fileAtFault = nullptr, int monitor = 1);
    Expected<QList<ReadLine>> readFile(
        const QString &path, Sequence sequence = Sequence::NextOfScreen, bool *fileAtFault = nullptr, int monitor = 1);

    // The reader of `monitor`'s screen, made at its first capture and kept (a monitor
    // plugged in again goes on from what it showed).
    ScreenReader &screenOf(int monitor);
    // The lines of a grab of the screen, read as the next capture of `screen` (the
    // primary monitor's reader when none is given) straight from memory; prints as
    // recognizeText() does, and fails as recognizeLinesAndWords() does. `windows` are
    // where the windows show on it, where known (ScreenReader::readNext).
    Expected<QList<ReadLine>> recognizeScreen(const QImage &picture, ScreenReader *screen = nullptr,
        bool *pictureAtFault = nullptr, const QList<QRegion> &windows = {});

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
    // at once once the languages change (see RecognizerPool).
    static constexpr qint64 failedLoadRetryMs = RecognizerPool::failedLoadRetryMs;
    // An engine left unused this long is unloaded when an engine is next given back,
    // or by releaseIdleEngines().
    static constexpr qint64 idleEngineLifetimeMs = RecognizerPool::idleLifetimeMs;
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
    RecognizerPool m_recognizers;
    // Each monitor's captures, read one after another.
    QMutex m_screensMutex;
    std::map<int, std::unique_ptr<ScreenReader>> m_screens;
};

} // namespace glintmere
