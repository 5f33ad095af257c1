#include "core/Settings.h"

#include "TestEnvironment.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

using namespace glintmere;

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void readsTheFileTheReadmeNames()
    {
        TestEnvironment environment;
        {
            QSettings file(environment.settingsFile(), QSettings::IniFormat);
            file.setValue(QStringLiteral("ocr/languages"), QStringLiteral("eng+deu"));
        }
        const auto settings = appSettings();
        QCOMPARE(settings->fileName(), environment.settingsFile());
        QCOMPARE(settings->value(QStringLiteral("ocr/languages")).toString(), QStringLiteral("eng+deu"));
    }

    // Earlier versions wrote through a plain QSettings(), into the empty organisation's file.
    void settingsAtTheOldPathAreCarriedOverOnce()
    {
        TestEnvironment environment;
        const QString old = environment.home() + QStringLiteral("/.config/Unknown Organization/Glintmere.conf");
        {
            QSettings stray(old, QSettings::IniFormat);
            stray.setValue(QStringLiteral("ocr/languages"), QStringLiteral("fra"));
            stray.setValue(QStringLiteral("analytics/token"), QStringLiteral("0123456789abcdef0123456789abcdef"));
            QSettings file(environment.settingsFile(), QSettings::IniFormat);
            file.setValue(QStringLiteral("ocr/languages"), QStringLiteral("eng+deu"));
        }
        QCOMPARE(appSettings()->value(QStringLiteral("analytics/token")).toString(),
            QStringLiteral("0123456789abcdef0123456789abcdef"));
        QCOMPARE(appSettings()->value(QStringLiteral("ocr/languages")).toString(), QStringLiteral("eng+deu"));
        QVERIFY(!QFile::exists(old));
        QVERIFY(QFile::exists(old + QStringLiteral(".adopted"))); // kept, not deleted
        QCOMPARE(QFile::permissions(environment.settingsFile()) & (QFile::ReadGroup | QFile::ReadOther),
            QFile::Permissions());
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
