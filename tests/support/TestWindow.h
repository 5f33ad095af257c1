#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

class XvfbServer;

// Known content on an XvfbServer: a frameless window of the show_text_window helper,
// shown and drawn by the time the constructor returns, closed on destruction.
class TestWindow
{
public:
    // The lines black on white in DejaVu Sans at the given pixel size. With
    // `countEveryMs`, a last line "Count N" changes at that interval.
    // A `title` goes to the window's title.
    TestWindow(const XvfbServer &server, const QRect &geometry, const QStringList &lines, int fontPixelSize = 48,
        int countEveryMs = 0, const QString &title = {});
    // The image at its own size, its top-left corner at `position`.
    TestWindow(const XvfbServer &server, const QPoint &position, const QImage &image);
    ~TestWindow();
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;

    bool isShown() const { return m_shown; }
    QString error() const { return m_error; }

    // Where the helper program is built.
    static QString helperPath();

private:
    void start(const XvfbServer &server, const QStringList &arguments);

    QProcess m_process;
    QTemporaryDir m_imageDir;
    bool m_shown = false;
    QString m_error;
};
