// The text store on recorded sessions: size per capture with each distinct line kept
// once against the layout of one row per line and capture (the design before it), then
// a generated year of captures whose lines replay the sessions' own runs, with the
// times of searches, days, saves and opening.
//
//   bench_textstore lines CACHE SESSIONDIR...   recognise each session once (incremental,
//                                               as captures are), lines kept in CACHE
//   bench_textstore session CACHE WORKDIR       sizes, both layouts
//   bench_textstore year CACHE WORKDIR [N] [--reuse] [--reference BIN]
//                                               a year of N captures (2,100,000), written
//                                               in bulk (kept: --reuse times the store
//                                               already there); its times, and those of
//                                               BIN (an earlier build) on the same store
//   bench_textstore times CACHE STORE N         the times alone, on a year store of N
#include "OldLayoutStore.h"
#include "YearReplay.h"
#include "recognition/Refinery.h"
#include "store/CaptureIds.h"
#include "store/Database.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace glintmere;

namespace {

void say(const QString &text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

QStringList framesOf(const QString &dir)
{
    QStringList frames;
    for (const QString &name : QDir(dir).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        frames << dir + QLatin1Char('/') + name;
    return frames;
}

int recogniseSessions(const QString &cache, const QStringList &sessions)
{
    QDir().mkpath(cache);
    for (const QString &session : sessions) {
        const QString name = QFileInfo(session).fileName();
        const QString target = cache + QLatin1Char('/') + name + QStringLiteral(".lines");
        if (QFileInfo::exists(target)) {
            say(QStringLiteral("%1: lines already recognised").arg(name));
            continue;
        }
        Refinery refinery(QStringLiteral("eng"));
        Frames frames;
        for (const QString &frame : framesOf(session)) {
            const auto lines = refinery.recognizeFile(frame, Refinery::Sequence::NextOfScreen);
            frames << (lines ? lines.value() : QList<TextLine>());
        }
        QFile file(target + QStringLiteral(".partial"));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QDataStream out(&file);
        out << qint32(frames.size());
        for (const auto &lines : std::as_const(frames)) {
            out << qint32(lines.size());
            for (const TextLine &line : lines)
                out << line.text << line.box;
        }
        file.close();
        QFile::rename(target + QStringLiteral(".partial"), target);
        say(QStringLiteral("%1: %2 frames recognised").arg(name).arg(frames.size()));
    }
    return 0;
}

QList<std::pair<QString, Frames>> readCache(const QString &cache)
{
    QList<std::pair<QString, Frames>> sessions;
    for (const QString &name : QDir(cache).entryList({QStringLiteral("*.lines")}, QDir::Files, QDir::Name)) {
        QFile file(cache + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QDataStream in(&file);
        qint32 count = 0;
        in >> count;
        Frames frames;
        for (qint32 i = 0; i < count; ++i) {
            qint32 lines = 0;
            in >> lines;
            QList<TextLine> frame;
            for (qint32 j = 0; j < lines; ++j) {
                TextLine line;
                in >> line.text >> line.box;
                frame << line;
            }
            frames << frame;
        }
        sessions.append({name.chopped(6), frames});
    }
    return sessions;
}

qint64 storeBytes(const QString &path)
{
    qint64 bytes = 0;
    for (const char *suffix : {"", "-wal", "-shm"})
        bytes += QFileInfo(path + QLatin1String(suffix)).size();
    return bytes;
}

void removeStore(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

bool vacuum(const QString &path)
{
    sqlite3 *raw = nullptr;
    sqlite3_open(path.toUtf8().constData(), &raw);
    SqliteConnection db(raw);
    return sqlite3_exec(raw, "VACUUM; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr) == SQLITE_OK;
}

CaptureRecord recordOf(qint64 second, const QList<TextLine> &lines)
{
    CaptureRecord record;
    record.url = QUrl::fromLocalFile(QStringLiteral("/captures/%1_1.jpg").arg(second));
    record.second = second;
    for (const TextLine &line : lines) {
        record.tags << line.text;
        record.boxes << line.box;
    }
    return record;
}

// How many runs of a line (same text, same place) begin per capture, and how many of
// a capture's lines are new to the whole session.
void describe(const QString &name, const Frames &frames)
{
    qint64 lines = 0;
    qint64 runStarts = 0;
    QSet<QString> distinct;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        QSet<QString> before;
        if (i > 0) {
            for (qsizetype j = 0; j < frames[i - 1].size(); ++j)
                before.insert(frames[i - 1][j].text + QString::number(frames[i - 1][j].box.y()));
        }
        for (qsizetype j = 0; j < frames[i].size(); ++j) {
            ++lines;
            distinct.insert(frames[i][j].text);
            if (!before.contains(frames[i][j].text + QString::number(frames[i][j].box.y())))
                ++runStarts;
        }
    }
    say(QStringLiteral("  %1: %2 captures, %3 lines a capture, %4% distinct, %5 runs begin a capture")
            .arg(name)
            .arg(frames.size())
            .arg(double(lines) / qMax<qsizetype>(1, frames.size()), 0, 'f', 1)
            .arg(100.0 * double(distinct.size()) / qMax<qint64>(1, lines), 0, 'f', 1)
            .arg(double(runStarts) / qMax<qsizetype>(1, frames.size()), 0, 'f', 1));
}

int sessionSizes(const QString &cache, const QString &work)
{
    QDir().mkpath(work);
    const auto sessions = readCache(cache);
    if (sessions.isEmpty()) {
        say(QStringLiteral("no recognised sessions in %1: run `bench_textstore lines` first").arg(cache));
        return 1;
    }
    say(QStringLiteral("Store size on replayed sessions (captures 5 s apart, saved one by one as the program does)"));
    qint64 allCaptures = 0;
    qint64 allNew = 0;
    qint64 allNewVacuumed = 0;
    qint64 allOld = 0;
    // What an empty store takes (its tables' first pages), which a short session's
    // figure would carry: shown, and taken out of the figures below it.
    qint64 empty = 0;
    {
        const QString emptyPath = work + QStringLiteral("/empty.sqlite");
        removeStore(emptyPath);
        Database::open(emptyPath);
        empty = storeBytes(emptyPath);
        removeStore(emptyPath);
    }
    say(QStringLiteral("An empty store: %1 KiB, taken out of every figure").arg(empty / 1024));
    for (const auto &[name, frames] : sessions) {
        describe(name, frames);
        const QString newPath = work + QStringLiteral("/new.sqlite");
        const QString oldPath = work + QStringLiteral("/old.sqlite");
        removeStore(newPath);
        removeStore(oldPath);
        const qint64 first = 1780304400;
        {
            auto db = Database::open(newPath);
            if (!db)
                return 1;
            for (qsizetype i = 0; i < frames.size(); ++i)
                db.value()->writeCaptures({recordOf(first + 5 * i, frames[i])});
            db.value()->waitForUpkeep();
        }
        const qint64 newBytes = storeBytes(newPath) - empty;
        vacuum(newPath);
        const qint64 newVacuumed = storeBytes(newPath) - empty;
        QList<OldLayoutStore::Capture> old;
        for (qsizetype i = 0; i < frames.size(); ++i)
            old << OldLayoutStore::Capture {first + 5 * i, frames[i]};
        OldLayoutStore::write(oldPath, old);
        vacuum(oldPath);
        const qint64 oldBytes = storeBytes(oldPath) - empty;
        const double n = double(frames.size());
        say(QStringLiteral("    lines once: %1 KiB a capture as left, %2 after VACUUM; one row per line and "
                           "capture: %3 KiB (ratio %4)")
                .arg(double(newBytes) / 1024 / n, 0, 'f', 2)
                .arg(double(newVacuumed) / 1024 / n, 0, 'f', 2)
                .arg(double(oldBytes) / 1024 / n, 0, 'f', 2)
                .arg(double(oldBytes) / double(qMax<qint64>(1, newVacuumed)), 0, 'f', 1));
        allCaptures += frames.size();
        allNew += newBytes;
        allNewVacuumed += newVacuumed;
        allOld += oldBytes;
        removeStore(newPath);
        removeStore(oldPath);
    }
    say(QStringLiteral("All sessions, %1 captures: lines once %2 KiB a capture as left (%3 vacuumed; target <= 4), "
                       "one row per line and capture %4 KiB vacuumed")
            .arg(allCaptures)
            .arg(double(allNew) / 1024 / double(allCaptures), 0, 'f', 2)
            .arg(double(allNewVacuumed) / 1024 / double(allCaptures), 0, 'f', 2)
            .arg(double(allOld) / 1024 / double(allCaptures), 0, 'f', 2));
    return 0;
}

} // namespace

int yearBench(const QString &cache, const QStringList &args);
int yearTimes(const QList<std::pair<QString, Frames>> &sessions, const QString &path, qint64 captures);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 3 && args[0] == QLatin1String("lines"))
        return recogniseSessions(args[1], args.mid(2));
    if (args.size() == 3 && args[0] == QLatin1String("session"))
        return sessionSizes(args[1], args[2]);
    if (args.size() >= 3 && args[0] == QLatin1String("year"))
        return yearBench(args[1], args.mid(2));
    if (args.size() == 4 && args[0] == QLatin1String("times"))
        return yearTimes(readCache(args[1]), args[2], args[3].toLongLong());
    std::fprintf(stderr,
        "usage: bench_textstore lines CACHE SESSIONDIR... | session CACHE WORKDIR\n"
        "       | year CACHE WORKDIR [CAPTURES] [--reuse] [--reference BIN] | times CACHE STORE CAPTURES\n");
    return 2;
}

namespace {

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5))];
}

