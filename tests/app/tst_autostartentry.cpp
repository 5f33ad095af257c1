#include "app/AutostartEntry.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using glintmere::AutostartEntry;

class TestAutostartEntry : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;

private slots:
    void writesAnEntryThatStartsExactlyThisProgram_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("execLine");
        QTest::newRow("plain") << "/usr/bin/glintmere"
                               << "Exec=\"/usr/bin/glintmere\"";
        QTest::newRow("space") << "/opt/My Apps/glintmere"
                               << "Exec=\"/opt/My Apps/glintmere\"";
        QTest::newRow("shell characters") << "/tmp/$(touch x)`id`;a&b|c/glintmere"
                                          << "Exec=\"/tmp/\\\\$(touch x)\\\\`id\\\\`;a&b|c/glintmere\"";
        QTest::newRow("field code") << "/srv/100%u/glintmere"
                                    << "Exec=\"/srv/100%%u/glintmere\"";
        QTest::newRow("quote and backslash") << "/srv/a\"b\\c/glintmere"
                                             << "Exec=\"/srv/a\\\\\"b\\\\\\\\c/glintmere\"";
    }
    void writesAnEntryThatStartsExactlyThisProgram()
    {
        QFETCH(QString, executable);
        QFETCH(QString, execLine);
        const AutostartEntry entry(executable);
        QVERIFY(!entry.isEnabled());

        const auto enabled = entry.setEnabled(true);
        QVERIFY2(enabled.ok(), qPrintable(enabled.error()));
        QVERIFY(enabled.value());
        QVERIFY(entry.isEnabled());
        QCOMPARE(AutostartEntry::path(), m_env.home() + "/.config/autostart/io.glintmere.Glintmere.desktop");
        QFile file(AutostartEntry::path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        QVERIFY2(lines.contains(execLine), qPrintable(lines.join(u'\n')));

        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (!validator.isEmpty()) {
            QProcess validate;
            validate.start(validator, {AutostartEntry::path()});
            QVERIFY(validate.waitForFinished());
            QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
        }

        const auto disabled = entry.setEnabled(false);
        QVERIFY(disabled.ok());
        QVERIFY(!disabled.value());
        QVERIFY(!QFile::exists(AutostartEntry::path()));
        QVERIFY(entry.setEnabled(false).ok()); // already absent: nothing to do
    }

    void reportsAnEntryItCannotWrite()
    {
        // A plain file where the autostart directory should be.
        QVERIFY(QDir(m_env.home() + "/.config/autostart").removeRecursively());
        QFile blocker(m_env.home() + "/.config/autostart");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto result = AutostartEntry(QStringLiteral("/usr/bin/glintmere")).setEnabled(true);
        QVERIFY(!result.ok());
        QVERIFY2(result.error().contains(QStringLiteral("autostart")), qPrintable(result.error()));
        QVERIFY(blocker.remove());
    }
};

QTEST_GUILESS_MAIN(TestAutostartEntry)
#include "tst_autostartentry.moc"
