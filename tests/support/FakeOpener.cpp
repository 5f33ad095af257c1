#include "FakeOpener.h"

#include <QFile>

FakeOpener::FakeOpener(const QString &folder)
    : m_folder(folder)
{
    const QString program = m_folder + QStringLiteral("/opener");
    QFile script(program);
    if (script.open(QIODevice::WriteOnly)) {
        script.write("#!/bin/sh\n"
                     "dir=$(dirname \"$0\")\n"
                     "printf '%s\\n' \"$1\" >> \"$dir/handed\"\n"
                     "exit \"$(cat \"$dir/exit-code\")\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    setExitCode(0);
    qputenv("GLINTMERE_OPENER", QFile::encodeName(program));
}

FakeOpener::~FakeOpener()
{
    qunsetenv("GLINTMERE_OPENER");
}

void FakeOpener::setExitCode(int code)
{
    QFile file(m_folder + QStringLiteral("/exit-code"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::number(code));
}

QStringList FakeOpener::handed() const
{
    QFile file(m_folder + QStringLiteral("/handed"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
