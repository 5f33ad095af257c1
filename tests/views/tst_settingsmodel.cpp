#include "FakeTessdata.h"
#include "TestEnvironment.h"
#include "core/Settings.h"
#include "views/SettingsModel.h"

#include <QSignalSpy>
#include <QTest>

using glintmere::appSettings;
using glintmere::SettingsModel;

// The languages text is read in: only those whose data is installed are taken, and the
// choice outlives the model.
class TestSettingsModel : public QObject
{
    Q_OBJECT

    TestEnvironment m_environment;
    FakeTessdata m_tessdata {{QStringLiteral("eng"), QStringLiteral("deu"), QStringLiteral("osd")}};

private slots:
    void init()
    {
        qunsetenv("GLINTMERE_OCR_LANGUAGES");
        SettingsModel().setOcrLanguages(QStringLiteral("eng"));
    }

    void offersTheInstalledLanguages()
    {
        // osd finds a page's orientation: no language to read text in.
        QCOMPARE(SettingsModel().installedLanguages(), QStringList({"deu", "eng"}));
    }

    void languagesAreTakenOnlyWithTheirData_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("inForce"); // afterwards, and in a model made anew
        QTest::addColumn<QString>("problemNames"); // in the problem; empty when taken

        QTest::newRow("installed") << "eng+deu"
                                   << "eng+deu" << QString();
        QTest::newRow("spaces around") << " deu "
                                       << "deu" << QString();
        QTest::newRow("missing") << "xyz"
                                 << "eng"
                                 << "xyz";
        QTest::newRow("one of two missing") << "eng+xyz"
                                            << "eng"
                                            << "xyz";
        QTest::newRow("osd reads no text") << "osd"
                                           << "eng"
                                           << "osd";
        QTest::newRow("no list") << "../../etc/passwd"
                                 << "eng"
                                 << "+";
    }
    void languagesAreTakenOnlyWithTheirData()
    {
        QFETCH(QString, typed);
        QFETCH(QString, inForce);
        QFETCH(QString, problemNames);
        SettingsModel model;
        QSignalSpy shown(&model, &SettingsModel::ocrLanguagesChanged);
        model.setOcrLanguages(typed);
        QCOMPARE(model.ocrLanguages(), inForce);
        QVERIFY(shown.size() >= 1); // the field shows what is in force, also after a refusal
        if (problemNames.isEmpty())
            QCOMPARE(model.problem(), QString());
        else
            QVERIFY2(model.problem().contains(problemNames), qPrintable(model.problem()));
        QCOMPARE(SettingsModel().ocrLanguages(), inForce);
    }

    void languagesAreChosenOneByOne()
    {
        SettingsModel model;
        model.chooseLanguage(QStringLiteral("deu"), true);
        QCOMPARE(model.ocrLanguages(), QStringLiteral("eng+deu"));
        model.chooseLanguage(QStringLiteral("eng"), false);
        QCOMPARE(model.chosenLanguages(), QStringList({"deu"}));
        model.chooseLanguage(QStringLiteral("deu"), false);
        QCOMPARE(model.ocrLanguages(), QStringLiteral("deu"));
        QVERIFY(!model.problem().isEmpty());
        model.chooseLanguage(QStringLiteral("xyz"), true);
        QCOMPARE(model.ocrLanguages(), QStringLiteral("deu"));
        QVERIFY(model.problem().contains(QStringLiteral("xyz")));
    }

    // Languages set before their data went (or by hand in the file) read nothing: a
    // box of an installed one replaces them.
    void anInstalledLanguageReplacesMissingOnes()
    {
        appSettings()->setValue(QStringLiteral("ocr/languages"), QStringLiteral("xyz+deu"));
        SettingsModel model;
        QCOMPARE(model.ocrLanguages(), QStringLiteral("xyz+deu"));
        model.chooseLanguage(QStringLiteral("eng"), true);
        QCOMPARE(model.ocrLanguages(), QStringLiteral("deu+eng"));
        QCOMPARE(model.problem(), QString());
    }
};

QTEST_GUILESS_MAIN(TestSettingsModel)
#include "tst_settingsmodel.moc"
