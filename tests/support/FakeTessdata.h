#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

// A tessdata folder that holds the given languages (empty data files: enough to be
// listed as installed, not to be loaded), in force through TESSDATA_PREFIX for the
// life of the object.
class FakeTessdata
{
public:
    explicit FakeTessdata(const QStringList &languages);
    ~FakeTessdata();
    FakeTessdata(const FakeTessdata &) = delete;
    FakeTessdata &operator=(const FakeTessdata &) = delete;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPrefix;
    bool m_hadPrefix = false;
};
