#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

// Redirects standard output while it lives, so that a test can read the program's
// console lines. lines() may be called any time. A File is what a journal or a pipe
// looks like to the program; a Terminal is a pseudo-terminal in raw mode.
class StdoutCapture
{
public:
    enum class Target { File, Terminal };

    explicit StdoutCapture(Target target = Target::File);
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    QString text() const;
    QStringList lines() const;

private:
    int m_savedStdout = -1;
    int m_file = -1; // a temporary file, or the terminal's master side
    Target m_target;
    mutable QByteArray m_terminalOutput;
};
Q_DECLARE_METATYPE(StdoutCapture::Target)
