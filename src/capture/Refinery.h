#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <vector>

namespace glintmere {

class OcrEngine;

// Finds the lines of text in a capture's image file. The process uses one instance,
// shared(); recognizeText() may run on several threads at once.
class Refinery
{
public:
    // Made on first use, safe when several threads get there at once; never released.
    static Refinery &shared();

    // `languages` as Tesseract names them, joined by '+' ("eng", "eng+deu").
    explicit Refinery(const QString &languages = configuredLanguages());
    ~Refinery();
    Refinery(const Refinery &) = delete;
    Refinery &operator=(const Refinery &) = delete;

    // The text of every recognised line of the JPEG image at `url`, in reading order.
    // Blocks the calling thread for the recognition. Prints "Starting recognition";
    // when the file cannot be recognised it prints why and returns an empty list.
    QStringList recognizeText(const QUrl &url);

    QString languages() const { return m_languages; }

    // GLINTMERE_OCR_LANGUAGES if set, else the "ocr/languages" setting, else "eng".
    // A value that is not a list of language names falls back to "eng".
    static QString configuredLanguages();
    // True for Tesseract names joined by '+' ("eng", "eng+deu"): nothing else reaches
    // a file name under tessdata.
    static bool isLanguageList(const QString &languages);

private:
    struct Recognition;
    Recognition recognize(const QString &path);
    std::unique_ptr<OcrEngine> takeEngine(QString *error);
    void returnEngine(std::unique_ptr<OcrEngine> engine);

    const QString m_languages;

    // Loaded engines not in use. A call takes one (loading a new one only when all
    // are busy) and gives it back, so the model loads once per concurrent call, not
    // once per capture, and no two calls ever share an engine.
    QMutex m_enginesMutex;
    std::vector<std::unique_ptr<OcrEngine>> m_idleEngines;

    // The last image recognised and its lines: an unchanged screen gives the same
    // JPEG bytes, whose lines need not be recognised again.
    QMutex m_lastMutex;
    QByteArray m_lastDigest;
    QStringList m_lastLines;
};

} // namespace glintmere
