#pragma once

#include <QObject>
#include <QUrl>

namespace glintmere {

// Hands a file or a folder to the desktop's program for it, and says when none took
// it. QDesktopServices starts xdg-open detached and reports only that it started, so
// "no program opens this kind of file" (xdg-open's exit status) would be lost: here
// xdg-open runs as a child whose end is watched. GLINTMERE_OPENER names another
// program to run in its place (tests, other desktops); without either the URL goes to
// QDesktopServices, whose answer is all there is.
class DesktopOpener : public QObject
{
    Q_OBJECT

public:
    explicit DesktopOpener(QObject *parent = nullptr);
    ~DesktopOpener() override;

    // False, with `failed`, when the URL could not be handed over at all; a program
    // that ends saying it could not open it sends `failed` then.
    bool open(const QUrl &url);

    // The sentence for an opener's exit status (xdg-open's codes).
    static QString reasonForExit(int exitCode);

signals:
    void failed(const QUrl &url, const QString &reason);
};

} // namespace glintmere