struct Timed
{
    QString label;
    QList<double> ms;
};

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

namespace {

const qint64 perDay = 7200; // 10 hours, every 5 s
const QDate firstDay(2026, 1, 5);

qint64 secondOfCapture(qint64 index)
{
    return QDateTime(firstDay.addDays(int(index / perDay)), QTime(8, 0)).toSecsSinceEpoch() + 5 * (index % perDay);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

} // namespace

int yearBench(const QString &cache, const QStringList &args)
{
    const auto sessions = readCache(cache);
    if (sessions.isEmpty()) {
        say(QStringLiteral("no recognised sessions: run `bench_textstore lines` first"));
        return 1;
    }
    const QString work = args[0];
    qint64 captures = 2'100'000;
    bool reuse = false;
    QString reference;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--reuse"))
            reuse = true;
        else if (args[i] == QLatin1String("--reference") && i + 1 < args.size())
            reference = args[++i];
        else
            captures = args[i].toLongLong();
    }
    QDir().mkpath(work);
    const QString path = work + QStringLiteral("/year.sqlite");
    const Replay replay(sessions);
    say(QStringLiteral("A generated year: %1 captures, 10 hours a day every 5 s, replaying %2 recorded frames "
                       "(their lines with their runs; content lines carry a word of their replay)")
            .arg(captures)
            .arg(replay.framesPerReplay()));
    if (!reuse || !QFileInfo::exists(path)) {
        removeStore(path);
        QElapsedTimer generation;
        generation.start();
        const QString error = writeReplayedYear(path, replay, captures, secondOfCapture, [&](qint64 written) {
            if (written < 0)
                say(QStringLiteral("  %1 at %2 s")
                        .arg(written == -1 ? QStringLiteral("rows written") : QStringLiteral("indexes built"))
                        .arg(generation.elapsed() / 1000));
            else if (written % (30 * perDay) == 0)
                say(QStringLiteral("  %1 captures written, %2 s").arg(written).arg(generation.elapsed() / 1000));
        });
        if (!error.isEmpty()) {
            say(error);
            return 1;
        }
        qint64 lines = 0;
        for (qint64 i = 0; i < replay.framesPerReplay(); ++i)
            lines += replay.frame(i).second.size();
        say(QStringLiteral("Generated in %1 s (%2 lines a capture; load average %3); store %4 GiB, %5 KiB a capture")
                .arg(generation.elapsed() / 1000)
                .arg(double(lines) / double(replay.framesPerReplay()), 0, 'f', 1)
                .arg(loadAverage())
                .arg(double(storeBytes(path)) / (1 << 30), 0, 'f', 2)
                .arg(double(storeBytes(path)) / 1024 / double(captures), 0, 'f', 2));
    }
    if (!reference.isEmpty()) {
        // The earlier build first, on the same store, then this one: the same load.
        say(QStringLiteral("Current design (%1), load average %2:").arg(reference, loadAverage()));
        QProcess earlier;
        earlier.setProcessChannelMode(QProcess::ForwardedChannels);
        earlier.start(reference, {QStringLiteral("times"), cache, path, QString::number(captures)});
        earlier.waitForFinished(-1);
    }
    say(QStringLiteral("This build, load average %1:").arg(loadAverage()));
    return yearTimes(sessions, path, captures);
}

