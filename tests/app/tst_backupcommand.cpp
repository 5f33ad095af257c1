// `glintmere backup DIR` as a user runs it: the copy opened by the program as a home of
// its own finds what the record finds; a folder that is not empty and a disk that is
// full (small tmpfs mounts; needs root, skipped otherwise) are refused with the
// reason and exit status 1, leaving nothing in DIR.
#include "ProgramUnderTest.h"
#include "TmpfsMount.h"

#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace glintmere;

namespace {

struct Run
{
    int exitCode = -1;
    QString output;
    QString errors;
};

Run runIn(const QString &home, const QStringList &args)
{
    QProcess process;
    QProcessEnvironment environment = privateHomeEnvironment(home);
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    process.setProcessEnvironment(environment);
    process.start(glintmereProgram(), args);
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

QString dataFolderOf(const QString &home)
{
    return home + QStringLiteral("/.local/share/Glintmere");
}

QStringList everythingIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class TestBackupCommand : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_elsewhere;

private slots:
    void initTestCase()
    {
        const QString captures = dataFolderOf(m_home.path()) + QStringLiteral("/captures");
        QVERIFY(QDir().mkpath(captures));
        auto db = Database::open(dataFolderOf(m_home.path()) + QStringLiteral("/Glintmere.sqlite"));
        QVERIFY(db);
        const QStringList words {"harbour", "lighthouse", "Café", "ledger", "quarterly", "ferry"};
        for (int i = 0; i < 12; ++i) {
            const qint64 second = 1767225600 + i * 5;
            const QString file = captures + QStringLiteral("/%1_1.jpg").arg(second);
            QFile jpeg(file);
            QVERIFY(jpeg.open(QIODevice::WriteOnly));
            jpeg.write(QByteArray(20000 + i, char('a' + i))); // never decoded here
            QVERIFY(db.value()->writeCaptures({{QUrl::fromLocalFile(file), second,
                {words[i % words.size()] + QStringLiteral(" report"), QStringLiteral("line %1").arg(i)}}}));
        }
    }

    void copyOpensAsAHomeOfItsOwn()
    {
        const QString newHome = m_elsewhere.filePath(QStringLiteral("restored"));
        const Run backup = runIn(m_home.path(), {"backup", dataFolderOf(newHome)});
        QVERIFY2(backup.exitCode == 0, qPrintable(backup.errors));
        QVERIFY2(
            backup.output.contains(QStringLiteral("Backed up 12 captures and 12 files")), qPrintable(backup.output));

        for (const char *text : {"report", "harbour", "cafe", "line 1", "e"}) {
            const Run record = runIn(m_home.path(), {"search", "--", text});
            const Run copy = runIn(newHome, {"search", "--", text});
            QCOMPARE(record.exitCode, 0);
            QCOMPARE(copy.exitCode, 0);
            QVERIFY(!record.output.isEmpty());
            // The same captures, read from the copy's own files.
            QCOMPARE(copy.output, QString(record.output).replace(dataFolderOf(m_home.path()), dataFolderOf(newHome)));
        }
    }

    void folderThatIsNotEmptyIsRefused()
    {
        const QString target = m_elsewhere.filePath(QStringLiteral("occupied"));
        QVERIFY(QDir().mkpath(target));
        QFile mine(target + QStringLiteral("/notes.txt"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("the user's own");
        mine.close();
        const QStringList beside = everythingIn(m_elsewhere.path());
        const Run backup = runIn(m_home.path(), {"backup", target});
        QCOMPARE(backup.exitCode, 1);
        QVERIFY2(backup.errors.contains(target + QStringLiteral(" is not empty")), qPrintable(backup.errors));
        QCOMPARE(everythingIn(target), QStringList {"notes.txt"});
        QCOMPARE(everythingIn(m_elsewhere.path()), beside);
    }

    // A disk mounted on DIR: too small for the backup (refused before anything is
    // written), then with room but too few files (the copy fails half-way).
    void fullDiskLeavesNothing_data()
    {
        QTest::addColumn<QByteArray>("size");
        QTest::addColumn<int>("inodes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no room for it") << QByteArray("64k") << 0 << QStringLiteral("not enough room in ");
        QTest::newRow("full half-way") << QByteArray("8m") << 10 << QStringLiteral("No space left on device");
    }
    void fullDiskLeavesNothing()
    {
        QFETCH(QByteArray, size);
        QFETCH(int, inodes);
        QFETCH(QString, reason);
        const QString target = m_elsewhere.filePath(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(target));
        TmpfsMount disk(target, size.constData(), inodes);
        if (!disk.isMounted())
            QSKIP(qPrintable(
                QStringLiteral("cannot mount a tmpfs here (%1); run as root to test a full disk").arg(disk.error())));
        const Run backup = runIn(m_home.path(), {"backup", target});
        QCOMPARE(backup.exitCode, 1);
        QVERIFY2(backup.errors.contains(QStringLiteral("no backup was made")), qPrintable(backup.errors));
        QVERIFY2(backup.errors.contains(reason), qPrintable(backup.errors));
        QCOMPARE(everythingIn(target), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestBackupCommand)
#include "tst_backupcommand.moc"
