#include "store/CaptureWindow.h"

namespace glintmere {

namespace {

QString storable(const QString &text)
{
    QString kept;
    kept.reserve(qMin(text.size(), maxWindowTextLength));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (kept.size() + (pair ? 2 : 1) > maxWindowTextLength)
            break;
        if (pair) {
            kept += c;
            kept += text[++i];
        } else if (c.isSurrogate() || c.unicode() == 0) {
            kept += QChar::ReplacementCharacter;
        } else {
            kept += c;
        }
    }
    return kept;
}

} // namespace

CaptureWindow storableWindow(const CaptureWindow &window)
{
    return CaptureWindow {storable(window.appInstance), storable(window.appClass), storable(window.title)};
}

} // namespace glintmere
