#include "MovieProbe.h"
#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <cmath>

using namespace glintmere;

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Peak signal-to-noise ratio of two kept frames of two movies, over their red, green
// and blue channels, in dB (infinite when equal).
double framePsnr(const MovieProbe &a, const MovieProbe &b, int frame)
{
    double squares = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const QRgb p = a.pixel(frame, x, y);
            const QRgb q = b.pixel(frame, x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                squares += d * d;
        }
    }
    const double mse = squares / (3.0 * a.width * a.height);
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

// A recorded day searched and exported, then archived, then searched and exported
// again with the real executable: the same captures are found and the movie is the
// same movie.
class TestArchivedDay : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    QString dataDir() const { return m_home.filePath(QStringLiteral(".local/share/Glintmere")); }

    Run run(const QStringList &args)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        process.setProcessEnvironment(environment);
        process.start(qEnvironmentVariable("GLINTMERE_TEST_BINARY_DIR") + QStringLiteral("/src/glintmere"), args);
        process.waitForFinished(300000);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    // "time<TAB>location" lines of a search, split.
    QList<QStringList> search(const QString &text)
    {
        const Run searched = run({QStringLiteral("search"), text});
        if (searched.exitCode != 0) {
            qWarning() << searched.err;
            return {};
        }
        QList<QStringList> found;
        for (const QString &line : searched.out.split(u'\n', Qt::SkipEmptyParts))
            found << line.split(u'\t');
        return found;
    }

    // Exports the day and keeps the movie under `name`.
    QString exportDay(const QString &name)
    {
        const Run exported = run({QStringLiteral("export"), QStringLiteral("2022-03-14")});
        if (exported.exitCode != 0) {
            qWarning() << exported.err;
            return {};
        }
        const QString movie = exported.out.trimmed();
        const QString kept = m_home.filePath(name);
        return QFile::rename(movie, kept) ? kept : QString();
    }

private slots:
    void searchAndExportMatchAfterArchiving()
    {
        // Six captures across two local hours, on screens that differ from one to the
        // next; two of them show an invoice.
        const QString captures = dataDir() + QStringLiteral("/captures");
        QVERIFY(QDir().mkpath(captures));
        const qint64 first = QDateTime(QDate(2022, 3, 14), QTime(10, 59, 40), Qt::UTC).toSecsSinceEpoch();
        QList<CaptureRecord> records;
        for (int i = 0; i < 6; ++i) {
            const qint64 second = first + 5 * i;
            QImage screen(320, 240, QImage::Format_RGB32);
            screen.fill(QColor(240, 240, 236));
            QPainter painter(&screen);
            painter.fillRect(0, 0, 320, 28, QColor(40, 70, 140));
            painter.fillRect(10 + 45 * i, 120, 60, 80, QColor(200, 60, 40));
            painter.setPen(Qt::black);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(14);
            painter.setFont(font);
            painter.drawText(12, 60, QStringLiteral("window %1 of the day").arg(i));
            painter.end();
            const QString file = captures + QStringLiteral("/%1_1.jpg").arg(second);
            QVERIFY(screen.save(file, "JPG", 85));
            const QString text
                = i % 3 == 1 ? QStringLiteral("Invoice %1 due").arg(i) : QStringLiteral("notes %1").arg(i);
            records << CaptureRecord {QUrl::fromLocalFile(file), second, {text}};
        }
        {
            auto db = Database::open(dataDir() + QStringLiteral("/Glintmere.sqlite"));
            QVERIFY2(db, qPrintable(db ? QString() : db.error()));
            QVERIFY(db.value()->writeCaptures(records));
        }

        const QList<QStringList> foundBefore = search(QStringLiteral("invoice"));
        QCOMPARE(foundBefore.size(), 2);
        const QList<QStringList> allBefore = search(QStringLiteral("o"));
        QCOMPARE(allBefore.size(), 6);
        const QString movieBefore = exportDay(QStringLiteral("before.mov"));
        QVERIFY(!movieBefore.isEmpty());

        const Run archived = run({QStringLiteral("archive"), QStringLiteral("--older-than"), QStringLiteral("0s")});
        QVERIFY2(archived.exitCode == 0, qPrintable(archived.err));
        QVERIFY2(
            archived.out.contains(QStringLiteral("Archived 6 captures into 2 segments")), qPrintable(archived.out));
        QVERIFY(QDir(captures).isEmpty());

        // The same captures, named by their frames now.
        for (const auto &[text, before] :
            {std::pair {QStringLiteral("invoice"), foundBefore}, std::pair {QStringLiteral("o"), allBefore}}) {
            const QList<QStringList> after = search(text);
            QCOMPARE(after.size(), before.size());
            for (qsizetype i = 0; i < after.size(); ++i) {
                QCOMPARE(after[i].size(), 4); // time, file, app, title
                QCOMPARE(after[i][0], before[i][0]);
                QVERIFY2(after[i][1].contains(QStringLiteral("/archive/"))
                        && after[i][1].contains(QStringLiteral(".mp4#frame=")),
                    qPrintable(after[i][1]));
            }
        }

        const QString movieAfter = exportDay(QStringLiteral("after.mov"));
        QVERIFY(!movieAfter.isEmpty());
        const QList<int> frames {0, 1, 2, 3, 4, 5};
        const MovieProbe before = MovieProbe::read(movieBefore, frames);
        const MovieProbe after = MovieProbe::read(movieAfter, frames);
        QVERIFY2(before.error.isEmpty() && after.error.isEmpty(), qPrintable(before.error + after.error));
        QCOMPARE(after.frameSeconds.size(), before.frameSeconds.size());
        QCOMPARE(after.frameSeconds.size(), 6);
        QCOMPARE(QSize(after.width, after.height), QSize(before.width, before.height));
        // The archive keeps a frame only at 25 dB or more (luma) from its JPEG, and the
        // movie's own encoder is close to lossless beside that: the two movies stay as
        // close as an archived frame to its JPEG.
        for (const int frame : frames) {
            const double psnr = framePsnr(before, after, frame);
            qInfo("frame %d: %.1f dB between the movies", frame, psnr);
            QVERIFY2(psnr >= 25, qPrintable(QStringLiteral("frame %1: %2 dB").arg(frame).arg(psnr)));
        }
    }
};

QTEST_MAIN(TestArchivedDay)
#include "tst_archivedday.moc"
