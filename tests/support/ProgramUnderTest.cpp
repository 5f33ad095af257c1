#include "ProgramUnderTest.h"

QString glintmereProgram()
{
    return qEnvironmentVariable("GLINTMERE_TEST_BINARY_DIR") + QStringLiteral("/src/glintmere");
}

QProcessEnvironment privateHomeEnvironment(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    return environment;
}
