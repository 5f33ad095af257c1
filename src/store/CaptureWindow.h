#pragma once

#include <QString>

namespace glintmere {

// The window in front when a capture was taken: its app, as the two parts of its
// WM_CLASS, and its title. All empty where none is known: the window was excluded, the
// desktop lists no windows (the portal), or the capture is older than this record.
struct CaptureWindow
{
    QString appInstance;
    QString appClass;
    QString title;

    bool isKnown() const { return !appInstance.isEmpty() || !appClass.isEmpty() || !title.isEmpty(); }
    // What the app is called where one name is shown: its class (the program, as
    // "firefox" or "Gnome-terminal"), else its instance.
    QString appName() const { return appClass.isEmpty() ? appInstance : appClass; }
    friend bool operator==(const CaptureWindow &, const CaptureWindow &) = default;
};

// A window writes its own names, of any length. The store keeps this many UTF-16
// units of each (a title that long is a window's doing, not a title a user reads).
inline constexpr qsizetype maxWindowTextLength = 512;

// `window` with each name cut to maxWindowTextLength at a whole code point, and the
// characters a stored text cannot carry (NUL, unpaired surrogates) replaced by U+FFFD.
CaptureWindow storableWindow(const CaptureWindow &window);

} // namespace glintmere