int yearTimes(const QList<std::pair<QString, Frames>> &sessions, const QString &path, qint64 captures)
{
    if (sessions.isEmpty()) {
        say(QStringLiteral("no recognised sessions"));
        return 1;
    }
    const Replay replay(sessions);
    const auto secondOf = secondOfCapture;
    QList<double> opening;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto db = Database::open(path);
        opening << msSince(timer);
    }
    auto db = std::move(Database::open(path).value());
    say(QStringLiteral("Opening the store: median %1 ms (target <= 1000)").arg(percentile(opening, 0.5), 0, 'f', 1));

    // Words: rare (the word of one line in one replay, in a few lines of the year),
    // common (of the sessions' own text), absent; pages at random places of the year
    // as a list scrolled there asks for them.
    std::mt19937_64 random(2027);
    QStringList rare;
    for (int i = 0; i < 12; ++i) {
        const auto [app, lines] = replay.frame(qint64(random() % quint64(captures)));
        if (!lines.isEmpty())
            rare << lines.last().text.section(QLatin1Char(' '), -1);
    }
    QHash<QString, int> wordCount;
    for (const auto &[name, frames] : sessions)
        for (const auto &frame : frames)
            for (const TextLine &line : frame)
                for (const QString &word : line.text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    if (word.size() >= 5)
                        ++wordCount[word.toLower()];
    QList<std::pair<int, QString>> byCount;
    for (auto it = wordCount.cbegin(); it != wordCount.cend(); ++it)
        byCount.append({it.value(), it.key()});
    std::sort(byCount.begin(), byCount.end(), std::greater<>());
    QStringList common;
    for (qsizetype i = 0; i < byCount.size() && common.size() < 12; i += 3)
        common << byCount[i].second;
    const QStringList absent {"xylograph", "quixotry", "zzyzx road", "unfindable", "blorptastic", "grault"};
    const QString app = sessions.first().first;
    const qint64 lowId = captureids::firstIdOfSecond(secondOf(0));
    const qint64 highId = captureids::firstIdOfSecond(secondOf(captures - 1) + 1);
    // Each figure as soon as it is measured: a slow design's run shows how far it is.
    const auto sayTimes = [](const Timed &timed) {
        say(QStringLiteral("  %1: median %2 ms, p99 %3 ms, max %4 ms (%5 searches; load average %6)")
                .arg(timed.label, -44)
                .arg(percentile(timed.ms, 0.5), 0, 'f', 2)
                .arg(percentile(timed.ms, 0.99), 0, 'f', 2)
                .arg(percentile(timed.ms, 1.0), 0, 'f', 2)
                .arg(timed.ms.size())
                .arg(loadAverage()));
    };
    const auto timeSearch = [&](const QString &label, const QStringList &texts, const QString &ofApp, int monitor) {
        Timed timed {label, {}};
        for (const QString &text : texts) {
            for (int page = 0; page < 4; ++page) {
                SearchQuery query(text);
                query.app = ofApp;
                query.monitor = monitor;
                std::optional<SliceKey> after;
                if (page > 0) {
                    const qint64 id = lowId + qint64(random() % quint64(highId - lowId));
                    after = SliceKey {captureids::secondOfId(id), id};
                }
                QElapsedTimer timer;
                timer.start();
                const auto rows = db->slicesPage(query, after, 50);
                timed.ms << msSince(timer);
                if (!rows)
                    say(rows.error());
            }
        }
        sayTimes(timed);
    };
    timeSearch(QStringLiteral("3+ characters, rare"), rare, {}, 0);
    timeSearch(QStringLiteral("3+ characters, common"), common, {}, 0);
    timeSearch(QStringLiteral("3+ characters, absent"), absent, {}, 0);
    timeSearch(QStringLiteral("3+ characters, rare, app ") + app, rare, app, 0);
    timeSearch(QStringLiteral("3+ characters, common, app ") + app, common, app, 0);
    timeSearch(QStringLiteral("3+ characters, absent, app ") + app, absent, app, 0);
    // Every capture is of monitor 1: one that holds all of them, one that holds none.
    timeSearch(QStringLiteral("3+ characters, rare + common, monitor 1"), rare.mid(0, 6) + common.mid(0, 6), {}, 1);
    timeSearch(QStringLiteral("3+ characters, rare + common, monitor 2"), rare.mid(0, 6) + common.mid(0, 6), {}, 2);
    timeSearch(QStringLiteral("1-2 characters"), {"e", "é", "zq", "7", "qx", "ab"}, {}, 0);
    {
        // The year's last days, not those a run's saves added.
        const std::optional<QDate> afterYear = QDateTime::fromSecsSinceEpoch(secondOf(captures - 1)).date().addDays(1);
        Timed days {QStringLiteral("days view (6 days), no text / common / rare / absent"), {}};
        for (const QStringList &texts : {QStringList {QString()}, common.mid(0, 4), rare.mid(0, 4), absent.mid(0, 3)}) {
            for (const QString &text : texts) {
                QElapsedTimer timer;
                timer.start();
                const auto page = db->daysPage(SearchQuery(text), afterYear, 6);
                days.ms << msSince(timer);
                if (!page)
                    say(page.error());
            }
        }
        sayTimes(days);
    }
    say(QStringLiteral(
        "  targets: 3+ characters median <= 10 ms, p99 <= 50 ms; 1-2 characters <= 250 ms; days <= 150 ms"));

    // Saves of the day after the newest capture (a run before this one saved its own),
    // one capture each, as the program saves them.
    const auto newest = db->newestId(lowId, captureids::firstIdOfSecond(captureids::secondLimit));
    if (!newest || !newest.value())
        return 1;
    const QDate saveDay = QDateTime::fromSecsSinceEpoch(captureids::secondOfId(*newest.value())).date().addDays(1);
    QList<double> saves;
    for (qint64 i = captures; i < captures + 600; ++i) {
        const auto [name, frame] = replay.frame(i);
        const qint64 second = QDateTime(saveDay, QTime(8, 0)).toSecsSinceEpoch() + 5 * (i - captures);
        QElapsedTimer timer;
        timer.start();
        if (!db->writeCaptures({recordOf(second, frame)}))
            return 1;
        saves << msSince(timer);
    }
    say(QStringLiteral("Saves into the year store: median %1 ms, p99 %2 ms (target <= 16)")
            .arg(percentile(saves, 0.5), 0, 'f', 2)
            .arg(percentile(saves, 0.99), 0, 'f', 2));
    // The store as it was for the next run.
    const qint64 saveStart = QDateTime(saveDay, QTime(8, 0)).toSecsSinceEpoch();
    if (const auto removed = db->removeCapturesInSeconds(saveStart, saveStart + 5 * 600); !removed)
        say(removed.error());
    db.reset();
    say(QStringLiteral("Store size: %1 GiB for %2 captures, %3 KiB a capture")
            .arg(double(storeBytes(path)) / (1 << 30), 0, 'f', 2)
            .arg(captures + 600)
            .arg(double(storeBytes(path)) / 1024 / double(captures + 600), 0, 'f', 2));
    return 0;
}
