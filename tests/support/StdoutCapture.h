#pragma once

#include <QString>
#include <QStringList>

// Redirects standard output into a temporary file while it lives, so that a test
// can read the program's console lines. lines() may be called any time.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    QString text() const;
    QStringList lines() const;

private:
    int m_savedStdout = -1;
    int m_file = -1;
};
