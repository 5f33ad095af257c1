#pragma once

#include <QString>
#include <QStringList>

// A program in xdg-open's place (GLINTMERE_OPENER) while the object lives: it notes
// what it is handed and ends with the status it is given, as xdg-open ends with 3
// when no program opens the file.
class FakeOpener
{
public:
    // Writes the program into `folder`.
    explicit FakeOpener(const QString &folder);
    ~FakeOpener();
    FakeOpener(const FakeOpener &) = delete;
    FakeOpener &operator=(const FakeOpener &) = delete;

    void setExitCode(int code);
    // The arguments of each run so far, oldest first.
    QStringList handed() const;

private:
    QString m_folder;
};
