#include "FakeTessdata.h"

#include <QFile>

FakeTessdata::FakeTessdata(const QStringList &languages)
    : m_oldPrefix(qgetenv("TESSDATA_PREFIX"))
    , m_hadPrefix(qEnvironmentVariableIsSet("TESSDATA_PREFIX"))
{
    for (const QString &language : languages) {
        QFile file(m_dir.filePath(language + QStringLiteral(".traineddata")));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(file.fileName()));
    }
    qputenv("TESSDATA_PREFIX", (m_dir.path() + QLatin1Char('/')).toUtf8());
}

FakeTessdata::~FakeTessdata()
{
    if (m_hadPrefix)
        qputenv("TESSDATA_PREFIX", m_oldPrefix);
    else
        qunsetenv("TESSDATA_PREFIX");
}
